#pragma once

// The fonts the game draws with, by name: filled at start-up from the
// script file "data/global/Fonts/fonts.qed" through the script functions
// AddFont, GetFont and SetGlobalFontScale, and looked up by the HUD, the
// menus and the GUI. The program's registry, which the script functions
// fill, is program-wide (RefCounted); its last release deletes the fonts,
// so it goes before the device they live on.

#include <string>

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

class Font;

inline constexpr int kFontRegistryCapacity = 20;
// What the fonts file may ask for: a top padding (pixels) beyond this, or a
// global scale outside these, takes 0 and 1 with a message naming the file.
inline constexpr float kMaxFontTopPadding = 64.0f;
inline constexpr float kMinGlobalFontScale = 0.1f;
inline constexpr float kMaxGlobalFontScale = 10.0f;
inline constexpr const char* kFontsFile = "data/global/Fonts/fonts.qed";

class FontRegistry : public RefCounted<FontRegistry> {
 public:
  struct Entry {
    std::string name;
    std::string textureName;
    Font* font = nullptr;
    bool shared = false;
  };

  FontRegistry() = default;
  ~FontRegistry() { DestroyFonts(); }
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // The first entry whose name equals `name` exactly, or null.
  Font* Find(const char* name) const;
  // An entry naming a texture that is already registered shares that
  // entry's font (the top padding is then ignored); otherwise the font is
  // loaded and takes the top padding. A full registry or a font that cannot
  // be loaded adds nothing and returns false.
  bool AddFont(const char* name, const char* textureName, const char* dataFile, float topPadding);
  // Adds an entry for a font made elsewhere; the registry owns it.
  bool AddLoadedFont(const char* name, const char* textureName, Font* font);
  // Deletes every font that is not shared and empties the registry.
  void DestroyFonts();

  int Count() const { return count_; }
  const Entry& At(int i) const { return entries_[i]; }

 private:
  Entry entries_[kFontRegistryCapacity];
  int count_ = 0;
};

// Sets the globals AddFont(name, texture, data, top padding), GetFont(name)
// (a light userdata, null when absent) and SetGlobalFontScale(scale), then
// runs the file in the state.
void RegisterFontFunctions(lua_State* L, const char* file);
// RegisterFontFunctions, then adds every font of the file's `Fonts` table
// (all keys but "DataPath") and applies its GlobalFontScale.
void AddAllFonts(lua_State* L, const char* file);

}  // namespace vv

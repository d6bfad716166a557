#pragma once

// Text that names controller buttons by tokens ("#OK#", "#BACK#" ...) and
// shows the button's picture in their place, inline with the characters.
// The same text takes the colour escapes of GuiText.h ("##", "#" and a
// palette number). The pictures come from two sprite atlases of the menu
// folder (the game's overlays reach them through an adapter of the front
// end, src/gui/GuiButtonText.h); the table forgets them when their texture bucket is released
// (it never points at dropped textures) and a later load fills it again.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/SpriteAtlas.h"

namespace vv {

class Font;

inline constexpr int kButtonIconCount = 26;
// The texture bucket of the program's table: one the race leaves alone, so
// that in-race pages keep their pictures.
inline constexpr int kButtonIconBucket = 12;
inline constexpr int kButtonTokenCount = 9;

// Icon indices named by the tokens.
enum ButtonIconIndex : int {
  kIconEnter = 16,
  kIconEscape = 17,
  kIconDelete = 18,
  kIconRagdoll = 19,
  kIconLeftArrow = 20,
  kIconRightArrow = 21,
};

// One token: its picture, the menu action it stands for, and its text.
struct ButtonToken {
  int icon;
  int action;
  std::u16string_view text;
};

// Entries 1 to 9 ("#OK#", "#BACK#", "#INFO#", "#EXTRA#", "#PREV#",
// "#NEXT#", "#RESET#", "#LIVE#", and "#PADOK#": a pad's OK whatever device
// the player last used, for a line that only a pad can answer); null for
// any other entry number.
const ButtonToken* ButtonTokenEntry(int entry);

// The entry number of the token at text[at] (0 when none) and its length.
int FindButtonToken(std::u16string_view text, size_t at, size_t* length);

// A button picture found while drawing, where it goes.
struct PlacedIcon {
  int icon = 0;
  float x = 0, y = 0;
};

// The table of button pictures: indices 0..25 of the controller button ids.
class ButtonIcons {
 public:
  ButtonIcons() = default;
  ~ButtonIcons();
  ButtonIcons(const ButtonIcons&) = delete;
  ButtonIcons& operator=(const ButtonIcons&) = delete;

  // The program's table (null until one is made); its pictures are what
  // the free functions below measure and draw.
  static ButtonIcons* Instance();
  static void SetInstance(ButtonIcons* icons);

  // Empties the table and loads "pc_buttons" and "control_keys" of
  // "data/menu" into it with textures of the bucket, which it loads.
  void LoadButtonIcons(int bucket);
  void Clear();
  // The picture of an index, null when the index is out of range, nothing
  // is loaded, or the textures' bucket was released since the load.
  const AtlasSprite* Icon(int index);
  bool Loaded();

 private:
  bool Stale() const;

  SpriteAtlas pcButtons_, controlKeys_;
  std::array<AtlasSprite*, kButtonIconCount> icons_{};
  int bucket_ = -1;
  uint32_t bucketGeneration_ = 0;
};

// The widest line's width and the height of the lines (only the first
// when asked), icons counted at the font's horizontal scale.
void MeasureTextWithIcons(Font* font, std::u16string_view text, bool firstLineOnly, float* width, float* height);

// Draws the characters from (x, y) with each line placed by the font's
// alignment and appends the icons met to the list; returns how many.
// `palette` null takes the application's overlay palette.
int DrawTextWithIcons(Font* font, float x, float y, std::u16string_view text, std::vector<PlacedIcon>* icons,
                      const uint32_t* palette = nullptr);

// The characters, then the icons of the program's table on them, centred
// on their lines, in white at the font's opacity.
void DrawTextWithButtonIcons(Font* font, std::u16string_view text, float x, float y);

}  // namespace vv

/*
 * Keeps fonts by name and gives Lua scripts the functions to add and fetch them. AddAllFonts makes
 * these functions global, runs the fonts file, then runs a chunk that calls AddFont for the
 * entries of the global Fonts table. A name whose texture is already registered shares the font of
 * that entry, and only the entry that brought a font in deletes it.
 */
#include "render/FontRegistry.h"

#include <cstdio>
#include <cstring>

#include "render/Font.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

const char kAddAllFonts[] =
    "function AddAllFonts()\nlocal k,v\nfor k,v in pairs(Fonts) do\n\tif k ~= \"DataPath\" then\n"
    "\t\tAddFont(k,v.Texture,v.Data,v.TopPadding or 0)\n\tend\nend\nend\n"
    "SetGlobalFontScale(GlobalFontScale or 1.00)\nAddAllFonts()\nAddAllFonts=nil";

// The fonts file being added (its fonts are added by a chunk of our own,
// which is no help in a message); null outside AddAllFonts.
const char* g_fontsFile = nullptr;

// A value outside its range: says where it was given (the fonts file, or
// the calling script's file and line) and what is used instead.
float InRange(lua_State* L, const char* what, float value, float low, float high, float fallback) {
  // NaN fails both comparisons and so gets the fallback too.
  if (value >= low && value <= high) return value;
  if (g_fontsFile)
    lua_pushfstring(L, "%s:", g_fontsFile);
  else
    luaL_where(L, 1);
  std::fprintf(stderr, "%s %s = %g is not from %g to %g; %g is used\n", lua_tostring(L, -1), what, double(value),
               double(low), double(high), double(fallback));
  lua_pop(L, 1);
  return fallback;
}

int AddFontGlobal(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* texture = luaL_checkstring(L, 2);
  const char* data = luaL_checkstring(L, 3);
  const float topPadding =
      InRange(L, "TopPadding", float(luaL_optnumber(L, 4, 0)), -kMaxFontTopPadding, kMaxFontTopPadding, 0.0f);
  if (FontRegistry* registry = FontRegistry::Instance()) registry->AddFont(name, texture, data, topPadding);
  return 0;
}

int GetFontGlobal(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  FontRegistry* registry = FontRegistry::Instance();
  // An unknown name gives a light userdata holding null, not nil, and Lua counts that as true in a
  // condition.
  lua_pushlightuserdata(L, registry ? registry->Find(name) : nullptr);
  return 1;
}

int SetGlobalFontScaleGlobal(lua_State* L) {
  SetGlobalFontScale(InRange(L, "GlobalFontScale", float(luaL_checknumber(L, 1)), kMinGlobalFontScale,
                             kMaxGlobalFontScale, 1.0f));
  return 0;
}

const ScriptRegistration kFontFunctions[] = {
    {"AddFont", AddFontGlobal, 0},
    {"GetFont", GetFontGlobal, 0},
    {"SetGlobalFontScale", SetGlobalFontScaleGlobal, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

Font* FontRegistry::Find(const char* name) const {
  if (!name) return nullptr;
  // Of entries with the same name, the one added first is found.
  for (int i = 0; i < count_; ++i)
    if (entries_[i].name == name) return entries_[i].font;
  return nullptr;
}

bool FontRegistry::AddFont(const char* name, const char* textureName, const char* dataFile, float topPadding) {
  if (count_ >= kFontRegistryCapacity) {
    std::fprintf(stderr, "Font %s: the registry holds %d fonts at most\n", name, kFontRegistryCapacity);
    return false;
  }
  for (int i = 0; i < count_; ++i) {
    // The font is reused as it is: this call's dataFile and topPadding are not used, and a later
    // change of scale or colour shows under both names.
    if (entries_[i].textureName == textureName) {
      Entry& e = entries_[count_++];
      e.name = name;
      e.textureName = textureName;
      e.font = entries_[i].font;
      e.shared = true;
      return true;
    }
  }
  Font* font = Font::Load(textureName, dataFile);
  if (!font) {
    std::fprintf(stderr, "Font %s: cannot load %s\n", name, dataFile);
    return false;
  }
  font->SetTopPadding(topPadding);
  return AddLoadedFont(name, textureName, font);
}

// Takes over the font in either case: when the registry is full it is deleted, so the caller must
// not use it after a false result.
bool FontRegistry::AddLoadedFont(const char* name, const char* textureName, Font* font) {
  if (count_ >= kFontRegistryCapacity) {
    delete font;
    return false;
  }
  Entry& e = entries_[count_++];
  e.name = name;
  e.textureName = textureName;
  e.font = font;
  e.shared = false;
  return true;
}

void FontRegistry::DestroyFonts() {
  for (int i = 0; i < count_; ++i) {
    // Sharing entries point at a font that another entry owns, and deleting through them would
    // free it twice. Pointers that Find or GetFont gave out are invalid from here on.
    if (!entries_[i].shared) delete entries_[i].font;
    entries_[i] = Entry();
  }
  count_ = 0;
}

void RegisterFontFunctions(lua_State* L, const char* file) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetScriptFunctions(L, kFontFunctions);
  lua_pop(L, 1);
  ScriptState::FromState(L).RunFile(file, 0);
}

void AddAllFonts(lua_State* L, const char* file) {
  const int top = lua_gettop(L);
  RegisterFontFunctions(L, file);
  // Set only after the fonts file has run, so a call made directly in that file is still reported
  // with its own line.
  g_fontsFile = file;
  ScriptState::FromState(L).RunBuffer(kAddAllFonts, sizeof kAddAllFonts - 1, "(string)");
  g_fontsFile = nullptr;
  lua_settop(L, top);
}

}  // namespace vv

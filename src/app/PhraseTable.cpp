/*
 * Keeps the names of the languages and the phrases of one loaded language, and answers lookups
 * from C++ and from scripts. The list must be loaded before a language can be, because a language
 * number is checked against it. Loading a language replaces the previous phrases and refreshes the
 * keyboard texts; unloading puts the built-in ones back. The script functions reach the table
 * through its instance and fall back to kNoText when there is none.
 */
#include "app/PhraseTable.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/FatalError.h"
#include "core/File.h"
#include "script/ScriptHost.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptState.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

constexpr const char16_t* kNoText = PhraseTable::kNoText;
// Runs in step with kKeyboardPhrases: entry i of both belongs to the same keyboard text, so a
// change of order must be made in both.
constexpr const char16_t* kBuiltInKeyboardTexts[] = {u"DONE", u"DELETE", u"ACCENTS", u"SYMBOLS", u"ALPHABET", u"SPACE"};
// The phrases that replace the keyboard texts; "SYMBOLS" keeps its word.
constexpr int kKeyboardPhrases[] = {436, 437, 438, -1, 439, 2185};

std::u16string Widen(const char* text) {
  std::u16string out;
  // Without the cast to uint8_t, a byte such as 0xE9 would be sign-extended to 0xFFE9 where char
  // is signed.
  for (; *text; ++text) out += char16_t(uint8_t(*text));
  return out;
}

void PushWString(lua_State* L, const std::u16string& text) { PushScriptWString(L, text.data(), text.size()); }

// GetPhrase(id): the phrase of id rounded to the nearest integer;
// "INVALID_ID%d" for an id out of range, "NO_TEXTID" for one that is not a
// number.
int GetPhraseFunction(lua_State* L) {
  // lua_isnumber also accepts a string that reads as a number, so "436" finds phrase 436 here.
  if (!lua_isnumber(L, 1)) {
    PushScriptWString(L, u"NO_TEXTID");
    return 1;
  }
  // Adding a half before the floor rounds 435.5 to 436 and 435.4 to 435.
  int id = ScriptNumberToInt(std::floor(lua_tonumber(L, 1) + lua_Number(0.5)));
  const PhraseTable* table = PhraseTable::Instance();
  // The upper bound is tested only once phrases are loaded; until then any id from 0 up gives
  // kNoText instead of "INVALID_ID".
  if (id < 0 || (table && table->HasPhrases() && id >= table->Count())) {
    char text[32];
    std::snprintf(text, sizeof text, "INVALID_ID%d", id);
    PushWString(L, Widen(text));
    return 1;
  }
  PushScriptWString(L, table ? table->Get(id) : kNoText);
  return 1;
}

// A number stands for its phrase; anything else is read as a wide string.
std::u16string PhraseOrWString(lua_State* L, int index) {
  // Looks at the actual type, unlike lua_isnumber: the string "436" is joined as text, and only
  // the number 436 becomes a phrase.
  if (lua_type(L, index) == LUA_TNUMBER) {
    const PhraseTable* table = PhraseTable::Instance();
    return table ? table->Get(ScriptNumberToInt(lua_tonumber(L, index))) : kNoText;
  }
  return ReadScriptWString(L, index);
}

int WStringConcat(lua_State* L) {
  PushWString(L, PhraseOrWString(L, 1) + PhraseOrWString(L, 2));
  return 1;
}

// EscapeString(w): every "#" doubled, since the window system's text uses
// it as its control character.
int EscapeString(lua_State* L) {
  std::u16string out;
  for (char16_t unit : ReadScriptWString(L, 1)) {
    out += unit;
    if (unit == u'#') out += unit;
  }
  PushWString(L, out);
  return 1;
}

int GetNumWStringLines(lua_State* L) {
  // Counts line feeds plus one, so an empty text has one line and a feed at the end opens another.
  int lines = 1;
  for (char16_t unit : ReadScriptWString(L, 1)) lines += unit == u'\n';
  lua_pushnumber(L, lua_Number(lines));
  return 1;
}

int GetWStringLinesFunction(lua_State* L) {
  PushWString(L, GetWStringLines(ReadScriptWString(L, 1), ScriptNumberToInt(lua_tonumber(L, 2)),
                                 ScriptNumberToInt(lua_tonumber(L, 3))));
  return 1;
}

const ScriptRegistration kPhraseFunctions[] = {
    {"GetPhrase", GetPhraseFunction, 0},
    {"WStringConcat", WStringConcat, 0},
    {"EscapeString", EscapeString, 0},
    {"GetNumWStringLines", GetNumWStringLines, 0},
    {"GetWStringLines", GetWStringLinesFunction, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

// Lines count from 1, and a first below 1 means the same as 1. A count of 0 or less takes
// everything to the end. For "a\nb\nc", first 2 and count 1 give "b", and count 2 gives "b\nc":
// feeds between the lines are kept, the one after the last is not.
std::u16string GetWStringLines(const std::u16string& text, int first, int count) {
  size_t start = 0;
  for (int i = 1; i < first; ++i) {
    size_t feed = text.find(u'\n', start);
    // With no feed left start stays put, so a first beyond the text selects its last line.
    if (feed != std::u16string::npos) start = feed + 1;
  }
  size_t end = text.size();
  if (count > 0) {
    size_t p = start;
    for (int i = 0; i < count; ++i) {
      size_t feed = text.find(u'\n', p);
      end = feed == std::u16string::npos ? text.size() : feed;
      if (feed != std::u16string::npos) p = feed + 1;
    }
  }
  return text.substr(start, end > start ? end - start : 0);
}

const char16_t* PhraseTable::Get(int index) const {
  // As unsigned, a negative index becomes a huge one, so a single comparison covers both ends. The
  // pointer returned below leads into phrases_ and is good only until the next Load or Unload.
  if (!hasPhrases_ || unsigned(index) >= phrases_.Count()) return kNoText;
  return phrases_.Text(size_t(index));
}

int PhraseTable::Count() const { return hasPhrases_ ? int(phrases_.Count()) : 0; }

void PhraseTable::LoadLanguageList() {
  // A missing list is no error: the table stays without languages, and Load then returns false.
  if (!FileExists(kLanguageListPath, 0)) return;
  std::vector<uint8_t> bytes = ReadRequiredFile(kLanguageListPath, kOpenBinary);
  std::string error;
  if (!ReadLanguageList(bytes.data(), bytes.size(), &languages_, &error))
    FatalError("Corrupt language list %s: %s", kLanguageListPath, error.c_str());
  hasList_ = true;
  // Skipped without a script host or state; the list counts as loaded either way.
  if (ScriptHost* host = ScriptHost::Instance(); host && host->State()) RegisterScriptFunctions(host->State());
}

int PhraseTable::LanguageCount() const { return hasList_ ? int(languages_.Count()) : 0; }

const char16_t* PhraseTable::LanguageName(int language) const {
  if (language < 0 || language >= LanguageCount()) return kNoText;
  return languages_.Text(size_t(language));
}

bool PhraseTable::Load(int language) {
  if (!hasList_) return false;
  if (language < 0 || language >= LanguageCount()) {
    std::fprintf(stderr, "Velvane 2: language %d is not in the language list (%d languages).\n", language,
                 LanguageCount());
    return false;
  }
  char path[64];
  std::snprintf(path, sizeof path, kLanguageFileFormat, language);
  std::vector<uint8_t> bytes = ReadRequiredFile(path, kOpenBinary);
  // Read into a local block, so the phrases in use stay untouched until the new file has been
  // accepted. The move keeps the text pointers valid.
  TextBlock phrases;
  std::string error;
  if (!ReadPhraseFile(bytes.data(), bytes.size(), &phrases, &error))
    FatalError("Corrupt phrase file %s: %s", path, error.c_str());
  phrases_ = std::move(phrases);
  // Must be set before the loop below, because Get answers kNoText while it is false. A phrase
  // number beyond the file's count gives kNoText as the keyboard text too.
  hasPhrases_ = true;
  for (int i = 0; i < kKeyboardTextCount; ++i)
    if (kKeyboardPhrases[i] >= 0) keyboard_[i] = Get(kKeyboardPhrases[i]);
  return true;
}

void PhraseTable::Unload() {
  hasList_ = false;
  languages_ = TextBlock();
  hasPhrases_ = false;
  phrases_ = TextBlock();
  for (int i = 0; i < kKeyboardTextCount; ++i) keyboard_[i] = kBuiltInKeyboardTexts[i];
}

void PhraseTable::RegisterScriptFunctions(lua_State* L) {
  // The target is the table of globals, so scripts call these functions without a prefix; the pop
  // takes it off the stack again.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetScriptFunctions(L, kPhraseFunctions);
  lua_pop(L, 1);
}

}  // namespace vv

#pragma once

#include <string>

#include "app/PhraseFile.h"
#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

// Every text the player reads: the numbered phrases of the chosen language,
// one language in memory at a time, and the names of the languages. Scripts
// reach them through the globals GetPhrase, WStringConcat, EscapeString,
// GetNumWStringLines and GetWStringLines (which read as "no phrases loaded"
// while there is no table). Program-wide (RefCounted); main thread only.
class PhraseTable : public RefCounted<PhraseTable> {
 public:
  static constexpr const char* kLanguageListPath = "data/language/languages.dat";
  static constexpr const char* kLanguageFileFormat = "data/language/language%i.dat";
  // What stands where a phrase is missing.
  static constexpr const char16_t* kNoText = u"NO_TEXT";

  // Texts of the virtual keyboard, replaced by phrases at every load.
  enum KeyboardText { kDone, kDelete, kAccents, kSymbols, kAlphabet, kSpace, kKeyboardTextCount };

  // The phrase, or "NO_TEXT" when no phrases are loaded or the index is out
  // of range. Valid until the next Load.
  const char16_t* Get(int index) const;
  int Count() const;
  bool HasPhrases() const { return hasPhrases_; }

  // When the list exists (archives or disk): reads it and registers the
  // script functions in the script host's state. A corrupt list is fatal.
  void LoadLanguageList();
  int LanguageCount() const;
  const char16_t* LanguageName(int language) const;

  // Replaces the phrases with those of the language (nothing happens while
  // no language list is loaded). A language that the list does not hold is
  // refused on standard error and leaves the phrases as they are; a missing
  // or corrupt file is fatal.
  bool Load(int language);
  // Frees the phrases and the language list; the keyboard texts go back to
  // their built-in words.
  void Unload();

  const char16_t* GetKeyboardText(KeyboardText which) const { return keyboard_[which]; }

  static void RegisterScriptFunctions(lua_State* L);

 private:
  friend class RefCounted<PhraseTable>;
  PhraseTable() { Unload(); }

  bool hasList_ = false;
  TextBlock languages_;
  bool hasPhrases_ = false;
  TextBlock phrases_;
  const char16_t* keyboard_[kKeyboardTextCount] = {};
};

// The lines first (from 1) to first + count - 1 of the text, joined by their
// line feeds; beyond the last line, the last line; a count of 0 or less, the
// rest of the text.
std::u16string GetWStringLines(const std::u16string& text, int first, int count);

}  // namespace vv

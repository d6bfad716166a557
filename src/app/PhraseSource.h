#pragma once

// The readable source of the language files, in UTF-8:
//
//   # a comment (a line whose first non-blank character is '#')
//   language 0 English        -- starts the phrases of language 0
//   436 DONE                  -- phrase 436; the text runs to the end of the line
//   1200 First line\nsecond   -- escapes: \n \t \\ \s (a space) \uXXXX
//
// Language numbers run from 0 without gaps; phrases a language leaves out
// are empty.

#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct PhraseLanguage {
  int number = 0;
  std::u16string name;
  std::vector<std::u16string> phrases;
};

inline constexpr int kMaxPhraseId = 1000000;
// The phrase file's table holds every number up to the highest: a number
// this far past the highest one its language gave before would fill the
// file with empty phrases (a one-line source made a file of megabytes).
inline constexpr int kMaxPhraseIdGap = 4096;

// The languages in order of their numbers; false with "line N: reason".
bool ParsePhraseSource(std::string_view text, std::vector<PhraseLanguage>* languages, std::string* error);

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool Utf8ToUtf16(std::string_view text, std::u16string* out);

}  // namespace vv

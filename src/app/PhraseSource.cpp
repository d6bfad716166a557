/*
 * Parses the readable phrase source one line at a time. A language line opens a new language, and
 * the phrase lines after it fill that language until the next one. Names go straight through the
 * UTF-8 conversion, while phrases pass through the escape decoder, which uses the same conversion
 * for its plain stretches. The first error stops the parse and leaves the list of languages empty.
 */
#include "app/PhraseSource.h"

#include <algorithm>
#include <charconv>

namespace vv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimFront(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// A decimal number at the front of s, followed by a blank or the end.
bool TakeNumber(std::string_view* s, int* value) {
  const char* end = s->data() + s->size();
  auto [p, ec] = std::from_chars(s->data(), end, *value);
  // "436x" is refused, as is a number too large for an int. A minus sign is accepted, so callers
  // check the range themselves. The blank after the number stays in s.
  if (ec != std::errc() || (p != end && !IsBlank(*p))) return false;
  s->remove_prefix(size_t(p - s->data()));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with its escapes, as UTF-16.
bool Unescape(std::string_view text, std::u16string* out, std::string* reason) {
  out->clear();
  std::string plain;
  auto flush = [&]() {
    std::u16string part;
    if (!Utf8ToUtf16(plain, &part)) return false;
    *out += part;
    plain.clear();
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    if (++i == text.size()) {
      *reason = "a backslash ends the line";
      return false;
    }
    switch (text[i]) {
      case 'n': plain += '\n'; break;
      case 't': plain += '\t'; break;
      case 's': plain += ' '; break;
      case '\\': plain += '\\'; break;
      case 'u': {
        int unit = 0;
        for (int k = 1; k <= 4; ++k) {
          int digit = i + k < text.size() ? HexDigit(text[i + k]) : -1;
          if (digit < 0) {
            *reason = "\\u needs four hexadecimal digits";
            return false;
          }
          unit = unit * 16 + digit;
        }
        // Leaves i on the last digit, and the loop's own step moves past it. The flush must come
        // before the unit is appended, or the text ahead of the escape would land behind it.
        i += 4;
        if (!flush()) {
          *reason = "the text is not UTF-8";
          return false;
        }
        *out += char16_t(unit);
        break;
      }
      default:
        *reason = std::string("unknown escape \\") + text[i];
        return false;
    }
  }
  if (!flush()) {
    *reason = "the text is not UTF-8";
    return false;
  }
  return true;
}

}  // namespace

// Decodes one character a round and stops at the first bad byte; out then still holds what was
// converted before it.
bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t c = uint8_t(text[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A stray continuation byte gives -1, and a sequence cut off by the end of the text fails the
    // second test, so the reads below stay inside the text.
    if (extra < 0 || i + size_t(extra) >= text.size()) return false;
    // The shift drops the length bits of the lead byte: E2 82 AC starts as 2, becomes 0x82, then
    // 0x20AC.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      uint8_t next = uint8_t(text[i + size_t(k)]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The minimum refuses overlong forms: C0 80 decodes to 0, which is below the 0x80 that two
    // bytes must reach.
    if (cp < kMinimum[extra] || cp > 0x10FFFF) return false;
    if (cp >= 0x10000) {
      // Splits the character into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      *out += char16_t(0xD800 | cp >> 10);
      *out += char16_t(0xDC00 | (cp & 0x3FF));
    } else {
      *out += char16_t(cp);
    }
    i += size_t(extra) + 1;
  }
  return true;
}

bool ParsePhraseSource(std::string_view text, std::vector<PhraseLanguage>* languages, std::string* error) {
  languages->clear();
  // Tells a phrase given with empty text from one that was merely skipped over, which the phrases
  // themselves cannot show.
  std::vector<std::vector<bool>> seen;  // per language: phrases given
  PhraseLanguage* current = nullptr;
  int lineNumber = 0;
  auto fail = [&](const std::string& reason) {
    *error = "line " + std::to_string(lineNumber) + ": " + reason;
    languages->clear();
    return false;
  };
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = TrimFront(line);
    if (rest.empty() || rest.front() == '#') continue;

    // The word must stand alone: "language0" falls through to the phrase branch and fails there
    // for want of a number.
    if (rest.substr(0, 8) == "language" && (rest.size() == 8 || IsBlank(rest[8]))) {
      rest = TrimFront(rest.substr(8));
      PhraseLanguage language;
      if (!TakeNumber(&rest, &language.number)) return fail("a language number is expected");
      if (language.number != int(languages->size()))
        return fail("language " + std::to_string(language.number) + " where language " +
                    std::to_string(languages->size()) + " is due (numbers run from 0 without gaps)");
      rest = TrimFront(rest);
      if (rest.empty()) return fail("the language has no name");
      // Names take no escapes, so a backslash stays as written.
      if (!Utf8ToUtf16(rest, &language.name)) return fail("the name is not UTF-8");
      languages->push_back(std::move(language));
      seen.emplace_back();
      // Taken anew after each push_back, because growing the vector may move the languages.
      current = &languages->back();
      continue;
    }

    int id = 0;
    if (!TakeNumber(&rest, &id)) return fail("a phrase number or \"language\" is expected");
    if (!current) return fail("a phrase before the first language line");
    if (id < 0 || id > kMaxPhraseId) return fail("phrase number " + std::to_string(id) + " is out of range");
    // -1 while the language has no phrases, so its first number may be at most 4095. After 436 the
    // next may reach 4532. Lower numbers pass as well, so phrases need not come in order.
    const int highest = int(current->phrases.size()) - 1;
    if (id - highest > kMaxPhraseIdGap)
      return fail("phrase " + std::to_string(id) + " is more than " + std::to_string(kMaxPhraseIdGap) +
                  " past the highest number before it (" + (highest < 0 ? "none" : std::to_string(highest)) +
                  "): the file would hold every number between as an empty phrase");
    // Further blanks belong to the text: "436  DONE" with two blanks gives " DONE".
    if (!rest.empty()) rest.remove_prefix(1);  // the one blank after the number
    std::vector<bool>& given = seen.back();
    if (size_t(id) >= current->phrases.size()) {
      current->phrases.resize(size_t(id) + 1);
      given.resize(size_t(id) + 1);
    }
    if (given[size_t(id)]) return fail("phrase " + std::to_string(id) + " is given twice");
    std::string reason;
    if (!Unescape(rest, &current->phrases[size_t(id)], &reason)) return fail(reason);
    given[size_t(id)] = true;
  }
  if (languages->empty()) {
    *error = "no language is given";
    return false;
  }
  return true;
}

}  // namespace vv

#pragma once

// The language files: "languages.dat", the names of the languages, and
// "language%i.dat", the numbered phrases of one language. Both are
// little-endian: a count, a table of byte offsets from the start of the file,
// then the UTF-16 texts, each ended by a zero unit.
//
//   languages.dat:  count N, N offsets
//   language%i.dat: count P, P pairs {offset, unused word}

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

// The texts of one such file, kept as the file holds them: every text is a
// pointer into the file's units, so texts that share their units (or a
// hostile file whose offsets all point into one long text) cost nothing
// more than the file itself.
class TextBlock {
 public:
  // False with a reason for a file whose count, offsets or texts do not fit
  // in it; every text must end with its zero unit inside the file. `stride`
  // is the size of one entry of the offset table.
  bool Read(const uint8_t* data, size_t size, size_t stride, const char* what, std::string* error);
  size_t Count() const { return texts_.size(); }
  // Zero-terminated; valid while the block lives (moving it keeps them).
  const char16_t* Text(size_t i) const { return texts_[i]; }
  std::u16string TextString(size_t i) const { return texts_[i]; }

 private:
  // The file's bytes as units starting at an even and at an odd offset.
  std::vector<char16_t> units_[2];
  std::vector<const char16_t*> texts_;
};

bool ReadLanguageList(const uint8_t* data, size_t size, TextBlock* names, std::string* error);
bool ReadPhraseFile(const uint8_t* data, size_t size, TextBlock* phrases, std::string* error);

std::vector<uint8_t> WriteLanguageList(const std::vector<std::u16string>& names);
std::vector<uint8_t> WritePhraseFile(const std::vector<std::u16string>& phrases);

}  // namespace vv

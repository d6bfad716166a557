/*
 * Writes texts into the offset-table layout and reads them back in place. Both kinds of file share
 * one writer and one reader and differ only in the stride of their table, 4 or 8 bytes. Reading
 * decodes the bytes into units first, then checks each offset and turns it into a pointer to its
 * text.
 */
#include "app/PhraseFile.h"

#include "core/LittleEndian.h"

namespace vv {

namespace {

std::vector<uint8_t> WriteTexts(const std::vector<std::u16string>& texts, size_t stride) {
  std::vector<uint8_t> out;
  AppendLE32(out, uint32_t(texts.size()));
  // The first text follows the table: with stride 8, "AB" and "" start at 20 and 26, since "AB"
  // takes 6 bytes with its zero unit.
  size_t offset = 4 + stride * texts.size();
  for (const std::u16string& text : texts) {
    AppendLE32(out, uint32_t(offset));
    if (stride == 8) AppendLE32(out, 0);
    offset += 2 * (text.size() + 1);
  }
  for (const std::u16string& text : texts) {
    for (char16_t unit : text) AppendLE16(out, uint16_t(unit));
    AppendLE16(out, 0);
  }
  return out;
}

}  // namespace

bool TextBlock::Read(const uint8_t* data, size_t size, size_t stride, const char* what, std::string* error) {
  texts_.clear();
  if (size < 4) {
    *error = std::string("the ") + what + " file is shorter than its count";
    return false;
  }
  uint32_t count = LoadLE32(data);
  // Dividing the room left, rather than multiplying the count, cannot overflow, and it bounds the
  // count before texts_ is sized by it.
  if (count > (size - 4) / stride) {
    *error = std::string("the ") + what + " count " + std::to_string(count) + " does not fit in the file";
    return false;
  }
  // Where each unit's text ends: the nearest zero unit at or after it, found
  // once from the back so that checking every offset costs nothing.
  std::vector<uint8_t> terminated[2];
  for (int parity = 0; parity < 2; ++parity) {
    size_t n = size > size_t(parity) ? (size - parity) / 2 : 0;
    units_[parity].resize(n);
    // The extra entry at n stays 0, so units after the last zero unit count as unterminated.
    terminated[parity].assign(n + 1, 0);
    for (size_t i = n; i-- > 0;) {
      units_[parity][i] = char16_t(LoadLE16(data + parity + 2 * i));
      terminated[parity][i] = units_[parity][i] == 0 || terminated[parity][i + 1];
    }
  }
  texts_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = LoadLE32(data + 4 + stride * i);
    // An offset is parity + 2 * unit: offset 7 is unit 3 of the odd sequence. Both sequences have
    // their final size by now, so the pointers stored below stay valid.
    int parity = offset & 1;
    size_t unit = offset / 2;
    if (offset >= size || unit >= units_[parity].size() || !terminated[parity][unit]) {
      *error = std::string("the text of ") + what + " " + std::to_string(i) + " at offset " + std::to_string(offset) +
               " does not end inside the file";
      texts_.clear();
      return false;
    }
    texts_[i] = units_[parity].data() + unit;
  }
  return true;
}

bool ReadLanguageList(const uint8_t* data, size_t size, TextBlock* names, std::string* error) {
  return names->Read(data, size, 4, "language", error);
}

bool ReadPhraseFile(const uint8_t* data, size_t size, TextBlock* phrases, std::string* error) {
  return phrases->Read(data, size, 8, "phrase", error);
}

std::vector<uint8_t> WriteLanguageList(const std::vector<std::u16string>& names) { return WriteTexts(names, 4); }

std::vector<uint8_t> WritePhraseFile(const std::vector<std::u16string>& phrases) { return WriteTexts(phrases, 8); }

}  // namespace vv

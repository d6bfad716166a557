#pragma once

// The online accounts the game remembers: up to four e-mails, each with a
// login token in place of a password (empty when the account keeps
// none) and whether the account keeps one. The game object holds it; the
// presence connection reads and writes its fields; between runs it lives
// in "Savegame/accounts.dat", the fields one after the other as laid out
// here: a count byte, four e-mail slots of 51 bytes, four password slots
// of 31 bytes, then (on a 4-byte boundary) four little-endian 32-bit
// flags. A text fills its slot without a terminator only when it is that
// long; readers stop at the slot's end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

struct AccountStore {
  static constexpr int kSlots = 4;
  static constexpr size_t kEmailBytes = 51;
  static constexpr size_t kPasswordBytes = 31;
  static constexpr size_t kEmailsAt = 1;
  static constexpr size_t kPasswordsAt = kEmailsAt + kSlots * kEmailBytes;
  static constexpr size_t kFlagsAt = (kPasswordsAt + kSlots * kPasswordBytes + 3) / 4 * 4;
  static constexpr size_t kFileSize = kFlagsAt + kSlots * 4;
  static constexpr const char* kPath = "Savegame/accounts.dat";

  uint8_t count = 0;
  char emails[kSlots][kEmailBytes] = {};
  char passwords[kSlots][kPasswordBytes] = {};
  int32_t storePassword[kSlots] = {};

  // A slot's text, read no further than the slot.
  std::string Email(int slot) const;
  std::string Password(int slot) const;
  // Copies the text with the slot's bound (not terminated when it fills
  // the slot), zero bytes after it.
  void SetEmail(int slot, const std::string& text);
  void SetPassword(int slot, const std::string& text);

  std::vector<uint8_t> Serialize() const;
  // False, changing nothing, unless the bytes are one whole store with a
  // count of at most four and flags of 0 or 1.
  bool Parse(const uint8_t* bytes, size_t size);

  // Reads the file; a file that is not a store is moved aside with a
  // message and the store is empty. True when the file was read.
  bool Load(const char* path = kPath);
  // Writes the file through SaveFile; true when saved.
  bool Save(const char* path = kPath) const;
  // Wipes the slots' bytes (tokens included) and empties the store.
  void Clear();
};

}  // namespace vv

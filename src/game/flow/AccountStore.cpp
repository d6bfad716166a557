/*
 * Keeps the accounts in fixed-size slots and turns them into one file image and back. Loading
 * empties the store first and fills it only from an image that passes every check, so the caller
 * ends with a whole store or an empty one. Saving builds the same image. Both overwrite their
 * temporary bytes, which hold the login tokens.
 */
#include "game/flow/AccountStore.h"

#include <cstring>

#include "core/DamagedFile.h"
#include "core/File.h"
#include "core/FilePath.h"
#include "core/SaveFile.h"

namespace vv {

namespace {

std::string SlotText(const char* slot, size_t size) { return std::string(slot, strnlen(slot, size)); }

// Clearing the whole slot first leaves no tail of a longer old text behind a shorter new one.
// Longer texts are cut: of a 60-byte e-mail the first 51 bytes stay.
void SetSlot(char* slot, size_t size, const std::string& text) {
  std::memset(slot, 0, size);
  std::memcpy(slot, text.data(), text.size() < size ? text.size() : size);
}

}  // namespace

std::string AccountStore::Email(int slot) const {
  return slot >= 0 && slot < kSlots ? SlotText(emails[slot], kEmailBytes) : std::string();
}

std::string AccountStore::Password(int slot) const {
  return slot >= 0 && slot < kSlots ? SlotText(passwords[slot], kPasswordBytes) : std::string();
}

void AccountStore::SetEmail(int slot, const std::string& text) {
  if (slot >= 0 && slot < kSlots) SetSlot(emails[slot], kEmailBytes, text);
}

void AccountStore::SetPassword(int slot, const std::string& text) {
  if (slot >= 0 && slot < kSlots) SetSlot(passwords[slot], kPasswordBytes, text);
}

std::vector<uint8_t> AccountStore::Serialize() const {
  std::vector<uint8_t> bytes(kFileSize, 0);
  bytes[0] = count;
  std::memcpy(bytes.data() + kEmailsAt, emails, sizeof emails);
  std::memcpy(bytes.data() + kPasswordsAt, passwords, sizeof passwords);
  // Writing the lowest byte first by shifts makes the file independent of the machine's byte
  // order. The passwords end at 1 + 204 + 124 = 329 and the flags start at 332; the bytes between
  // stay zero.
  for (int i = 0; i < kSlots; ++i)
    for (int b = 0; b < 4; ++b) bytes[kFlagsAt + 4 * size_t(i) + size_t(b)] = uint8_t(uint32_t(storePassword[i]) >> (8 * b));
  return bytes;
}

bool AccountStore::Parse(const uint8_t* bytes, size_t size) {
  // The size is tested first, so an empty or short buffer is never read.
  if (size != kFileSize || bytes[0] > kSlots) return false;
  // The flags wait in a local array, so a bad one refuses the image before any field has changed.
  int32_t flags[kSlots];
  for (int i = 0; i < kSlots; ++i) {
    const uint8_t* f = bytes + kFlagsAt + 4 * size_t(i);
    flags[i] = int32_t(uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24);
    if (flags[i] != 0 && flags[i] != 1) return false;
  }
  count = bytes[0];
  std::memcpy(emails, bytes + kEmailsAt, sizeof emails);
  std::memcpy(passwords, bytes + kPasswordsAt, sizeof passwords);
  std::memcpy(storePassword, flags, sizeof flags);
  return true;
}

bool AccountStore::Load(const char* path) {
  Clear();
  // A missing file is an ordinary case: the store stays empty and nothing is moved aside.
  if (!FileExists(path, kOpenDiskOnly)) return false;
  std::vector<uint8_t> bytes;
  std::string error;
  std::string problem;
  if (!ReadWholeFile(path, kOpenDiskOnly, &bytes, &error, kFileSize))
    problem = "cannot be read (" + error + ")";
  else if (!Parse(bytes.data(), bytes.size()))
    problem = "is not a store of online accounts (" + std::to_string(bytes.size()) + " bytes, " +
              std::to_string(kFileSize) + " expected, at most 4 accounts)";
  // Done before the outcome is looked at, so that a refused file's bytes are overwritten too.
  if (!bytes.empty()) std::memset(bytes.data(), 0, bytes.size());
  if (problem.empty()) return true;
  MoveDamagedFileAside(ResolveDiskPath(path), problem, "no accounts are remembered");
  return false;
}

bool AccountStore::Save(const char* path) const {
  std::vector<uint8_t> bytes = Serialize();
  const bool saved = SaveFile(path, bytes.data(), bytes.size(), "the online accounts", SaveMode::kSecret);
  std::memset(bytes.data(), 0, bytes.size());
  return saved;
}

void AccountStore::Clear() {
  count = 0;
  std::memset(emails, 0, sizeof emails);
  std::memset(passwords, 0, sizeof passwords);
  std::memset(storePassword, 0, sizeof storePassword);
}

}  // namespace vv

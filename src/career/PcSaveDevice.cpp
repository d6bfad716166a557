#include "career/PcSaveDevice.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/File.h"
#include "core/FilePath.h"
#include "core/LittleEndian.h"
#include "core/SaveFile.h"

namespace vv {

namespace {

constexpr size_t kLargestFile = 131072;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

PcSaveDevice::PcSaveDevice() : buffer_(kLargestFile) {
  // "SaveGame" and "Savegame" are one folder: an existing one of either
  // case is kept.
  std::error_code ignored;
  std::filesystem::create_directories(ResolveDiskPath(kFolder), ignored);
  record_.device = this;
}

void PcSaveDevice::Refresh() {
  // A full disk is looked at again each time: the player may have made room.
  if (refreshed_ && !full_) return;
  freeSpace_ = 999999;
  usedSpace_ = minRecommendedSpace_ = requiredSpace_ = 0;
  Rescan();
  for (int32_t kind = 0; kind < kKinds; ++kind) usable_[size_t(kind)] = GetNumSlots(kind);
  deviceState_ = usable_[kPlayer] == 0 ? kNoUsableSlot : kReady;
  // A disk that was full stays full until there is room for a file: a
  // quota that statvfs does not see shows in the next write again.
  if (full_ && !HasRoom()) deviceState_ = kNotEnoughSpace;
  else full_ = false;
  refreshed_ = true;
  lastError_ = kNoError;
}

bool PcSaveDevice::HasRoom() {
  struct statvfs fs {};
  if (::statvfs(ResolveDiskPath(kFolder).c_str(), &fs) != 0) return true;
  const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  freeSpace_ = int32_t(std::min(room / 1024, 999999ULL));
  return room >= 2 * kLargestFile;
}

void PcSaveDevice::Rescan() {
  for (auto& kind : slots_) kind.fill(SlotRecord{});
  const std::string folder = ResolveDiskPath(kFolder);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    // The first slot of kind 0, then kind 1, whose name matches.
    SlotRecord* match = nullptr;
    for (int32_t kind = 0; kind < kKinds && !match; ++kind)
      for (int32_t slot = 0; slot < GetNumSlots(kind) && !match; ++slot)
        if (SameIgnoringCase(name, FileName(kind, slot))) match = &Slot(kind, slot);
    // Of two names differing in case, the first in byte order, whatever
    // order the folder lists them in.
    if (!match || (match->found && match->fileName < name)) continue;
    // A file too short for its header cannot be a save.
    std::ifstream in(it->path(), std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(match->header.data()), std::streamsize(kHeaderBytes))) continue;
    match->found = true;
    match->fileName = name;
    // The menus show when each slot was saved: the file's own time.
    std::error_code timeError;
    const auto written = std::filesystem::last_write_time(it->path(), timeError);
    match->savedAt = timeError ? 0
                               : int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                                             .count());
  }
}

std::string PcSaveDevice::PathOf(int32_t kind, int32_t slot) const {
  const SlotRecord& s = Slot(kind, slot);
  return ResolveDiskPath(kFolder) + "/" + (s.found ? s.fileName : FileName(kind, slot));
}

SaveRecord* PcSaveDevice::OpenForRead(int32_t kind, int32_t slot) {
  if (!ValidSlot(kind, slot) || !Slot(kind, slot).found) {
    lastError_ = kFailed;
    return nullptr;
  }
  // A file that went away or cannot be read, or of another length, is a
  // failed read: the game goes on.
  const size_t size = GetFileSize(kind);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(PathOf(kind, slot).c_str(), kOpenRead | kOpenBinary | kOpenDiskOnly, &bytes, nullptr, size) ||
      bytes.size() != size) {
    lastError_ = kFailed;
    return nullptr;
  }
  std::copy(bytes.begin(), bytes.end(), buffer_.begin());
  lastError_ = kNoError;
  return HandOut(record_, buffer_.data(), kind, slot, false);
}

SaveRecord* PcSaveDevice::OpenForWrite(int32_t kind, int32_t slot, std::u16string_view name) {
  if (deviceState_ != kReady) {
    lastError_ = kNotReady;
    return nullptr;
  }
  if (!ValidSlot(kind, slot)) {
    lastError_ = kNoSlot;
    return nullptr;
  }
  const size_t size = GetFileSize(kind);
  std::fill(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(size), uint8_t(0));
  WriteHeader(buffer_.data(), name);
  lastError_ = kNoError;
  return HandOut(record_, buffer_.data(), kind, slot, true);
}

bool PcSaveDevice::Commit(SaveRecord& record) {
  if (!record.writing || !record.buffer || !ValidSlot(record.kind, record.slot)) {
    lastError_ = kNothingToWrite;
    return false;
  }
  record.writing = false;
  // The old file stays whole until the new one is on the disk.
  if (!SaveFile(PathOf(record.kind, record.slot), record.buffer, record.totalSize, "the save")) {
    if (errno == ENOSPC || errno == EDQUOT) {
      full_ = true;
      deviceState_ = kNotEnoughSpace;
      refreshed_ = false;
    }
    lastError_ = kFailed;
    return false;
  }
  refreshed_ = false;
  Refresh();
  const SlotRecord& s = Slot(record.kind, record.slot);
  lastError_ = s.found && LoadLE32(s.header.data()) != 0 ? kNoError : kNotFoundAfterWrite;
  return lastError_ == kNoError;
}

bool PcSaveDevice::Delete(int32_t kind, int32_t slot) {
  std::error_code ec;
  if (!ValidSlot(kind, slot) || !Slot(kind, slot).found || !std::filesystem::remove(PathOf(kind, slot), ec)) {
    lastError_ = kFailed;
    return false;
  }
  refreshed_ = false;
  Refresh();
  return true;
}

}  // namespace vv

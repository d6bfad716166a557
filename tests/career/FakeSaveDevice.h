#pragma once

// A memory card for the save flow's tests: files kept in memory, a device
// state the test sets (unformatted, full, changed, gone), operations that
// stay busy for a number of idle tests, and commits that can be made to
// fail.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "career/SaveDevice.h"
#include "core/LittleEndian.h"

namespace vv::test {

class FakeSaveDevice : public SaveDevice {
 public:
  FakeSaveDevice() : buffer_(131072) {}

  const char* Folder() const override { return "card"; }
  // Each operation keeps the card busy for `busyTicks` idle tests.
  bool IsIdle() const override {
    if (busy_ > 0) {
      --busy_;
      return false;
    }
    return true;
  }
  void Refresh() override {
    ++refreshes;
    Busy();
    deviceState_ = state;
    for (int32_t kind = 0; kind < kKinds; ++kind) {
      usable_[size_t(kind)] = GetNumSlots(kind);
      for (int32_t slot = 0; slot < GetNumSlots(kind); ++slot) {
        SlotRecord& s = Slot(kind, slot);
        const auto file = files.find({kind, slot});
        s.found = file != files.end();
        if (s.found) std::copy_n(file->second.begin(), kHeaderBytes, s.header.begin());
      }
    }
  }
  void ClearError() override {
    ++clears;
    Busy();
    lastError_ = clearFails ? kFailed : kNoError;
  }
  SaveRecord* OpenForRead(int32_t kind, int32_t slot) override {
    Busy();
    const auto file = files.find({kind, slot});
    if (file == files.end()) return Fail(kFailed);
    std::copy(file->second.begin(), file->second.end(), buffer_.begin());
    lastError_ = kNoError;
    return HandOut(record_, buffer_.data(), kind, slot, false);
  }
  SaveRecord* OpenForWrite(int32_t kind, int32_t slot, std::u16string_view name) override {
    Busy();
    if (deviceState_ != kReady) return Fail(kNotReady);
    if (!ValidSlot(kind, slot)) return Fail(kNoSlot);
    std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
    WriteHeader(buffer_.data(), name);
    lastError_ = kNoError;
    return HandOut(record_, buffer_.data(), kind, slot, true);
  }
  bool Delete(int32_t kind, int32_t slot) override {
    Busy();
    lastError_ = files.erase({kind, slot}) ? kNoError : kFailed;
    Refresh();
    return lastError_ == kNoError;
  }
  bool Commit(SaveRecord& record) override {
    Busy();
    if (!record.writing) return Fail(kNothingToWrite), false;
    record.writing = false;
    if (commitFails) return Fail(kFailed), false;
    // A disk that fills up with this write: full until the test makes room.
    if (fullOnCommit) {
      state = deviceState_ = kNotEnoughSpace;
      return Fail(kFailed), false;
    }
    files[{record.kind, record.slot}].assign(record.buffer, record.buffer + record.totalSize);
    ++commits;
    Refresh();
    lastError_ = kNoError;
    return true;
  }
  void SignalDeviceChanged() override { ++signals; }

  // A file of the kind's size whose header's first word is `format`.
  void Put(int32_t kind, int32_t slot, int32_t format = kFormatId) {
    std::vector<uint8_t>& file = files[{kind, slot}];
    file.assign(GetFileSize(kind), 0);
    StoreLE32(file.data(), uint32_t(format));
  }
  bool Has(int32_t kind, int32_t slot) const { return files.count({kind, slot}) != 0; }

  int32_t state = kReady;
  int busyTicks = 0;
  bool commitFails = false, clearFails = false, fullOnCommit = false;
  int refreshes = 0, clears = 0, commits = 0, signals = 0;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> files;

 private:
  void Busy() { busy_ = busyTicks; }
  SaveRecord* Fail(int32_t error) {
    lastError_ = error;
    return nullptr;
  }

  mutable int busy_ = 0;
  std::vector<uint8_t> buffer_;
  SaveRecord record_;
};

}  // namespace vv::test

#pragma once

// The store of the game's saves: one options file and eight player-profile
// slots, each a file of fixed size made of a header and a payload. Shaped
// for storage that may be slow or removable (an idle test, a device state,
// a refresh); the PC's device finishes every operation before it returns.
// Program-wide (RefCounted): start-up installs the PC's device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/RefCounted.h"

namespace vv {

class SaveDevice;

// What an open hands out: the payload of the file being read or written,
// inside the device's buffer. The device owns the one record.
struct SaveRecord {
  int32_t kind = -1, slot = -1;
  uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  uint8_t* buffer = nullptr;
  size_t totalSize = 0;
  bool writing = false;
  SaveDevice* device = nullptr;

  // Writes the file being written; false with the device's last error set.
  bool Commit();
  // Forgets the payload; the device keeps its buffer.
  void Close();
};

// The header values of a used slot.
struct SaveSlotInfo {
  bool valid = false;
  int32_t formatId = 0;
  std::u16string name;
  std::array<uint8_t, 4> flags{};
  int32_t value = 0;
  // When the file was last written, in seconds since 1970 (0 when the
  // device cannot tell).
  int64_t savedAt = 0;
};

class SaveDevice : public RefCounted<SaveDevice> {
 public:
  static constexpr int kOptions = 0, kPlayer = 1, kKinds = 2, kMaxSlots = 8;
  static constexpr size_t kHeaderBytes = 96;
  static constexpr int32_t kFormatId = 146;
  static constexpr int32_t kUnusedFormatId = 1;
  static constexpr size_t kNameUnits = 31;

  enum Error : int32_t { kNoError = 0, kFailed = 1, kNotReady = 2, kNoSlot = 3, kNotFoundAfterWrite = 5, kNothingToWrite = 6 };
  // The PC's device is only ever ready, without a usable slot or not yet
  // refreshed; a memory card may also be unformatted, full, changed or
  // gone (the save flow answers each).
  enum State : int32_t {
    kReady = 0,
    kUnformatted = 1,
    kNoUsableSlot = 2,
    kNotRefreshed = 3,
    kNotEnoughSpace = 3,
    kChanged = 4,
    kNotAvailable = 5
  };

  virtual ~SaveDevice() = default;
  virtual const char* Folder() const = 0;

  virtual bool IsIdle() const = 0;
  virtual void Refresh() = 0;
  virtual void ClearError() = 0;
  int32_t GetNumSlots(int32_t kind) const;
  int32_t GetNumUsableSlots(int32_t kind) const { return ValidKind(kind) ? usable_[size_t(kind)] : 0; }
  int32_t GetNumExistingSaves(int32_t kind) const;
  int32_t GetNumFreeSlots(int32_t kind) const { return GetNumUsableSlots(kind) - GetNumExistingSaves(kind); }
  size_t GetPayloadSize(int32_t kind) const { return ValidKind(kind) ? GetFileSize(kind) - kHeaderBytes : 0; }
  size_t GetFileSize(int32_t kind) const;
  bool IsSlotUsed(int32_t kind, int32_t slot) const;
  bool GetSlotInfo(int32_t kind, int32_t slot, SaveSlotInfo* info) const;
  virtual SaveRecord* OpenForRead(int32_t kind, int32_t slot) = 0;
  virtual SaveRecord* OpenForWrite(int32_t kind, int32_t slot, std::u16string_view name) = 0;
  SaveRecord* OpenFirstFreeForWrite(int32_t kind, std::u16string_view name);
  virtual bool Delete(int32_t kind, int32_t slot) = 0;
  virtual bool Commit(SaveRecord& record) = 0;
  // What a removable store is told around suspending the game and when
  // the player says the device changed; nothing on the PC.
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void SignalDeviceChanged() {}

  int32_t LastError() const { return lastError_; }
  // For a caller that refuses what a read handed out (a file of another
  // format, a profile that does not fit): the scripts see it as the
  // device's last error.
  void ReportError(int32_t error) { lastError_ = error; }
  int32_t DeviceState() const { return deviceState_; }
  // The space figures the scripts show; the PC has room for everything.
  int32_t FreeSpace() const { return freeSpace_; }
  int32_t UsedSpace() const { return usedSpace_; }
  int32_t MinRecommendedSpace() const { return minRecommendedSpace_; }
  int32_t RequiredSpace() const { return requiredSpace_; }
  // The file name of a slot: "options.sav", "player001.sav" ...
  static std::string FileName(int32_t kind, int32_t slot);
  static bool ValidKind(int32_t kind) { return kind == kOptions || kind == kPlayer; }
  bool ValidSlot(int32_t kind, int32_t slot) const { return slot >= 0 && slot < GetNumSlots(kind); }

 protected:
  struct SlotRecord {
    bool found = false;
    std::string fileName;  // as found on disk
    std::array<uint8_t, kHeaderBytes> header{};
    int64_t savedAt = 0;  // seconds since 1970, 0 when unknown
  };
  // Points `record` at the buffer holding a slot's file, the payload after
  // its header; returns it.
  SaveRecord* HandOut(SaveRecord& record, uint8_t* buffer, int32_t kind, int32_t slot, bool writing);
  // The header every written file gets: the format id, the name cut to
  // kNameUnits, the fixed values.
  static void WriteHeader(uint8_t* header, std::u16string_view name);
  SlotRecord& Slot(int32_t kind, int32_t slot) { return slots_[size_t(kind)][size_t(slot)]; }
  const SlotRecord& Slot(int32_t kind, int32_t slot) const { return slots_[size_t(kind)][size_t(slot)]; }

  int32_t lastError_ = kNoError;
  int32_t deviceState_ = kNotRefreshed;
  int32_t freeSpace_ = 0, usedSpace_ = 0, minRecommendedSpace_ = 0, requiredSpace_ = 0;
  std::array<int32_t, kKinds> usable_{};
  std::array<std::array<SlotRecord, kMaxSlots>, kKinds> slots_{};
};

}  // namespace vv

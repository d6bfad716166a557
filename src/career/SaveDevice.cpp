/*
 * Holds the part of the save store that is the same for every device: slot counts and file sizes,
 * the header's layout, and the record given to callers. Slot queries answer from the header copies
 * in slots_ without opening a file, so they are as fresh as the derived device keeps those copies.
 * Opening by slot, committing and deleting are left to the derived device, for which HandOut and
 * WriteHeader are the shared helpers.
 */
#include "career/SaveDevice.h"

#include <algorithm>
#include <cstdio>

#include "core/LittleEndian.h"

namespace vv {

namespace {

struct Kind {
  const char* base;
  int32_t slots;
  size_t fileSize;
};
// Indexed by kind, so the order must match kOptions and kPlayer. Less the 96-byte header, the
// payloads are 130976 and 16288 bytes.
constexpr Kind kKindTable[SaveDevice::kKinds] = {{"options", 1, 131072}, {"player", SaveDevice::kMaxSlots, 16384}};

}  // namespace

bool SaveRecord::Commit() { return device && device->Commit(*this); }

// Leaves kind, slot and device as they were, and does not free the buffer.
void SaveRecord::Close() {
  payload = nullptr;
  buffer = nullptr;
  payloadSize = totalSize = 0;
  writing = false;
}

int32_t SaveDevice::GetNumSlots(int32_t kind) const { return ValidKind(kind) ? kKindTable[kind].slots : 0; }

size_t SaveDevice::GetFileSize(int32_t kind) const { return ValidKind(kind) ? kKindTable[kind].fileSize : 0; }

int32_t SaveDevice::GetNumExistingSaves(int32_t kind) const {
  int32_t count = 0;
  for (int32_t slot = 0; slot < GetNumSlots(kind); ++slot) count += IsSlotUsed(kind, slot);
  return count;
}

// A file whose header carries kUnusedFormatId counts as free and may be written over; one with
// another foreign id still counts as used.
bool SaveDevice::IsSlotUsed(int32_t kind, int32_t slot) const {
  if (!ValidSlot(kind, slot)) return false;
  const SlotRecord& s = Slot(kind, slot);
  return s.found && int32_t(LoadLE32(s.header.data())) != kUnusedFormatId;
}

bool SaveDevice::GetSlotInfo(int32_t kind, int32_t slot, SaveSlotInfo* info) const {
  if (!info || !IsSlotUsed(kind, slot)) return false;
  const SlotRecord& s = Slot(kind, slot);
  info->formatId = int32_t(LoadLE32(s.header.data()));
  info->valid = info->formatId == kFormatId;
  info->name.clear();
  // A name that fills all 31 units has no zero among them, so the count ends it.
  for (size_t i = 0; i < kNameUnits; ++i) {
    const char16_t unit = char16_t(LoadLE16(s.header.data() + 4 + 2 * i));
    if (unit == 0) break;
    info->name.push_back(unit);
  }
  for (size_t i = 0; i < 4; ++i) info->flags[i] = s.header[68 + i];
  info->value = int32_t(LoadLE32(s.header.data() + 72));
  info->savedAt = s.savedAt;
  return true;
}

SaveRecord* SaveDevice::OpenFirstFreeForWrite(int32_t kind, std::u16string_view name) {
  for (int32_t slot = 0; slot < GetNumSlots(kind); ++slot)
    if (!IsSlotUsed(kind, slot)) return OpenForWrite(kind, slot, name);
  lastError_ = kNoSlot;
  return nullptr;
}

SaveRecord* SaveDevice::HandOut(SaveRecord& record, uint8_t* buffer, int32_t kind, int32_t slot, bool writing) {
  record.Close();
  record.device = this;
  record.kind = kind;
  record.slot = slot;
  record.buffer = buffer;
  record.totalSize = GetFileSize(kind);
  record.payload = buffer + kHeaderBytes;
  record.payloadSize = GetPayloadSize(kind);
  record.writing = writing;
  return &record;
}

void SaveDevice::WriteHeader(uint8_t* h, std::u16string_view name) {
  std::fill(h, h + kHeaderBytes, uint8_t(0));
  StoreLE32(h, uint32_t(kFormatId));
  // The name takes at most bytes 4 to 65, short of the flags at 68; the zeros filled in above end
  // and pad it.
  for (size_t i = 0; i < name.size() && i < kNameUnits && name[i] != 0; ++i) StoreLE16(h + 4 + 2 * i, name[i]);
  h[70] = 1;
  h[71] = 1;
  StoreLE32(h + 72, 2000);
}

std::string SaveDevice::FileName(int32_t kind, int32_t slot) {
  if (!ValidKind(kind)) return {};
  const Kind& k = kKindTable[kind];
  if (k.slots == 1) return std::string(k.base) + ".sav";
  char number[16];
  std::snprintf(number, sizeof number, "%03d", int(slot + 1));
  return std::string(k.base) + number + ".sav";
}

}  // namespace vv

/*
 * Turns the table into a fixed run of little-endian bytes and back, one record after another, so
 * Write and Read must keep the same offsets.
 */
#include "career/ProfileRecordTable.h"

#include "core/LittleEndian.h"

namespace vv {

void ProfileRecordTable::Reset(uint8_t emptyPosition) {
  for (Record& r : records_) {
    r = Record{};
    r.position = emptyPosition;
  }
}

// A record is the name at 0 (16 units of 2 bytes), position at 32, reserved at 33 to 35, time at
// 36 and values at 40 to 51: 52 bytes, so 80 records take 4160. No size is passed, so the caller
// must provide that much.
void ProfileRecordTable::Write(uint8_t* out) const {
  for (const Record& r : records_) {
    for (size_t i = 0; i < r.name.size(); ++i) StoreLE16(out + 2 * i, r.name[i]);
    out[32] = r.position;
    for (size_t i = 0; i < r.reserved.size(); ++i) out[33 + i] = r.reserved[i];
    StoreLE32(out + 36, uint32_t(r.time));
    for (size_t i = 0; i < r.values.size(); ++i) StoreLE32(out + 40 + 4 * i, uint32_t(r.values[i]));
    out += kRecordBytes;
  }
}

void ProfileRecordTable::Read(const uint8_t* in) {
  for (Record& r : records_) {
    for (size_t i = 0; i < r.name.size(); ++i) r.name[i] = char16_t(LoadLE16(in + 2 * i));
    // Whoever shows a name finds its end.
    r.name.back() = 0;
    r.position = in[32];
    for (size_t i = 0; i < r.reserved.size(); ++i) r.reserved[i] = in[33 + i];
    r.time = int32_t(LoadLE32(in + 36));
    for (size_t i = 0; i < r.values.size(); ++i) r.values[i] = int32_t(LoadLE32(in + 40 + 4 * i));
    in += kRecordBytes;
  }
}

}  // namespace vv

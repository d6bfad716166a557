/*
 * Derives a message's category mask from its id and converts messages to and from a fixed record
 * of nine 32-bit words. Bytes are placed by shifts, so the record is the same whatever the host's
 * byte order.
 */
#include "core/Message.h"

namespace vv {

namespace {

struct CategoryRange {
  int32_t first, last;
  uint32_t mask;
};

// Both ends are inclusive and the gaps belong to no category: 1018 gives 1, 1019 gives 0. The
// masks do not rise with the ids: 4xxx has 16 and 5xxx has 8.
constexpr CategoryRange kCategories[] = {
    {1001, 1018, 1},   {2001, 2029, 2},   {3001, 3045, 4},   {4001, 4028, 16},  {5001, 5016, 8},
    {6001, 6042, 32},  {7001, 7023, 64},  {8001, 8005, 128}, {9001, 9007, 256}, {10001, 10001, 512},
};

void PutWord(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}

uint32_t GetWord(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

uint32_t Message::CategoryOf(int32_t id) {
  for (const CategoryRange& range : kCategories)
    if (id >= range.first && id <= range.last) return range.mask;
  return 0;
}

void Message::SetCategory() {
  if (uint32_t mask = CategoryOf(id)) category = mask;
}

void Message::Write(uint8_t out[kRecordSize]) const {
  PutWord(out, uint32_t(id));
  PutWord(out + 4, category);
  PutWord(out + 8, uint32_t(argument));
  PutWord(out + 12, uint32_t(player));
  PutWord(out + 16, data.Word());
  for (int i = 0; i < 4; ++i) PutWord(out + 20 + 4 * i, payload[i]);
}

// Takes the category as stored instead of deriving it from the id, so a mask set by hand survives
// the round trip.
Message Message::Read(const uint8_t in[kRecordSize]) {
  Message m;
  m.id = int32_t(GetWord(in));
  m.category = GetWord(in + 4);
  m.argument = int32_t(GetWord(in + 8));
  m.player = int32_t(GetWord(in + 12));
  m.data = MessageData::FromWord(GetWord(in + 16));
  for (int i = 0; i < 4; ++i) m.payload[i] = GetWord(in + 20 + 4 * i);
  return m;
}

// Compares the data at its full in-memory width, so a pointer above 32 bits does not equal the
// copy read back from a record.
bool Message::operator==(const Message& o) const {
  return id == o.id && category == o.category && argument == o.argument && player == o.player && data == o.data &&
         std::memcmp(payload, o.payload, sizeof payload) == 0;
}

}  // namespace vv

/*
 * Checks three contracts of Message: which id ranges give which category bit, the fixed byte
 * record, and a data slot that holds either a 32-bit value or a whole pointer. The record test
 * compares Write's output with bytes spelled out by hand and then reads those same bytes back, so
 * a mistake shared by Write and Read would still show.
 */
#include "core/Message.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv {
namespace {

TEST(Message, CategoryByIdRange) {
  const struct {
    int32_t first, last;
    uint32_t mask;
  } ranges[] = {
      {1001, 1018, 1},  {2001, 2029, 2},  {3001, 3045, 4},   {4001, 4028, 16},  {5001, 5016, 8},
      {6001, 6042, 32}, {7001, 7023, 64}, {8001, 8005, 128}, {9001, 9007, 256}, {10001, 10001, 512},
  };
  for (const auto& r : ranges) {
    for (int32_t id = r.first; id <= r.last; ++id) EXPECT_EQ(Message::CategoryOf(id), r.mask) << id;
    // The ranges have gaps between them, so the ids next to each range, such as 1000 and 1019,
    // give no category.
    EXPECT_EQ(Message::CategoryOf(r.first - 1), 0u) << r.first - 1;
    EXPECT_EQ(Message::CategoryOf(r.last + 1), 0u) << r.last + 1;
  }
  for (int32_t id : {0, -1, 999, 10000, 10002, 1000000}) EXPECT_EQ(Message::CategoryOf(id), 0u) << id;

  Message outside;
  outside.id = 6043;
  outside.category = 0x40000;
  // 6043 lies one past its range, so CategoryOf yields 0 and SetCategory keeps the old value
  // instead of clearing it.
  outside.SetCategory();
  EXPECT_EQ(outside.category, 0x40000u);  // kept
  Message inside;
  inside.id = 6042;
  inside.category = 0x40000;
  inside.SetCategory();
  EXPECT_EQ(inside.category, 32u);
}

TEST(Message, RecordIs36LittleEndianBytes) {
  Message m;
  m.id = 3037;
  m.category = 4;
  m.argument = -2;
  m.player = 0xFFFF;
  m.data = MessageData::Float(1.5f);
  m.payload[0] = 0x01020304;
  m.payload[3] = 0xA0B0C0D0;
  const std::vector<uint8_t> expected = {
      0xDD, 0x0B, 0x00, 0x00,  // id 3037
      0x04, 0x00, 0x00, 0x00,  // category
      0xFE, 0xFF, 0xFF, 0xFF,  // argument -2
      0xFF, 0xFF, 0x00, 0x00,  // player
      0x00, 0x00, 0xC0, 0x3F,  // data: 1.5f
      0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xC0, 0xB0, 0xA0,
  };
  // Five 4-byte words and four payload words make 20 + 16 = 36 bytes.
  uint8_t bytes[Message::kRecordSize];
  m.Write(bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), expected);
  Message back = Message::Read(expected.data());
  EXPECT_EQ(back, m);
  EXPECT_EQ(back.data.AsFloat(), 1.5f);
}

TEST(Message, DataCarriesAWholePointerInMemory) {
  static const char16_t text[] = u"name";
  Message m;
  m.data = MessageData::Pointer(text);
  EXPECT_EQ(m.data.AsWideText(), text);
  m.data = MessageData::Int(-7);
  EXPECT_EQ(m.data.AsInt(), -7);
  EXPECT_EQ(m.data.Word(), 0xFFFFFFF9u);
}

}  // namespace
}  // namespace vv

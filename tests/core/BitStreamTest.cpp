#include "core/BitStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vv {
namespace {

std::vector<uint8_t> Bytes(const BitStream& s) { return {s.Data(), s.Data() + s.UsedBytes()}; }

TEST(BitStream, BitOrderOfMixedWidthWrites) {
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // value, width
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"3 then 5 bits", {{5, 3}, {3, 5}}, {0xA3}},
      {"1 then 16 bits", {{1, 1}, {0x1234, 16}}, {0x9A, 0x09, 0x00}},
      {"12 bits: low byte, then the low nibble of the next", {{0xABC, 12}}, {0xBC, 0xA0}},
      {"bits above the width are dropped", {{0xFF, 3}, {0xFFFFFE00, 9}}, {0xE0, 0x00}},
      {"32 bits are little-endian bytes", {{0x11223344, 32}}, {0x44, 0x33, 0x22, 0x11}},
      {"unaligned 32 bits", {{0, 4}, {0x11223344, 32}}, {0x04, 0x43, 0x32, 0x21, 0x10}},
      {"single bits", {{1, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {1, 1}}, {0xB1, 0x80}},
  };
  for (const auto& c : cases) {
    BitStream s;
    for (auto [value, width] : c.writes) s.WriteInt(value, width);
    EXPECT_EQ(Bytes(s), c.bytes) << c.name;
    BitStream masked;
    for (auto [value, width] : c.writes) masked.WriteMasked(value, width);
    EXPECT_EQ(Bytes(masked), c.bytes) << c.name;
  }
}

// Random widths and values against a plain list of bits.
TEST(BitStream, RoundTripMatchesABitByBitModel) {
  std::mt19937 rng(5);
  BitStream s;
  std::vector<bool> model;
  std::vector<std::pair<uint32_t, uint32_t>> written;
  for (int i = 0; i < 2000; ++i) {
    uint32_t width = rng() % 32 + 1;
    uint32_t value = rng();
    if (width < 32) value &= (1u << width) - 1;
    s.WriteInt(value, width);
    written.push_back({value, width});
    // The model: whole low bytes first, each from its top bit; then the rest.
    for (uint32_t b = 0; b < width / 8; ++b)
      for (int bit = 7; bit >= 0; --bit) model.push_back((value >> (8 * b + bit)) & 1);
    for (int bit = int(width % 8) - 1; bit >= 0; --bit) model.push_back((value >> (8 * (width / 8) + bit)) & 1);
  }
  ASSERT_EQ(s.WritePosition(), model.size());
  ASSERT_EQ(s.UsedBytes(), (model.size() + 7) / 8);
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(bool((s.Data()[i / 8] >> (7 - i % 8)) & 1), model[i]) << i;
  for (auto [value, width] : written) ASSERT_EQ(s.ReadUnsigned(width), value);
  EXPECT_FALSE(s.Failed());
}

TEST(BitStream, RawBitRunsKeepNeighbouringBits) {
  // An unaligned run of 21 bits from a source, read back into a buffer whose
  // last byte keeps its unread bits.
  const uint8_t source[3] = {0xDE, 0xAD, 0xBE};
  BitStream s;
  s.WriteInt(0x5, 3);
  s.WriteBits(source, 21);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xBB, 0xD5, 0xB7}));
  EXPECT_EQ(s.ReadUnsigned(3), 5u);
  uint8_t out[3] = {0x00, 0x00, 0x07};
  ASSERT_TRUE(s.ReadBits(out, 21));
  EXPECT_EQ(out[0], 0xDE);
  EXPECT_EQ(out[1], 0xAD);
  EXPECT_EQ(out[2], 0xB8 | 0x07);  // top 5 bits of 0xBE, low 3 kept

  // Overwriting in the middle leaves the bits around untouched.
  s.SetWritePosition(4);
  s.WriteInt(0, 8);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xB0, 0x05, 0xB7}));
  // Aligned partial byte.
  BitStream aligned;
  aligned.WriteInt(0xFF, 8);
  aligned.SetWritePosition(0);
  const uint8_t top = 0x40;
  aligned.WriteBits(&top, 2);
  EXPECT_EQ(Bytes(aligned), (std::vector<uint8_t>{0x7F}));
}

TEST(BitStream, SignedReads) {
  const struct {
    uint32_t bits, width;
    int32_t value;
  } cases[] = {{0xF, 4, -1}, {0x7, 4, 7}, {0x8, 4, -8}, {1, 1, -1}, {0, 1, 0}, {0x40000000, 31, -1073741824},
               {0xFFFFFFFF, 32, -1}};
  for (const auto& c : cases) {
    BitStream s;
    s.WriteInt(c.bits, c.width);
    EXPECT_EQ(s.ReadSigned(c.width), c.value) << c.bits << "/" << c.width;
  }
}

TEST(BitStream, ReadingPastTheEndIsRefused) {
  const uint8_t packet[2] = {0xAB, 0xCD};
  BitStream s(packet, sizeof packet);
  EXPECT_EQ(s.ReadUnsigned(12), 0xCABu);
  EXPECT_EQ(s.BitsLeft(), 4u);
  EXPECT_EQ(s.ReadUnsigned(5), 0u);  // only 4 left
  EXPECT_TRUE(s.Failed());
  EXPECT_EQ(s.ReadPosition(), 12u);  // not moved
  uint8_t out[4] = {1, 2, 3, 4};
  EXPECT_FALSE(s.ReadBits(out, 32));
  EXPECT_EQ(out[0], 1);  // nothing copied
  EXPECT_EQ(s.ReadUnsigned(4), 0xDu);  // what is there can still be read
  EXPECT_TRUE(s.Failed());              // the mark stays
  EXPECT_FALSE(s.SetReadPosition(17));
  EXPECT_TRUE(s.SetReadPosition(16));

  BitStream empty;
  EXPECT_EQ(empty.ReadSigned(1), 0);
  EXPECT_TRUE(empty.Failed());
  empty.Clear();
  EXPECT_FALSE(empty.Failed());
}

}  // namespace
}  // namespace vv

/*
 * Checks the TGA reader and writer on files held in memory. Header builds the 18-byte file header
 * and operator+ appends the id, colour map and pixel bytes, so a test can spell out a whole file.
 * LoadTgaFromMemory then fills an Image whose rows are stored top first, whatever the order in the
 * file. Later tests cover refusals, which leave the image empty, and a round trip through
 * WriteTga.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/TgaFile.h"

namespace vv {
namespace {

// The parameters are ordered by how often tests need them, not by file position: idLength comes
// last here but is byte 0. 16-bit values go low byte first, and descriptor bit 0x20 marks a file
// whose top row comes first.
std::vector<uint8_t> Header(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor,
                            uint8_t mapType = 0, uint16_t mapFirst = 0, uint16_t mapLength = 0,
                            uint8_t mapBits = 0, uint8_t idLength = 0) {
  return {idLength, mapType, type, uint8_t(mapFirst), uint8_t(mapFirst >> 8), uint8_t(mapLength),
          uint8_t(mapLength >> 8), mapBits, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
          bits, descriptor};
}

// The left operand is taken by value, so appending changes only the copy and calls can be chained.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TgaFile, BottomUpFileGivesItsFirstRowAsTheLastRow) {
  auto file = Header(2, 2, 2, 24, 0) + std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.format, 5);
  EXPECT_EQ(image.pitch, 6u);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));

  // The three 9s are the image id announced by idLength 3; they must be skipped and not read as
  // the first pixel.
  auto topFirst = Header(2, 2, 2, 24, 0x20, 0, 0, 0, 0, 3) + std::vector<uint8_t>{9, 9, 9} +
                  std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  ASSERT_EQ(LoadTgaFromMemory(topFirst.data(), topFirst.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
}

TEST(TgaFile, RunPacketRepeatsItsPixelAcrossRows) {
  // 3 x 2, top first: a run of 4 then 2 raw pixels.
  auto file = Header(10, 3, 2, 16, 0x20) + std::vector<uint8_t>{0x83, 0x1F, 0x80, 0x01, 0x00, 0x7C, 0x00, 0x03};
  Image image;
  // A packet's high bit marks a run and its low seven bits hold the count less one: 0x83 is a run
  // of 3 + 1 = 4 pixels, 0x01 is 2 raw ones. With rows of 3, the run's fourth pixel opens the
  // second row.
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.format, 3);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x1F, 0x80, 0x1F, 0x80, 0x1F, 0x80, 0x1F, 0x80, 0x00, 0x7C, 0x00, 0x03}));
  // The 16-bit file's top bit is no alpha.
  EXPECT_EQ(image.ConvertToArgb()[0], 0xFF0000FFu);

  // Bottom-up: the run starts on the last row.
  file[17] = 0;
  // Byte 17 is the descriptor. With its top-first bit cleared, the first three decoded pixels fill
  // the bottom row, so the output opens with the run's fourth pixel.
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x1F, 0x80, 0x00, 0x7C, 0x00, 0x03, 0x1F, 0x80, 0x1F, 0x80, 0x1F, 0x80}));
}

TEST(TgaFile, ThirtyTwoBitsKeepAlpha) {
  // Descriptor 0x28 is the top-first bit plus 8 alpha bits. Pixel bytes are stored blue, green,
  // red, alpha, hence 0x40030201.
  auto file = Header(2, 1, 1, 32, 0x28) + std::vector<uint8_t>{1, 2, 3, 0x40};
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.format, 18);
  EXPECT_EQ(image.ConvertToArgb()[0], 0x40030201u);
}

TEST(TgaFile, ColourMapEntriesOfEverySize) {
  // Entries 2 and 3 of a 16-bit map; index 3 then 2, run-length coded.
  auto file16 = Header(9, 2, 1, 8, 0x20, 1, 2, 2, 16) + std::vector<uint8_t>{0x1F, 0x00, 0x00, 0x7C} +
                std::vector<uint8_t>{0x00, 3, 0x00, 2};
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file16.data(), file16.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.format, 2);
  // The first stored entry has index 2, so index 3 finds 0x7C00 (red) and index 2 finds 0x001F
  // (blue). A full five-bit channel becomes 31 * 8 = 0xF8 here, not the 0xFF that a direct 16-bit
  // pixel gives.
  EXPECT_EQ(image.ConvertToArgb(), (std::vector<uint32_t>{0xFFF80000u, 0xFF0000F8u}));

  auto file32 = Header(1, 1, 1, 8, 0x20, 1, 0, 1, 32) + std::vector<uint8_t>{10, 20, 30, 40} + std::vector<uint8_t>{0};
  ASSERT_EQ(LoadTgaFromMemory(file32.data(), file32.size(), &image), TgaResult::kOk);
  // The entry's fourth byte, 40, is dropped: colours from a map come out opaque.
  EXPECT_EQ(image.ConvertToArgb()[0], 0xFF1E140Au);
}

// Type 3 is uncompressed greyscale. It is well formed, so it gets its own result instead of
// kBadData.
TEST(TgaFile, RefusesOtherImageTypes) {
  auto file = Header(3, 1, 1, 8, 0) + std::vector<uint8_t>{0};
  Image image;
  EXPECT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kRefusedType);
  EXPECT_TRUE(image.pixels.empty());
}

TEST(TgaFile, BadDataIsRefusedWithAReason) {
  // Two rows carry all their bytes, so only the named fault can refuse them: the map at 250 + 10 =
  // 260 entries has its 30 bytes and an index, and the 16-bit index has both bytes. Others fall
  // just short, such as 17 header bytes of 18 or 11 pixel bytes of 12.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"short header", std::vector<uint8_t>(17, 0)},
      {"pixels truncated", Header(2, 2, 2, 24, 0) + std::vector<uint8_t>(11, 0)},
      {"image id past the end", Header(2, 1, 1, 24, 0, 0, 0, 0, 0, 200) + std::vector<uint8_t>(3, 0)},
      {"colour map past 256 entries", Header(1, 1, 1, 8, 0, 1, 250, 10, 24) + std::vector<uint8_t>(31, 0)},
      {"colour map truncated", Header(1, 1, 1, 8, 0, 1, 0, 4, 24) + std::vector<uint8_t>(5, 0)},
      {"run-length data ends early", Header(10, 4, 1, 24, 0) + std::vector<uint8_t>{0x81, 1, 2, 3}},
      {"raw packet truncated", Header(10, 4, 1, 24, 0) + std::vector<uint8_t>{0x03, 1, 2, 3}},
      {"huge size from a few bytes", Header(10, 65535, 65535, 32, 0) + std::vector<uint8_t>{0xFF, 1, 2, 3, 4}},
      {"16-bit indices", Header(1, 1, 1, 16, 0, 1, 0, 1, 24) + std::vector<uint8_t>(5, 0)},
  };
  for (const Case& c : cases) {
    // A fresh image and message for each row, so nothing left by an earlier row can affect the
    // checks.
    Image image;
    std::string error;
    EXPECT_EQ(LoadTgaFromMemory(c.file.data(), c.file.size(), &image, &error), TgaResult::kBadData) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(image.pixels.empty()) << c.what;
  }
}

TEST(TgaFile, RunPastTheLastPixelIsCut) {
  // 0xFF asks for 128 pixels where the image holds 2. Too long a run is accepted, unlike data that
  // ends early.
  auto file = Header(10, 2, 1, 8, 0x20) + std::vector<uint8_t>{0xFF, 7};
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &image), TgaResult::kOk);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{7, 7}));
}

TEST(TgaFile, WrittenFilesReadBackUnchanged) {
  Image source;
  std::vector<uint32_t> argb(7 * 3);
  // The first 9 pixels are equal, so with rows of 7 the repeat crosses into the second row; the
  // varying rest gives the encoder pixels that do not repeat at 32 bits.
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = i < 9 ? 0x80112233u : 0xFF000000u | uint32_t(i * 0x010203);
  for (int code : {2, 3, 5, 18}) {
    // ConvertTo changes the source in place, so each code starts again from the full colours. Any
    // loss happens before writing, which lets the comparison below demand exact bytes.
    source.SetFromArgb(argb.data(), 7, 3, 18);
    source.ConvertTo(code);
    for (bool rle : {false, true})
      for (bool top : {false, true}) {
        std::vector<uint8_t> file = WriteTga(source, {rle, top});
        Image back;
        ASSERT_EQ(LoadTgaFromMemory(file.data(), file.size(), &back), TgaResult::kOk);
        EXPECT_EQ(back.format, code);
        EXPECT_EQ(back.pixels, source.pixels) << code << " rle " << rle << " top " << top;
        EXPECT_EQ(back.ConvertToArgb(), source.ConvertToArgb());
      }
  }
}

}  // namespace
}  // namespace vv

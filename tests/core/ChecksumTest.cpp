/*
 * Checks the CRC-32, SHA-1, hex-id and file-name helpers against fixed expected values, and that
 * both hashes give the same answer however the input is cut up. The CRC carries its progress in
 * one integer held by the caller. SHA-1 keeps a context that must be reset before input and that
 * takes no more input once its result has been read, until the next reset. Most SHA-1 cases go
 * through Sha1Of, which runs that whole sequence on a fresh context and hands the digest to Hex,
 * so a failure prints readable text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/FileName.h"
#include "core/HexId.h"
#include "core/Sha1.h"
#include "FatalTrap.h"
#include "TempDir.h"

namespace vv {
namespace {

TEST(Crc32, CheckValuesAndContinuation) {
  EXPECT_EQ(Crc32String(""), 0u);
  EXPECT_EQ(Crc32String("abc"), 0xCA6598D0u);
  EXPECT_EQ(Crc32String("123456789"), 0x2DFD2D88u);

  const char* text = "The quick brown fox jumps over the lazy dog";
  // A null state makes this a one-shot checksum; the loop below must reach the same value through
  // a state that starts at 0.
  uint32_t whole = Crc32Update(text, std::strlen(text), nullptr);
  // The text is 43 characters long, so split 0 gives an empty first piece and split 43 an empty
  // second one; neither may disturb the state.
  for (size_t split : {0, 1, 2, 3, 7, 20, 43}) {
    uint32_t state = 0;
    Crc32Update(text, split, &state);
    EXPECT_EQ(Crc32Update(text + split, std::strlen(text) - split, &state), whole) << split;
    EXPECT_EQ(state, whole);
  }
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  // Two digits and the NUL that snprintf writes.
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

// Hashes n bytes in pieces of at most `piece` bytes, which must not be 0 or the loop would never
// advance. With n = 0 no input call is made, and the digest is that of the empty message.
std::string Sha1Of(const void* data, size_t n, size_t piece) {
  Sha1Context context;
  EXPECT_EQ(Sha1Reset(&context), kSha1Success);
  const auto* p = static_cast<const uint8_t*>(data);
  // The last piece is cut to what is left: 120 bytes in pieces of 17 end with one of 1.
  for (size_t done = 0; done < n; done += piece) EXPECT_EQ(Sha1Input(&context, p + done, std::min(piece, n - done)), 0);
  uint8_t digest[kSha1DigestSize];
  EXPECT_EQ(Sha1Result(&context, digest), kSha1Success);
  return Hex(digest, sizeof digest);
}

TEST(Sha1, PublishedDigests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t(1), size_t(63), size_t(4096)})
      EXPECT_EQ(Sha1Of(c.text.data(), c.text.size(), piece), c.digest) << c.text.size() << " in pieces of " << piece;
}

// SHA-1 pads with one marker byte and an 8-byte length to a multiple of 64. So 55 bytes fill one
// block exactly (55 + 1 + 8 = 64), while 56 need a second; 119 and 120 are the same edge one block
// later.
TEST(Sha1, PaddingAroundBlockEdges) {
  // Lengths whose padding takes one block or spills into a second.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},  {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},  {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},  {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {120, "82134b02fb3f702491be9bed581eeab59334acb2"}, {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.length);
    for (size_t i = 0; i < c.length; ++i) data[i] = uint8_t(i * 7 + 3);
    // 17 does not divide 64, so pieces straddle the block edges and the context has to carry
    // partly filled blocks over.
    EXPECT_EQ(Sha1Of(data.data(), data.size(), 17), c.digest) << c.length;
  }
}

TEST(Sha1, StatusCodes) {
  uint8_t digest[kSha1DigestSize], again[kSha1DigestSize];
  Sha1Context context;
  EXPECT_EQ(Sha1Reset(nullptr), kSha1Null);
  Sha1Reset(&context);
  EXPECT_EQ(Sha1Input(nullptr, "x", 1), kSha1Null);
  EXPECT_EQ(Sha1Input(&context, nullptr, 1), kSha1Null);
  // A null pointer is an error just when there are bytes to read from it; a length of 0 succeeds
  // and leaves the context usable.
  EXPECT_EQ(Sha1Input(&context, nullptr, 0), kSha1Success);
  EXPECT_EQ(Sha1Input(&context, "abc", 3), kSha1Success);
  EXPECT_EQ(Sha1Result(&context, nullptr), kSha1Null);
  EXPECT_EQ(Sha1Result(&context, digest), kSha1Success);
  EXPECT_EQ(Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Result(&context, again), kSha1Success);  // the same digest again
  EXPECT_EQ(Hex(again, 20), Hex(digest, 20));
  // Input after the result corrupts the context for good.
  EXPECT_EQ(Sha1Input(&context, "d", 1), kSha1StateError);
  // The repeat shows that the error sticks: the context keeps refusing input, and the result too,
  // until Sha1Reset clears it.
  EXPECT_EQ(Sha1Input(&context, "d", 1), kSha1StateError);
  EXPECT_EQ(Sha1Result(&context, digest), kSha1StateError);
  EXPECT_EQ(Sha1Reset(&context), kSha1Success);
  EXPECT_EQ(Sha1Input(&context, "abc", 3), kSha1Success);
}

// HashFile neither resets the context nor takes the result, so two files fed one after the other
// hash like their contents joined together. The caller does the reset before and the result after.
TEST(Sha1, HashFileFeedsTheWholeFile) {
  test::TempDir dir;
  std::string content(10000, '\0');  // more than two pieces
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + 1);
  std::string second = "Surfaces";
  std::string a = dir.Write("Velvane2.db", content), b = dir.Write("Surfaces.qed", second);

  Sha1Context fromFiles, inMemory;
  Sha1Reset(&fromFiles);
  HashFile(&fromFiles, a.c_str());
  HashFile(&fromFiles, b.c_str());
  std::string both = content + second;
  Sha1Reset(&inMemory);
  Sha1Input(&inMemory, both.data(), both.size());
  uint8_t x[kSha1DigestSize], y[kSha1DigestSize];
  Sha1Result(&fromFiles, x);
  Sha1Result(&inMemory, y);
  EXPECT_EQ(Hex(x, 20), Hex(y, 20));

  std::string missing = dir / "missing.qed";
  EXPECT_FATAL(HashFile(&fromFiles, missing.c_str()), "Cannot open file: " + missing);
}

TEST(HexId, DigitsRunFromByte15ToByte0) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i);
  EXPECT_STREQ(BytesToHex(bytes), "0f0e0d0c0b0a09080706050403020100");
  EXPECT_EQ(std::memcmp(HexToBytes("0f0e0d0c0b0a09080706050403020100"), bytes, 16), 0);

  // The byte order is reversed in the text: the first four bytes, EF BE AD DE, come out as the
  // last eight digits, "deadbeef".
  const uint8_t guid[16] = {0xEF, 0xBE, 0xAD, 0xDE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98};
  std::string hex = BytesToHex(guid);
  EXPECT_EQ(hex, "98badcfeefcdab8967452301deadbeef");
  EXPECT_EQ(std::memcmp(HexToBytes("98BADCFEEFCDAB8967452301DEADBEEF"), guid, 16), 0);  // upper case too

  // A short text is never read past its NUL; the missing digits are 0.
  const uint8_t* shortId = HexToBytes("ff01");
  // The text starts at byte 15 here as well, so "ff" lands there, "01" in byte 14, and the 14
  // bytes below get zeros.
  EXPECT_EQ(shortId[15], 0xFF);
  EXPECT_EQ(shortId[14], 0x01);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(shortId[i], 0) << i;
}

TEST(FileName, LastComponent) {
  const struct {
    const char* path;
    bool lower;
    const char* name;
  } cases[] = {
      {"data\\cars\\Car_1.INI", true, "car_1.ini"},
      {"data\\cars\\Car_1.INI", false, "Car_1.INI"},
      {"data/cars/Car_1.INI", false, "Car_1.INI"},
      {"a/b\\c.txt", false, "c.txt"},
      {"Plain.TXT", true, "plain.txt"},
      {"folder/", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileName(c.path, c.lower), c.name) << c.path;
  // The length must be that of "car_1.ini" alone, with no trailing characters from a larger
  // buffer.
  EXPECT_EQ(GetFileName("data\\cars\\Car_1.INI", true).size(), 9u);
}

}  // namespace
}  // namespace vv

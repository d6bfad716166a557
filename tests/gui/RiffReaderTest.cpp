// The forward-only RIFF reader on hand-made bytes: chunks found, stepped
// over and read with their padding, lists entered, and every chunk held
// inside its list and the RIFF end.

#include <gtest/gtest.h>

#include <string>

#include "FatalTrap.h"
#include "TempDir.h"
#include "gui/RiffReader.h"

namespace vv {
namespace {

std::string Le(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

// RIFF "TEST": chunk "abcd" (3 bytes, padded), LIST "lst1" holding chunk
// "efgh" (2 bytes), chunk "ijkl" (1 byte, padded).
std::string Sample(uint32_t efghSize = 2) {
  const std::string abcd = "abcd" + Le(3) + "xyz" + '\0';
  const std::string list = "LIST" + Le(4 + 8 + 2) + "lst1" + "efgh" + Le(efghSize) + "pq";
  const std::string ijkl = "ijkl" + Le(1) + "z" + '\0';
  const std::string body = "TEST" + abcd + list + ijkl;
  return "RIFF" + Le(uint32_t(body.size())) + body;
}

class RiffReaderTest : public testing::Test {
 protected:
  std::string Write(const std::string& bytes) { return dir.Write("file.riff", bytes); }
  test::TempDir dir;
  RiffReader reader;
};

TEST_F(RiffReaderTest, FindsStepsOverAndReadsChunksInsideLists) {
  ASSERT_TRUE(reader.Open(Write(Sample()).c_str()));
  RiffCursor root = reader.Root();
  EXPECT_EQ(root.listType, RiffFourCc("TEST"));
  EXPECT_EQ(root.dataStart, 12u);
  RiffCursor list, efgh, ijkl;
  // "abcd" is stepped over on the way to the list.
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("lst1"), true, &list));
  EXPECT_EQ(list.dataSize, 10u);
  ASSERT_TRUE(reader.FindChunk(list, RiffFourCc("efgh"), false, &efgh));
  ASSERT_TRUE(reader.ReadChunkData(list, efgh));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Data()), 2), "pq");
  EXPECT_FALSE(reader.FindChunk(list, RiffFourCc("efgh"), false, &efgh)) << "the list has no more";
  reader.SkipChunk(root, list);
  // A list type is not a plain chunk's fourcc, nor the other way round.
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("ijkl"), false, &ijkl));
  ASSERT_TRUE(reader.ReadChunkData(root, ijkl));
  EXPECT_EQ(reader.Data()[0], 'z');
  EXPECT_FALSE(reader.NextChunk(root, &ijkl)) << "the padding ends the file";
  // Rewinding starts over at the first chunk.
  ASSERT_TRUE(reader.Rewind());
  root = reader.Root();
  RiffCursor abcd;
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("abcd"), false, &abcd));
  EXPECT_EQ(abcd.dataSize, 3u);
}

TEST_F(RiffReaderTest, RefusesFilesAndChunksThatClaimMoreThanTheyHold) {
  std::string truncated = Sample();
  truncated.resize(truncated.size() - 3);
  std::string notRiff = Sample();
  notRiff[3] = 'X';
  for (const std::string& bytes : {truncated, notRiff, std::string("RIFF"), std::string()})
    EXPECT_FALSE(reader.Open(Write(bytes).c_str()));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.Open((dir / "missing").c_str()));

  // "efgh" claims more than its list holds (though not more than the
  // file): it is not found.
  ASSERT_TRUE(reader.Open(Write(Sample(12)).c_str()));
  RiffCursor root = reader.Root(), list, chunk;
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("lst1"), true, &list));
  EXPECT_FALSE(reader.FindChunk(list, RiffFourCc("efgh"), false, &chunk));
  // A chunk of 0xffffffff bytes does not wrap past the end.
  ASSERT_TRUE(reader.Open(Write(Sample(0xffffffffu)).c_str()));
  root = reader.Root();
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("lst1"), true, &list));
  EXPECT_FALSE(reader.NextChunk(list, &chunk));
}

TEST_F(RiffReaderTest, SeekingBackIsFatal) {
  ASSERT_TRUE(reader.Open(Write(Sample()).c_str()));
  RiffCursor root = reader.Root(), ijkl;
  ASSERT_TRUE(reader.FindChunk(root, RiffFourCc("ijkl"), false, &ijkl));
  RiffCursor again = reader.Root();
  EXPECT_FATAL(reader.NextChunk(again, &ijkl), "Cannot seek back in RIFF file (trying to seek from 54 to 12)!");
}

}  // namespace
}  // namespace vv

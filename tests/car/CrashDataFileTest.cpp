/*
 * Checks the crash data reader and writer against a byte image built by hand, so that an error the
 * two share cannot hide. One test parses the image, checks the fields and writes it back; the
 * other spoils a fresh copy per case and expects a refusal with a matching message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "car/CrashDataFile.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

void PutF(std::vector<uint8_t>& b, float f) { AppendLEF32(b, f); }

// One entry "door_l_crash" with one sub-mesh of one vertex whose block is
// 24 bytes (position and normal only).
std::vector<uint8_t> HandMade() {
  std::vector<uint8_t> b;
  AppendLE32(b, 1);
  AppendCString(b, "door_l_crash");
  AppendLE32(b, 1);   // sub-meshes
  AppendLE32(b, 1);   // N
  AppendLE32(b, 24);  // M
  // The block holds 0 to 5 and the crash vertex 10 to 21, so a field read from the wrong place
  // shows up in its value.
  for (int i = 0; i < 6; ++i) PutF(b, float(i));
  for (int i = 0; i < 12; ++i) PutF(b, float(10 + i));
  return b;
}

TEST(CrashDataFile, ReadsHandMadeBytesAndWritesThemBack) {
  const std::vector<uint8_t> bytes = HandMade();
  CrashDataFile file;
  std::string error;
  ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error)) << error;
  ASSERT_EQ(file.entries.size(), 1u);
  EXPECT_EQ(file.entries[0].name, "door_l_crash");
  ASSERT_EQ(file.entries[0].subMeshes.size(), 1u);
  const CrashFileSubMesh& s = file.entries[0].subMeshes[0];
  EXPECT_EQ(s.vertexBlock.size(), 24u);
  ASSERT_EQ(s.vertices.size(), 1u);
  EXPECT_EQ(s.vertices[0].restPosition, Vector3(10, 11, 12));
  EXPECT_EQ(s.vertices[0].crushedPosition, Vector3(13, 14, 15));
  EXPECT_EQ(s.vertices[0].restNormal, Vector3(16, 17, 18));
  EXPECT_EQ(s.vertices[0].crushedNormal, Vector3(19, 20, 21));
  // Byte equality also covers what the checks above skip, such as the contents of the vertex
  // block.
  EXPECT_EQ(WriteCrashDataFile(file), bytes);
}

TEST(CrashDataFile, RefusesWhatTheCarCannotLoad) {
  struct Case {
    const char* what;  // the reason given
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*spoil)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"unexpected end", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"bytes after", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"bad entry count", [](std::vector<uint8_t>& b) { StoreLE32(b.data(), 0x10000000); }},
      {"without its suffix",
       [](std::vector<uint8_t>& b) {
         std::vector<uint8_t> c;
         AppendLE32(c, 1);
         AppendCString(c, "_crash");
         // Skips the entry count (4 bytes) and the old name (12 characters and its terminator);
         // the sub-meshes follow unchanged.
         c.insert(c.end(), b.begin() + 4 + 13, b.end());
         b = c;
       }},
      // Less than a position and a normal per vertex.
      {"does not fit", [](std::vector<uint8_t>& b) { StoreLE32(&b[4 + 13 + 8], 20); }},
      // Two vertices in 49 bytes (with bytes enough for both).
      {"does not fit",
       [](std::vector<uint8_t>& b) {
         // From the sub-mesh count at offset 17, N is 4 bytes on and M is 8.
         StoreLE32(&b[4 + 13 + 4], 2);
         StoreLE32(&b[4 + 13 + 8], 49);
         // The data grows from 24 + 48 to 49 + 2 x 48 = 145 bytes, so the odd block size is at
         // fault and not a short buffer.
         b.insert(b.end(), 25 + 48, 0);
       }},
      {"not finite",
       [](std::vector<uint8_t>& b) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         uint32_t bits;
         std::memcpy(&bits, &nan, 4);
         // The last four bytes are the z of the crushed normal.
         StoreLE32(&b[b.size() - 4], bits);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = HandMade();
    c.spoil(bytes);
    CrashDataFile file;
    std::string error;
    EXPECT_FALSE(ParseCrashDataFile(bytes.data(), bytes.size(), file, error)) << c.what;
    // Matching the text keeps a case from passing when the parser refuses it for another reason.
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vv

// Damaged archives end in a fatal error that names the archive; nothing is
// read outside the archive's bytes (the sanitizer build checks that).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QfsTestSupport.h"
#include "core/ArchiveFileStream.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "core/QfsManager.h"

namespace vv {
namespace {

using test::FatalText;
using test::TempDir;

void Put32(std::string& bytes, size_t at, uint32_t v) { StoreLE32(reinterpret_cast<unsigned char*>(&bytes[at]), v); }
void Put16(std::string& bytes, size_t at, uint16_t v) { StoreLE16(reinterpret_cast<unsigned char*>(&bytes[at]), v); }

// Mounts the bytes and reads `path` to its end in pieces of `chunk` bytes.
std::string MountAndRead(const TempDir& dir, const std::string& bytes, const char* path, size_t chunk = 4096) {
  std::string archive = dir.Write("bad.qfs", bytes);
  return FatalText([&] {
    QfsManager manager;
    manager.AddArchive(archive.c_str());
    if (ArchiveFileStream* s = manager.OpenFile(path, kOpenRead)) test::ReadToEnd(*s, chunk);
  });
}

// The hand-made archive: one stored entry "a/b" at 8016, tree at 8052.
TEST(QfsCorrupt, DirectoryDamageIsFatal) {
  TempDir dir;
  const std::string name = dir / "bad.qfs";
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string message;
  } cases[] = {
      {"too short", [](std::string& b) { b.resize(2); }, "QFS archive <" + name + "> has invalid id"},
      {"magic", [](std::string& b) { b[3] = '2'; }, "QFS archive <" + name + "> has invalid id"},
      {"hash size", [](std::string& b) { Put32(b, 16, 998); }, "QFS archive <" + name + "> has invalid hash size (998)"},
      {"directory past the end", [](std::string& b) { Put32(b, 8, 9000); },
       "QFS archive <" + name + "> is corrupt (directory size)"},
      {"directory too small", [](std::string& b) { Put32(b, 8, 100); },
       "QFS archive <" + name + "> is corrupt (directory size)"},
      {"dictionary", [](std::string& b) { Put32(b, 7996 + 12, 0xFFFFFF00u); },
       "QFS archive <" + name + "> is corrupt (name dictionary)"},
      {"bucket offset", [](std::string& b) { Put32(b, 20 + 8 * 976, 8050); },
       "QFS archive <" + name + "> is corrupt (directory entry)"},
      {"bucket count",
       [](std::string& b) {
         Put32(b, 24 + 8 * 976, 1000000);
         Put16(b, 8016 + 22, 0);  // the entry now reads "a/a": the walk goes on
       },
       "QFS archive <" + name + "> is corrupt (directory entry)"},
      {"extra copies", [](std::string& b) { b[8017] = char(200); },
       "QFS archive <" + name + "> is corrupt (directory entry)"},
      {"fragment index", [](std::string& b) { Put16(b, 8016 + 22, 0xFFFF); },
       "QFS archive <" + name + "> is corrupt (fragment table)"},
      {"fragment bits", [](std::string& b) { Put32(b, 8044, 0x7FFFFFFF); },
       "QFS archive <" + name + "> is corrupt (name bits)"},
      {"looping tree",
       [](std::string& b) {
         Put16(b, 8052, 0);  // the 0-branch of the root is the root
         b[8059] = 0;
       },
       "QFS archive <" + name + "> is corrupt (name bits)"},
      {"tree node", [](std::string& b) { Put16(b, 8052, 0x7FFF); }, "QFS archive <" + name + "> is corrupt (name tree)"},
      {"data offset", [](std::string& b) { Put32(b, 8016 + 4, 8061); },
       "QFS archive <" + name + "> is corrupt (entry data out of range)"},
      {"truncated data", [](std::string& b) { b.pop_back(); },
       "QFS archive <" + name + "> is corrupt (entry data out of range)"},
      {"stored size", [](std::string& b) { Put32(b, 8016 + 12, 2); }, "QFS archive <" + name + "> is corrupt (entry size)"},
  };
  for (const Case& c : cases) {
    std::string bytes = test::HandMadeArchive();
    c.damage(bytes);
    EXPECT_EQ(MountAndRead(dir, bytes, "a/b"), c.message) << c.what;
  }

  // Deciphering with the key garbles an unciphered directory, which shows
  // first in the hash size.
  std::string bytes = test::HandMadeArchive();
  Put32(bytes, 8, 0x80000000u | 8060);
  EXPECT_EQ(MountAndRead(dir, bytes, "a/b").rfind("QFS archive <" + name + "> has invalid hash size (", 0), 0u);
}

TEST(QfsCorrupt, CompressedDataDamageIsFatal) {
  TempDir dir;
  const std::string name = dir / "bad.qfs";
  std::string error;
  std::string good = BuildQfsArchive({{"d/f", test::Compressible(200000, 1), 0}}, {true, false}, error);
  ASSERT_EQ(good[8016], 1);  // compressed
  const uint32_t stored = LoadLE32(reinterpret_cast<const unsigned char*>(good.data()) + 8016 + 12);
  const uint32_t data = LoadLE32(reinterpret_cast<const unsigned char*>(good.data()) + 8016 + 4);

  // Small reads go through the stream's buffer, large ones straight to the
  // caller: both find the damage.
  for (size_t chunk : {size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(testing::Message() << "reads of " << chunk);
    std::string bytes = good;
    bytes[data] = 0x7F;  // not a zlib header
    EXPECT_EQ(MountAndRead(dir, bytes, "d/f", chunk),
              "ZLib error (-3): incorrect header check\nQFS archive <" + name + ">: d/f");

    bytes = good;
    Put32(bytes, 8016 + 8, 300000);  // more than the stream holds
    EXPECT_EQ(MountAndRead(dir, bytes, "d/f", chunk), "QFS archive <" + name + "> is corrupt (data of d/f ends early)");

    bytes = good;
    Put32(bytes, 8016 + 12, stored / 2);  // the stream is cut short
    EXPECT_EQ(MountAndRead(dir, bytes, "d/f", chunk), "QFS archive <" + name + "> is corrupt (data of d/f ends early)");

    bytes = good;
    for (uint32_t i = data + stored / 2; i < data + stored / 2 + 64; ++i) bytes[i] = static_cast<char>(i * 37);
    EXPECT_EQ(MountAndRead(dir, bytes, "d/f", chunk).rfind("ZLib error (-3): ", 0), 0u);
  }
}

}  // namespace
}  // namespace vv

// Bytes as the two colour tables of the post-processing's colour remap
// ("data/global/filters/<name>.tga", added and subtracted): the whole input
// is the first, its second half the second. A table that is no readable
// image is refused; a read one holds colours in 0..1, and the remap built
// from any tables and factors has a word for each of its 256 entries.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzDataFile.h"
#include "render/PostProcess.h"

namespace {

constexpr const char* kAdd = "data/global/filters/add.tga";
constexpr const char* kSub = "data/global/filters/sub.tga";

void RequireColours(const float table[256][4]) {
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c)
      if (!(table[i][c] >= 0.0f && table[i][c] <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // An uncompressed 4 x 1 true-colour image, 32 bits a pixel.
  static const char kSeed[] =
      "\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x01\x00\x20\x08"
      "\x10\x20\x30\xff\x40\x50\x60\x80\x70\x80\x90\x00\xa0\xb0\xc0\x7f";
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("post-color-tables");
  vv::fuzz::WriteSeeds(*argc, *argv, [] { return std::vector<std::string>{std::string(kSeed, sizeof kSeed - 1)}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::WriteDataFile(kAdd, data, size) || !vv::fuzz::WriteDataFile(kSub, data + size / 2, size - size / 2))
    return 0;
  static vv::PostParams params;
  params = vv::PostParams{};
  bool read = false;
  try {
    read = params.LoadColorTables(kAdd, kSub);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  if (read) {
    RequireColours(params.tableA);
    RequireColours(params.tableB);
  }
  // Factors from the input, NaN and infinities among them.
  float f[4] = {1, 1, 1, 1};
  std::memcpy(f, data, std::min(size, sizeof f));
  const float a[4] = {f[0], f[1], 0.5f, 0.0f}, b[4] = {0.25f, f[2], f[3], 1.0f};
  params.SetPostColors(a, b, f[0], f[1], f[2], f[3]);
  uint32_t remap[256];
  params.BuildColorRemap(remap);
  return 0;
}

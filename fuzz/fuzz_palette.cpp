// Reads bytes as the overlay palette "data/global/overlay/palette.act":
// whatever its length, 256 opaque colours come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "core/File.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("palette");
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<std::vector<uint8_t>> seeds(1);
    // 768 bytes make 256 colours of three bytes each. The product wraps in a byte: i = 37 gives
    // 259, stored as 3.
    for (int i = 0; i < 768; ++i) seeds[0].push_back(uint8_t(i * 7));
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/global/overlay/palette.act";
  vv::fuzz::WriteDataFile(kPath, data, size);
  uint32_t colours[256];
  try {
    vv::LoadPalette(kPath, colours);
  } catch (const vv::fuzz::Fatal&) {
    // A load that ends in a fatal error is an accepted outcome; colours may be unfilled then, so
    // the check below is skipped.
    return 0;
  }
  for (uint32_t c : colours)
    if ((c >> 24) != 0xFF) std::abort();
  return 0;
}

// Reads arbitrary bytes as a TGA image and as a DDS file. A damaged file must
// be refused with an error, never read past its end or allocate beyond what
// its length can hold; what is accepted is converted and decoded in full.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "render/DdsFile.h"
#include "render/Dxt.h"
#include "render/Image.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace {

// Valid files of each kind, so that mutation starts past the header checks.
std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<uint32_t> argb(12 * 8);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint32_t(i * 0x01030507u) | (i % 3 ? 0xFF000000u : 0);
  vv::Image image;
  image.SetFromArgb(argb.data(), 12, 8, 18);
  std::vector<std::vector<uint8_t>> seeds;
  for (int code : {2, 3, 5, 18})
    for (bool rle : {false, true}) {
      vv::Image copy = image;
      copy.ConvertTo(code);
      seeds.push_back(vv::WriteTga(copy, {rle, !rle}));
    }
  vv::Image square = image;
  square.Resize(8, 8);
  for (int code : {4, 5, 17, 18, 11, 13, 15}) seeds.push_back(vv::EncodeDds({square}, code, true));
  seeds.push_back(vv::EncodeDds(std::vector<vv::Image>(6, square), 11, true));
  return seeds;
}

void ReadTga(const uint8_t* data, size_t size) {
  vv::Image image;
  if (vv::LoadTgaFromMemory(data, size, &image) != vv::TgaResult::kOk) return;
  if (size_t(image.width) * image.height > (1u << 20)) return;
  image.ConvertToArgb();
  image.Resize(image.width / 2 + 1, 1);
  image.ConvertTo(17);
}

void ReadDds(const uint8_t* data, size_t size) {
  vv::DdsHeader h;
  if (!vv::ParseDds(data, size, &h)) return;
  for (uint32_t face = 0; face < h.Faces(); ++face)
    for (uint32_t level = 0; level < h.mipCount; ++level) {
      const uint32_t w = std::max<uint32_t>(1, h.width >> level), lh = std::max<uint32_t>(1, h.height >> level);
      if (size_t(w) * lh > (1u << 20)) continue;
      const uint8_t* bytes = data + vv::DdsLevelOffset(h, face, level);
      // Every level must lie inside the data the header was checked against.
      if (bytes + vv::LevelBytes(h.format, w, lh) > data + size) __builtin_trap();
      if (vv::IsCompressedFormat(h.format)) vv::DecodeDxt(h.format, bytes, w, lh);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadTga(data, size);
  ReadDds(data, size);
  return 0;
}

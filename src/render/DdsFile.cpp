/*
 * Reads and writes DDS files held in memory. ParseDds checks a file and fills a DdsHeader, and
 * DdsLevelOffset then finds a level in the same bytes; the latter checks nothing, so give it only
 * a header that passed. In the other direction EncodeDds turns images into level data and WriteDds
 * puts the header in front. Both sides take their sizes from the texture format helpers, so a
 * change of layout there moves reader and writer together.
 */
#include "render/DdsFile.h"

#include <algorithm>
#include <cstring>

#include "render/Dxt.h"
#include "render/Image.h"
#include "render/TextureFormat.h"

namespace vv {

namespace {

constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kMaxSide = 32768;

// The top byte is cast before its shift: a byte promotes to int, and 0x80 << 24 does not fit in a
// 32-bit int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
// Stores the lowest byte first. `out` must already hold at + 4 bytes, since nothing is appended.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Returns false so that a failed check can give its reason and leave in one statement. The reason
// is dropped when `error` is null.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

int FormatFromDds(const DdsHeader& h) {
  if (h.pixelFlags & kPixelFourCC) {
    // Relies on consecutive codes for DXT1 to DXT5: "DXT3" matches at i = 3 and gives kFormatDxt1
    // + 2. Another four-character code ends in 0 and is not tried by bit count.
    for (int i = 1; i <= 5; ++i)
      if (h.fourCC == FourCC('D', 'X', 'T', char('0' + i))) return kFormatDxt1 + i - 1;
    return 0;
  }
  const bool alpha = (h.pixelFlags & kPixelAlpha) != 0;
  switch (h.bitCount) {
    case 16:
      // The masks separate the 16-bit formats. With alpha, 0xF000 means four alpha bits and
      // another mask is taken as one bit; without alpha, a red mask of 0xF800 means 5-6-5 and
      // another one 5-5-5.
      if (alpha) return h.alphaMask == 0xF000 ? kFormatA4R4G4B4 : kFormatA1R5G5B5;
      return h.redMask == 0xF800 ? kFormatR5G6B5 : kFormatX1R5G5B5;
    case 24:
      return kFormatR8G8B8;
    case 32:
      return alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    default:
      return 0;
  }
}

bool IsDds(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "DDS ", 4) == 0; }

// Use the header only after a true result: on failure it keeps whatever fields were read before
// the check that failed.
bool ParseDds(const uint8_t* data, size_t size, DdsHeader* h, std::string* error) {
  *h = DdsHeader{};
  if (!IsDds(data, size)) return Fail(error, "not a DDS file");
  if (size < kDdsHeaderBytes) return Fail(error, "DDS header truncated");
  const uint8_t* p = data + 4;
  h->height = U32(p + 8);
  h->width = U32(p + 12);
  // A stored count of 0 still means that the top level is there, so it becomes 1.
  h->mipCount = std::max<uint32_t>(1, U32(p + 24));
  h->pixelFlags = U32(p + 76);
  h->fourCC = U32(p + 80);
  h->bitCount = U32(p + 84);
  h->redMask = U32(p + 88);
  h->greenMask = U32(p + 92);
  h->blueMask = U32(p + 96);
  h->alphaMask = U32(p + 100);
  h->caps = U32(p + 104);
  h->caps2 = U32(p + 108);
  h->format = FormatFromDds(*h);
  if (h->format == 0) return Fail(error, "DDS pixel format not supported");
  if (h->width == 0 || h->height == 0 || h->width > kMaxSide || h->height > kMaxSide)
    return Fail(error, "DDS size out of range");
  if (h->IsCube() && h->width != h->height) return Fail(error, "DDS cube map faces are not square");
  if (h->mipCount > FullChainLevels(h->width, h->height)) return Fail(error, "DDS level count too large");
  // Sides and level count are checked by now, which bounds this product. The size is known to be
  // at least kDdsHeaderBytes, so the subtraction in the test cannot wrap.
  const size_t need = size_t(h->Faces()) * ChainBytes(h->format, h->width, h->height, h->mipCount);
  if (size - kDdsHeaderBytes < need) return Fail(error, "DDS data truncated");
  return true;
}

size_t DdsLevelOffset(const DdsHeader& h, uint32_t face, uint32_t level) {
  const size_t chain = ChainBytes(h.format, h.width, h.height, h.mipCount);
  // The chain of the first `level` levels is what lies before the wanted one. For 8 x 8 pixels of
  // 4 bytes with 4 levels, a chain is 256 + 64 + 16 + 4 = 340 bytes, so face 1, level 1 starts at
  // 128 + 340 + 256 = 724.
  return kDdsHeaderBytes + face * chain + ChainBytes(h.format, h.width, h.height, level);
}

std::vector<uint8_t> WriteDds(int format, uint32_t width, uint32_t height, uint32_t mipCount, bool cube,
                              const std::vector<uint8_t>& levels) {
  std::vector<uint8_t> out(kDdsHeaderBytes, 0);
  std::memcpy(out.data(), "DDS ", 4);
  // Offsets count from the end of the magic, so h + n here is the field that ParseDds reads at p +
  // n.
  const size_t h = 4;
  const bool compressed = IsCompressedFormat(format);
  // Flags: caps, height, width, pixel format, mip count, linear size or pitch.
  Put32(out, h + 0, 124);
  Put32(out, h + 4, 0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? 0x20000 : 0) | (compressed ? 0x80000 : 0x8));
  Put32(out, h + 8, height);
  Put32(out, h + 12, width);
  Put32(out, h + 16, uint32_t(compressed ? LevelBytes(format, width, height) : LevelRowBytes(format, width)));
  Put32(out, h + 24, mipCount);
  Put32(out, h + 72, 32);
  if (compressed) {
    Put32(out, h + 76, kPixelFourCC);
    Put32(out, h + 80, FourCC('D', 'X', 'T', char('1' + format - kFormatDxt1)));
  } else {
    uint32_t bits = 8 * TextureBytesPerPixel(format), r = 0, g = 0, b = 0, a = 0;
    switch (format) {
      case kFormatX1R5G5B5: r = 0x7C00; g = 0x3E0; b = 0x1F; break;
      case kFormatA1R5G5B5: r = 0x7C00; g = 0x3E0; b = 0x1F; a = 0x8000; break;
      case kFormatR5G6B5: r = 0xF800; g = 0x7E0; b = 0x1F; break;
      case kFormatA4R4G4B4: r = 0xF00; g = 0xF0; b = 0xF; a = 0xF000; break;
      // Adds only the alpha mask and shares the colour masks below, which also serve the 24-bit
      // and X8 formats.
      case kFormatA8R8G8B8: a = 0xFF000000u; [[fallthrough]];
      default: r = 0xFF0000; g = 0xFF00; b = 0xFF;
    }
    Put32(out, h + 76, kPixelRgb | (a ? kPixelAlpha : 0));
    Put32(out, h + 84, bits);
    Put32(out, h + 88, r);
    Put32(out, h + 92, g);
    Put32(out, h + 96, b);
    Put32(out, h + 100, a);
  }
  // Caps: texture, plus complex and mip map for chains and cube maps.
  Put32(out, h + 104, 0x1000 | (mipCount > 1 || cube ? 0x8 : 0) | (mipCount > 1 ? 0x400000 : 0));
  // 0xFC00 sets the six face bits, 0x400 to 0x8000, so the file declares every face present.
  Put32(out, h + 108, cube ? (kDdsCubeMap | 0xFC00) : 0);
  out.insert(out.end(), levels.begin(), levels.end());
  return out;
}

std::vector<uint8_t> EncodeDds(const std::vector<Image>& faces, int format, bool mipChain) {
  if (faces.empty() || (faces.size() != 1 && faces.size() != 6)) return {};
  const uint32_t width = faces[0].width, height = faces[0].height;
  const bool cube = faces.size() == 6;
  if (width == 0 || height == 0 || (cube && width != height)) return {};
  // Only what FormatFromDds reads back.
  switch (format) {
    case 3: case 4: case 5: case 6: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
      break;
    default:
      return {};
  }
  const uint32_t levels = mipChain ? FullChainLevels(width, height) : 1;
  std::vector<uint8_t> data;
  for (const Image& face : faces) {
    if (face.width != width || face.height != height) return {};
    for (uint32_t l = 0; l < levels; ++l) {
      const uint32_t w = std::max<uint32_t>(1, width >> l), h = std::max<uint32_t>(1, height >> l);
      // Each level starts from a fresh copy of the full face, not from the level before, so
      // rounding does not build up. A 16 x 4 face gives 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
      Image level = face;
      level.Resize(w, h, kFormatA8R8G8B8);
      if (IsCompressedFormat(format)) {
        std::vector<uint32_t> argb = level.ConvertToArgb();
        std::vector<uint8_t> blocks = EncodeDxt(format, argb.data(), w, h);
        data.insert(data.end(), blocks.begin(), blocks.end());
        continue;
      }
      // Image codes share the texture codes' layouts; DDS rows are padded
      // to 4 bytes.
      level.ConvertTo(format == kFormatX8R8G8B8 ? kFormatA8R8G8B8 : format);
      const size_t row = LevelRowBytes(format, w);
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = &level.pixels[size_t(y) * level.pitch];
        data.insert(data.end(), src, src + level.pitch);
        // Zeros fill the row up to its padded size: three 24-bit pixels are 9 bytes, so 3 zeros
        // bring the row to 12.
        data.insert(data.end(), row - level.pitch, 0);
      }
    }
  }
  return WriteDds(format, width, height, levels, cube, data);
}

}  // namespace vv

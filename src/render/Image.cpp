/*
 * Stores pixels in several packed layouts and converts, resamples and copies them. Conversions
 * pass through 32-bit ARGB words: ConvertToArgb unpacks the current layout and SetFromArgb packs
 * the words into another, rewriting size, pitch and pixels together. Resize blends such words and
 * then packs the result the same way. CopyRect alone moves raw bytes, which is why it needs equal
 * codes on both sides.
 */
#include "render/Image.h"

#include <algorithm>
#include <cmath>

#include "render/TextureFormat.h"

namespace vv {

int ImageBytesPerPixel(int code) {
  switch (code) {
    case 3: case 4: case 7: case 8: case 16: case 17:
      return 2;
    case 5:
      return 3;
    case 6: case 9: case 10: case 18:
      return 4;
    default:
      return 1;
  }
}

void Image::Create(uint32_t w, uint32_t h, int code) {
  Free();
  // Recorded before the size test, so that an empty image still knows its code.
  format = code;
  int bpp = ImageBytesPerPixel(code);
  if (w == 0 || h == 0) return;
  width = w;
  height = h;
  bytesPerPixel = bpp;
  bitsPerPixel = 8 * bpp;
  pitch = w * bpp;
  pixels.assign(size_t(pitch) * h, 0);
}

void Image::Free() {
  width = height = pitch = bitsPerPixel = bytesPerPixel = 0;
  pixels.clear();
  pixels.shrink_to_fit();
  palette.clear();
}

namespace {

// Repeats the top bits in the low ones, so the full range is reached: 31 gives 255, 16 gives 132
// and 0 stays 0. Expand6 does the same for six bits.
uint32_t Expand5(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t Expand6(uint32_t c) { return (c << 2) | (c >> 4); }

uint32_t ReadArgb(const Image& image, const uint8_t* p) {
  switch (image.format) {
    case 2: {
      // The palette counts only when all 256 entries of three bytes are present; this also keeps
      // any index within it.
      if (image.palette.size() < 768) return 0xFF000000u | (uint32_t(p[0]) * 0x010101u);
      const uint8_t* e = &image.palette[size_t(p[0]) * 3];
      return 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    case 3: {
      uint32_t v = p[0] | p[1] << 8;
      return 0xFF000000u | Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
    }
    case 4: {
      uint32_t v = p[0] | p[1] << 8;
      return 0xFF000000u | Expand5((v >> 11) & 31) << 16 | Expand6((v >> 5) & 63) << 8 | Expand5(v & 31);
    }
    case 5:
      return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case 6:
      // The fourth byte is ignored, so code 6 reads as opaque; code 18 is the one that returns it
      // as alpha.
      return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case 16: {
      uint32_t v = p[0] | p[1] << 8;
      uint32_t a = (v & 0x8000) ? 0xFF000000u : 0;
      return a | Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
    }
    case 17: {
      uint32_t v = p[0] | p[1] << 8;
      // Multiplying by 17 repeats a four-bit value in both halves of the byte: 10 becomes 170
      // (0xAA) and 15 becomes 255.
      return ((v >> 12) & 15) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
    }
    case 19:
      return uint32_t(p[0]) << 24;
    default:  // 18 and the other 32-bit codes: the word as it is
      if (image.bytesPerPixel == 4) return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
      return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
  }
}

}  // namespace

std::vector<uint32_t> Image::ConvertToArgb() const {
  std::vector<uint32_t> out(size_t(width) * height);
  if (pixels.empty()) return out;
  // Mask pixels are bits with the leftmost in the top bit, so no byte step per pixel applies.
  // Pixel 10 of a row is byte 1, mask 0x20. A set bit reads as opaque black, a clear one as fully
  // transparent.
  if (format == kFormatBitmask) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        out[size_t(y) * width + x] = (pixels[size_t(y) * pitch + x / 8] & (0x80 >> (x % 8))) ? 0xFF000000u : 0;
    return out;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &pixels[size_t(y) * pitch];
    for (uint32_t x = 0; x < width; ++x) out[size_t(y) * width + x] = ReadArgb(*this, row + size_t(x) * bytesPerPixel);
  }
  return out;
}

// The words must not lie in this image's own pixels, which are cleared before the first word is
// read. Colour channels are cut to their top bits, not rounded. Any code outside the list is
// stored as code 6.
void Image::SetFromArgb(const uint32_t* argb, uint32_t w, uint32_t h, int code) {
  palette.clear();
  switch (code) {
    case 2: case 3: case 4: case 5: case 16: case 17: case 18: case 19: case kFormatBitmask:
      break;
    default:
      code = 6;
  }
  format = code;
  width = w;
  height = h;
  bitsPerPixel = code == kFormatBitmask ? 1 : 8 * ImageBytesPerPixel(code);
  bytesPerPixel = code == kFormatBitmask ? 0 : ImageBytesPerPixel(code);
  // Rounds up to whole bytes, which matters for masks: a row of 10 one-bit pixels takes 2 bytes.
  pitch = (bitsPerPixel * w + 7) / 8;
  pixels.assign(size_t(pitch) * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = pixels.data() + size_t(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t c = argb[size_t(y) * w + x];
      uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      uint8_t* p = row + size_t(x) * bytesPerPixel;
      uint32_t v = 0;
      switch (code) {
        // Green alone becomes the index; the grey ramp set after the loop makes index n read back
        // as grey n.
        case 2: p[0] = uint8_t(g); break;
        case 3: v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
        case 4: v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
        case 5: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); break;
        case 16: v = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
        case 17: v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; break;
        case 19: p[0] = uint8_t(a); break;
        case kFormatBitmask:
          // The row was zeroed above, so only set bits need writing. Alpha of 128 or more sets the
          // bit.
          if (a & 0x80) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        default:
          p[0] = uint8_t(c); p[1] = uint8_t(c >> 8); p[2] = uint8_t(c >> 16); p[3] = uint8_t(c >> 24);
      }
      if (code == 3 || code == 4 || code == 16 || code == 17) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
      }
    }
  }
  if (code == 2) {
    palette.resize(768);
    for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8_t(i);
  }
}

void Image::ConvertTo(int code) {
  if (code == format) return;
  // A separate copy, because SetFromArgb overwrites the pixels it would otherwise be reading.
  std::vector<uint32_t> argb = ConvertToArgb();
  SetFromArgb(argb.data(), width, height, code);
}

void Image::Resize(uint32_t w, uint32_t h, int code) {
  if (w == width && h == height) {
    if (code != -1) ConvertTo(code);
    return;
  }
  if (code == -1) code = format;
  if (w == 0 || h == 0 || width == 0 || height == 0) {
    Create(w, h, code);
    return;
  }
  std::vector<uint32_t> src;
  // Four-byte pixels are taken as raw words, so the top byte of a code 6 image is resampled too
  // instead of being replaced by 255 as ConvertToArgb would do.
  if (bytesPerPixel == 4) {
    src.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &pixels[size_t(y) * pitch + size_t(x) * 4];
        src[size_t(y) * width + x] = uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
      }
  } else {
    src = ConvertToArgb();
  }
  const uint32_t sw = width, sh = height;
  std::vector<uint32_t> out(size_t(w) * h);
  std::vector<uint32_t> col0(w), col1(w);
  std::vector<float> colW(w);
  // Source columns are found once for all rows, in 16.16 fixed point. Going from 4 columns to 7,
  // target 1 gives 10922 * 3 = 32766: column 0 with weight just under 0.5. Target 6 gives exactly
  // 3 * 65536, so the last target column falls on the last source column.
  for (uint32_t j = 0; j < w; ++j) {
    // A target side of 1 would divide by zero: it takes the first column.
    uint64_t k = w > 1 ? (uint64_t(j) * 65536 / (w - 1)) * (sw - 1) : 0;
    uint32_t c = uint32_t(k >> 16);
    col0[j] = c;
    // The last column pairs with itself, as there is no neighbour to its right to read.
    col1[j] = c < sw - 1 ? c + 1 : c;
    colW[j] = float(k & 0xFFFF) / 65536.0f;
  }
  for (uint32_t i = 0; i < h; ++i) {
    uint64_t e = h > 1 ? uint64_t(sh - 1) * (uint64_t(i) * 65536 / (h - 1)) : 0;
    uint32_t r0 = uint32_t(e >> 16);
    uint32_t r1 = r0 < sh - 1 ? r0 + 1 : r0;
    float f = float(e & 0xFFFF) / 65536.0f;
    for (uint32_t j = 0; j < w; ++j) {
      float g = colW[j];
      uint32_t p00 = src[size_t(r0) * sw + col0[j]], p01 = src[size_t(r0) * sw + col1[j]];
      uint32_t p10 = src[size_t(r1) * sw + col0[j]], p11 = src[size_t(r1) * sw + col1[j]];
      uint32_t result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        float v = (1 - g) * (1 - f) * float((p00 >> shift) & 255) + g * (1 - f) * float((p01 >> shift) & 255) +
                  (1 - g) * f * float((p10 >> shift) & 255) + g * f * float((p11 >> shift) & 255);
        // Half up: an exact sample keeps its value.
        long n = long(std::floor(v + 0.5f));
        n = std::clamp(n, 0L, 255L);
        result |= uint32_t(n) << shift;
      }
      out[size_t(i) * w + j] = result;
    }
  }
  // Code 18 keeps all four channels of the blended words; ConvertTo then packs them from there,
  // and does nothing if 18 was asked for.
  SetFromArgb(out.data(), w, h, 18);
  ConvertTo(code);
}

void Image::CopyRect(const Image& source, uint32_t rows, Image& target, uint32_t tx, uint32_t ty, uint32_t sx,
                     uint32_t sy, uint32_t w) {
  // A mask packed by SetFromArgb has 0 bytes per pixel and cannot be addressed by byte, so it is
  // not copied. Palettes are left alone: indices move unchanged.
  if (source.format != target.format || source.bytesPerPixel == 0) return;
  // Must come before the clipping, whose unsigned subtractions would wrap for a start outside the
  // image. With a source 64 wide and sx 40, a width of 50 is cut to 24.
  if (sx >= source.width || sy >= source.height || tx >= target.width || ty >= target.height) return;
  w = std::min({w, source.width - sx, target.width - tx});
  rows = std::min({rows, source.height - sy, target.height - ty});
  const size_t bpp = source.bytesPerPixel;
  for (uint32_t r = 0; r < rows; ++r)
    std::copy_n(&source.pixels[size_t(sy + r) * source.pitch + sx * bpp], w * bpp,
                &target.pixels[size_t(ty + r) * target.pitch + tx * bpp]);
}

}  // namespace vv

/*
 * Converts between ARGB words and 4 x 4 compressed blocks, in both directions. Whole levels are
 * walked block by block, row after row; each block holds a colour part, preceded by eight bytes of
 * alpha in every format but DXT1. Encoder and decoder build the colour palette with the same
 * function, so the indices the encoder picks are measured against the colours the decoder will
 * produce.
 */
#include "render/Dxt.h"

#include <algorithm>
#include <cstring>

#include "render/TextureFormat.h"

namespace vv {

namespace {

uint32_t Rgb565ToArgb(uint32_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  // The top bits are repeated in the low ones so that the full range is reached: 0 stays 0, 31
  // becomes 255, and a 5-bit 16 becomes 128 + 4 = 132.
  return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Weighted mean of each colour byte, rounded down. The alpha byte is left 0, so callers must set
// it: 255 and 0 with weights 2 and 1 over 3 give 170.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= ((((a >> s) & 255) * wa + ((b >> s) & 255) * wb) / div) << s;
  return out;
}

// The four colours of a block's endpoints; DXT1 alone has the three-colour
// mode with a transparent fourth entry.
void ColourPalette(const uint8_t* p, bool dxt1, uint32_t pal[4]) {
  uint32_t c0 = p[0] | p[1] << 8, c1 = p[2] | p[3] << 8;
  pal[0] = Rgb565ToArgb(c0);
  pal[1] = Rgb565ToArgb(c1);
  // The order of the packed endpoints is the mode switch, which is why the encoder has to arrange
  // them. Outside DXT1 the order has no meaning and four colours are used regardless.
  if (c0 > c1 || !dxt1) {
    pal[2] = 0xFF000000u | Mix(pal[0], pal[1], 2, 1, 3);
    pal[3] = 0xFF000000u | Mix(pal[0], pal[1], 1, 2, 3);
  } else {
    pal[2] = 0xFF000000u | Mix(pal[0], pal[1], 1, 1, 2);
    pal[3] = 0;
  }
}

// The colour part shared by every format.
void DecodeColour(const uint8_t* p, bool dxt1, uint32_t out[16]) {
  uint32_t pal[4];
  ColourPalette(p, dxt1, pal);
  // Two bits per pixel, the first pixel in the lowest bits of the first byte.
  uint32_t bits = p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24;
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

uint32_t ArgbTo565(uint32_t c) {
  return (((c >> 16) & 255) >> 3) << 11 | (((c >> 8) & 255) >> 2) << 5 | ((c & 255) >> 3);
}

// Squared distance over red, green and blue; alpha is ignored. The largest result is 3 x 255 x 255
// = 195075, far below the 1 << 30 used as the starting best.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    int x = int((a >> s) & 255) - int((b >> s) & 255);
    d += x * x;
  }
  return d;
}

// Endpoints: the two opaque pixels farthest apart; indices by the nearest
// palette entry. Plain but exact for blocks of up to two colours, which is
// what test data needs.
void EncodeColour(const uint32_t px[16], bool dxt1, uint8_t* out) {
  bool anyTransparent = false;
  int first = -1, second = -1, widest = -1;
  for (int i = 0; i < 16; ++i) {
    if (dxt1 && (px[i] >> 24) < 128) {
      anyTransparent = true;
      continue;
    }
    // Both endpoints start at the first opaque pixel, so a block with just one still has a valid
    // pair.
    if (first < 0) first = second = i;
    // A pixel like the one before it is no farther from any other, so no
    // pair of it can beat the widest found: runs of one colour (flat
    // backgrounds) cost nothing.
    if (widest >= 0 && px[i] == px[i - 1]) continue;
    for (int j = 0; j < i; ++j) {
      if (dxt1 && (px[j] >> 24) < 128) continue;
      int d = Distance(px[i], px[j]);
      if (d > widest) widest = d, first = i, second = j;
    }
  }
  // With no opaque pixel both endpoints become black; the block stays in three-colour mode and its
  // pixels all take index 3.
  const uint32_t hi = first >= 0 ? px[first] : 0, lo = second >= 0 ? px[second] : 0;
  uint32_t c0 = ArgbTo565(hi), c1 = ArgbTo565(lo);
  const bool threeColour = dxt1 && anyTransparent;
  // Three-colour mode needs c0 <= c1 and four-colour mode c0 > c1. Swapping is harmless because
  // the indices are chosen only afterwards.
  if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  if (!threeColour && c0 == c1) {
    // Equal endpoints would switch DXT1 into its three-colour mode.
    if (c1 > 0) --c1; else ++c0;
  }
  out[0] = uint8_t(c0);
  out[1] = uint8_t(c0 >> 8);
  out[2] = uint8_t(c1);
  out[3] = uint8_t(c1 >> 8);
  uint32_t pal[4];
  // Built from the bytes just written, not from the source pixels, so the loss of the 565 packing
  // is already in the colours compared below.
  ColourPalette(out, dxt1, pal);
  uint32_t bits = 0;
  uint32_t index = 0;
  for (int i = 0; i < 16; ++i) {
    // `index` still holds the previous pixel's choice, so an equal neighbour repeats it without a
    // new search.
    if (i > 0 && px[i] == px[i - 1]) {
      bits |= index << (2 * i);
      continue;
    }
    index = 0;
    if (threeColour && (px[i] >> 24) < 128) {
      index = 3;
    } else {
      int best = 1 << 30;
      for (uint32_t k = 0; k < (threeColour ? 3u : 4u); ++k) {
        // Only a strictly smaller distance replaces the choice, so ties go to the lower index. In
        // three-colour mode entry 3 is not tried, as an opaque pixel would turn transparent.
        int d = Distance(px[i], pal[k]);
        if (d < best) best = d, index = k;
      }
    }
    bits |= index << (2 * i);
  }
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(bits >> (8 * i));
}

}  // namespace

// The colour is decoded first with opaque alpha, then the alpha byte is replaced from the first
// eight bytes of the block. Codes other than DXT1, DXT2 and DXT3 take the interpolated alpha path.
void DecodeDxtBlock(int code, const uint8_t* block, uint32_t out[16]) {
  if (code == kFormatDxt1) {
    DecodeColour(block, true, out);
    return;
  }
  DecodeColour(block + 8, false, out);
  if (code == kFormatDxt2 || code == kFormatDxt3) {
    for (int i = 0; i < 16; ++i) {
      // Four bits per pixel, the even pixel in the low half of the byte. Multiplying by 17 spreads
      // 0..15 over 0..255: 8 becomes 136.
      uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
      out[i] = (out[i] & 0xFFFFFF) | (a * 17) << 24;
    }
    return;
  }
  uint32_t a0 = block[0], a1 = block[1];
  uint32_t alpha[8] = {a0, a1};
  // With a0 > a1 six values lie between the ends: 255 and 0 give 218 for index 2. Otherwise there
  // are four, and indices 6 and 7 stand for fully transparent and fully opaque.
  if (a0 > a1) {
    for (int k = 1; k < 7; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  } else {
    for (int k = 1; k < 5; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  // The sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are joined
  // before any is read.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFF) | alpha[(bits >> (3 * i)) & 7] << 24;
}

std::vector<uint32_t> DecodeDxt(int code, const uint8_t* data, uint32_t width, uint32_t height) {
  std::vector<uint32_t> out(size_t(width) * height);
  const size_t blockBytes = DxtBlockBytes(code);
  // Sizes round up to whole blocks: a width of 5 takes two blocks per row. `data` must hold bw x
  // bh blocks, as no length is checked.
  const uint32_t bw = std::max<uint32_t>(1, (width + 3) / 4), bh = std::max<uint32_t>(1, (height + 3) / 4);
  uint32_t px[16];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      DecodeDxtBlock(code, data + (size_t(by) * bw + bx) * blockBytes, px);
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t tx = bx * 4 + x, ty = by * 4 + y;
          // Pixels of an edge block that lie outside the level are dropped.
          if (tx < width && ty < height) out[size_t(ty) * width + tx] = px[y * 4 + x];
        }
    }
  return out;
}

// Width and height must be at least 1, since the edge clamp below subtracts 1 from these unsigned
// values.
std::vector<uint8_t> EncodeDxt(int code, const uint32_t* argb, uint32_t width, uint32_t height) {
  const size_t blockBytes = DxtBlockBytes(code);
  const uint32_t bw = std::max<uint32_t>(1, (width + 3) / 4), bh = std::max<uint32_t>(1, (height + 3) / 4);
  std::vector<uint8_t> out(size_t(bw) * bh * blockBytes);
  uint32_t px[16];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      // Pixels past the edge repeat the last row and column.
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t tx = std::min(bx * 4 + x, width - 1), ty = std::min(by * 4 + y, height - 1);
          px[y * 4 + x] = argb[size_t(ty) * width + tx];
        }
      uint8_t* block = &out[(size_t(by) * bw + bx) * blockBytes];
      if (code == kFormatDxt1) {
        EncodeColour(px, true, block);
        continue;
      }
      EncodeColour(px, false, block + 8);
      if (code == kFormatDxt2 || code == kFormatDxt3) {
        // The output vector starts zeroed, so both halves of a byte can be merged in. The low four
        // bits of alpha are lost: 200 is stored as 12 and decodes to 204.
        for (int i = 0; i < 16; ++i) block[i / 2] |= uint8_t(((px[i] >> 24) >> 4) << (4 * (i & 1)));
        continue;
      }
      uint32_t amin = 255, amax = 0;
      for (int i = 0; i < 16; ++i) {
        amin = std::min(amin, px[i] >> 24);
        amax = std::max(amax, px[i] >> 24);
      }
      // Eight-entry mode (a0 > a1); with equal values every index is 0.
      uint32_t a0 = amax, a1 = amin;
      block[0] = uint8_t(a0);
      block[1] = uint8_t(a1);
      uint32_t alpha[8] = {a0, a1};
      for (int k = 1; k < 7; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1) / 7;
      uint64_t bits = 0;
      for (int i = 0; i < 16; ++i) {
        uint32_t a = px[i] >> 24, index = 0;
        int best = 1 << 30;
        // With ends 255 and 0 an alpha of 200 is 18 away from both 218 (index 2) and 182 (index
        // 3); the lower index wins.
        for (uint32_t k = 0; k < (a0 > a1 ? 8u : 1u); ++k) {
          int d = std::abs(int(a) - int(alpha[k]));
          if (d < best) best = d, index = k;
        }
        bits |= uint64_t(index) << (3 * i);
      }
      for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
    }
  return out;
}

}  // namespace vv

/*
 * Pins down two choices made for a texture, its size and its pixel format. AdjustTextureSize runs
 * over a table in which device limits, a quality level, a mode and flag bits act on a width and
 * height passed by pointer. ChooseTextureFormat is asked for one format after another against a
 * support table indexed by format code, and answers 0 when no format fits.
 */
#include <gtest/gtest.h>

#include "render/TextureChoice.h"

namespace vv {
namespace {

// The limits move different sides: square only raises the short one (64 x 16 becomes 64 x 64),
// while an aspect limit of 2 cuts the long one to 2 * 16 = 32.
TEST(TextureChoice, AdjustTextureSize) {
  TextureCaps open;
  TextureCaps pow2;
  pow2.pow2 = true;
  TextureCaps square;
  square.squareOnly = true;
  TextureCaps aspect;
  aspect.maxAspect = 2;
  TextureCaps small;
  small.maxWidth = small.maxHeight = 256;
  struct Case {
    const char* what;
    // Held by reference, so the caps objects above must outlive the table.
    const TextureCaps& caps;
    int quality, width, height, mode;
    uint32_t flags;
    int outWidth, outHeight;
  } cases[] = {
      {"quality 4, device needs powers of two: round up", pow2, 4, 300, 200, 0, 0, 512, 256},
      {"... or down with mode bit 0x1", pow2, 4, 300, 200, 1, 0, 256, 128},
      {"mode 2 asks for powers of two on any device", open, 4, 300, 200, 2, 0, 512, 256},
      {"0x800 keeps a size the device allows", open, 4, 300, 200, 2, 0x800, 300, 200},
      {"no power of two asked", open, 4, 300, 200, 0, 0, 300, 200},
      {"quality 2, mode 0 halves sides of 1024 or more", open, 2, 2048, 512, 0, 0, 1024, 512},
      {"quality 0 halves", open, 0, 1024, 1024, 0, 0, 512, 512},
      {"quality 0, reduce more: a quarter", open, 0, 1024, 1024, 0, 1, 256, 256},
      {"quality 0, never reduce: capped at 512", open, 0, 1024, 256, 0, 2, 512, 256},
      {"quality 1, reduce more halves", open, 1, 256, 128, 0, 1, 128, 64},
      {"quality 3 leaves mode 0 alone", open, 3, 800, 600, 0, 0, 800, 600},
      {"quality 3 caps at 1024", open, 3, 2048, 64, 0, 2, 1024, 64},
      {"device limit", small, 4, 1024, 64, 0, 0, 256, 64},
      {"square only", square, 4, 64, 16, 0, 0, 64, 64},
      {"aspect limit", aspect, 4, 256, 16, 0, 0, 32, 16},
      {"a side never drops to 0", open, 0, 1, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The call overwrites both sides in place, so it gets copies and the const row stays intact.
    int w = c.width, h = c.height;
    AdjustTextureSize(c.caps, c.quality, &w, &h, c.mode, c.flags);
    EXPECT_EQ(w, c.outWidth) << c.what;
    EXPECT_EQ(h, c.outHeight) << c.what;
  }
}

TEST(TextureChoice, ChooseTextureFormat) {
  uint8_t support[20] = {};
  support[13] = kSupportTexture;
  support[18] = kSupportTexture | kSupportRenderTexture;
  support[4] = kSupportTexture | kSupportCube;
  // 18 is supported too, but without 0x8 the request steps down to 13.
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 0, 0), 13);
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 0, 0x8), 18);
  // 0x28 is 0x8 plus 0x20, and the added bit cancels the wide format that 0x8 alone gave.
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 0, 0x28), 13);
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 0, 0x10), 4);  // no 32 bits without "wide"
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 1, 0), 0);     // render target: only "wide" 18
  EXPECT_EQ(ChooseTextureFormat(support, 18, 2, 1, 0x8), 18);
  EXPECT_EQ(ChooseTextureFormat(support, 6, 4, 0, 0), 4);      // cube: only 4 has the bit
  EXPECT_EQ(ChooseTextureFormat(support, 19, 2, 0, 0x10), 0);
  EXPECT_EQ(ChooseTextureFormat(support, 7, 2, 0, 0), 0);      // not a requestable code
  EXPECT_EQ(ChooseTextureFormat(support, 6, 3, 0, 0), 0);      // no volume support
  EXPECT_EQ(ChooseTextureFormat(support, 12, 2, 0, 0), 13);    // DXT2 falls back like DXT3
  support[14] = kSupportTexture;
  // With entry 14 supported the exact match wins, although 13 is still on offer.
  EXPECT_EQ(ChooseTextureFormat(support, 14, 2, 0, 0), 14);
}

}  // namespace
}  // namespace vv

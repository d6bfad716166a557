#pragma once

// How a requested texture becomes a device texture: its size under the
// device's limits and the quality setting, and its format among those the
// device supports.

#include <cstdint>

namespace vv {

// Texture creation flags.
enum : uint32_t {
  kTexReduceMask = 0x3,       // 0 normal, 1 reduce more, 2 never reduce
  kTexReduceMore = 1,
  kTexReduceNever = 2,
  kTexSingleLevel = 0x4,      // one level, no forced power of two
  kTexWide = 0x8,             // 32-bit formats allowed
  kTexNoCompression = 0x10,
  kTexCompressionAnyway = 0x20,
  kTexKeepNonPow2 = 0x800,
};

// Modes of AdjustTextureSize.
enum : int {
  kSizeRoundDown = 0x1,
  kSizePow2 = 0x2,
};

// Support bits of the format table, per format code.
enum : uint8_t {
  kSupportTexture = 0x2,
  kSupportVolume = 0x4,
  kSupportCube = 0x8,
  kSupportRenderSurface = 0x10,
  kSupportRenderTexture = 0x20,
  kSupportRenderCube = 0x80,
};

struct TextureCaps {
  bool pow2 = false;              // sides must be powers of two
  bool pow2Conditional = false;   // ... except under conditions
  bool squareOnly = false;
  int maxWidth = 8192;
  int maxHeight = 8192;
  int maxAspect = 0;              // 0: no limit
  bool dynamicTextures = true;
};

// Largest sides the quality level (0 to 4) allows: 512 for 0 and 1, 1024
// for 2 and 3, else the device's own limits.
void QualityLimits(int quality, const TextureCaps& caps, int* maxWidth, int* maxHeight);

void AdjustTextureSize(const TextureCaps& caps, int quality, int* width, int* height, int mode, uint32_t flags);

// `support` holds one byte per format code (index 0 unused). Returns the
// first supported code of the request's order, or 0.
int ChooseTextureFormat(const uint8_t support[20], int code, int kind, int renderTarget, uint32_t flags);

}  // namespace vv

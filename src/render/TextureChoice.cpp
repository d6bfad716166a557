/*
 * Fits a texture's size and format to what the device supports and the quality setting allows.
 * AdjustTextureSize rounds, squares, reduces, limits and finally corrects the aspect of a size,
 * taking its upper bounds from QualityLimits. ChooseTextureFormat works separately, walking a
 * preference list for the wanted format code until the device supports one.
 */
#include "render/TextureChoice.h"

#include <algorithm>
#include <initializer_list>

namespace vv {

namespace {

// 300 gives 256; anything below 2 gives 1.
int RoundDownPow2(int v) {
  int p = 1;
  while (p * 2 <= v) p *= 2;
  return p;
}

int RoundUpPow2(int v) {
  // 300 gives 512. The bound on p stops the doubling before it overflows an int.
  int p = 1;
  while (p < v && p < (1 << 30)) p *= 2;
  return p;
}

}  // namespace

// Qualities outside 0 to 3 get the device's own maximum.
void QualityLimits(int quality, const TextureCaps& caps, int* maxWidth, int* maxHeight) {
  int limit = 0;
  if (quality == 0 || quality == 1) limit = 512;
  else if (quality == 2 || quality == 3) limit = 1024;
  *maxWidth = limit ? std::min(limit, caps.maxWidth) : caps.maxWidth;
  *maxHeight = limit ? std::min(limit, caps.maxHeight) : caps.maxHeight;
}

void AdjustTextureSize(const TextureCaps& caps, int quality, int* width, int* height, int mode, uint32_t flags) {
  int w = std::max(1, *width), h = std::max(1, *height);
  // kTexKeepNonPow2 prevents rounding, even when the mode asks for it, unless the device demands
  // powers of two unconditionally.
  if ((!(flags & kTexKeepNonPow2) || (caps.pow2 && !caps.pow2Conditional)) && (caps.pow2 || (mode & kSizePow2))) {
    if (mode & kSizeRoundDown) {
      w = RoundDownPow2(w);
      h = RoundDownPow2(h);
    } else {
      w = RoundUpPow2(w);
      h = RoundUpPow2(h);
    }
  }
  if (caps.squareOnly) w = h = std::max(w, h);
  if ((flags & kTexReduceMask) != kTexReduceNever) {
    const bool more = (flags & kTexReduceMask) == kTexReduceMore;
    switch (quality) {
      case 0:
        w /= more ? 4 : 2;
        h /= more ? 4 : 2;
        break;
      case 1:
      case 2:
        if (more) {
          w /= 2;
          h /= 2;
        } else {
          // Each side is tested alone, so proportions can change: at quality 1, 2048 x 512 becomes
          // 1024 x 512 here and 512 x 512 after the limit, given a device that allows 512.
          if (w >= 1024) w /= 2;
          if (h >= 1024) h /= 2;
        }
        break;
      case 3:
        if (more) {
          w /= 2;
          h /= 2;
        }
        break;
      default:
        break;
    }
    // Dividing a side of 1 gives 0, so it is raised back to 1.
    w = std::max(1, w);
    h = std::max(1, h);
  }
  int maxW, maxH;
  QualityLimits(quality, caps, &maxW, &maxH);
  w = std::min(w, maxW);
  h = std::min(h, maxH);
  // Runs last and only shrinks the longer side, so the limits above still hold: with a maximum
  // aspect of 8, 1024 x 64 becomes 512 x 64.
  if (caps.maxAspect > 0) {
    if (w > caps.maxAspect * h) w = caps.maxAspect * h;
    if (h > caps.maxAspect * w) h = caps.maxAspect * w;
  }
  *width = w;
  *height = h;
}

int ChooseTextureFormat(const uint8_t support[20], int code, int kind, int renderTarget, uint32_t flags) {
  if (kind < 1 || kind > 4) return 0;
  // Each support byte has the four kinds in its low bits and the same kinds as render targets in
  // its high bits: kind 3 tests 4, or 64 for a render target.
  const uint8_t bit = uint8_t(1u << ((kind - 1) + (renderTarget ? 4 : 0)));
  // Either flag on its own turns compressed choices off, and kTexCompressionAnyway turns them back
  // on. Codes 11 to 15 do not consult this.
  const bool compress = !((flags & (kTexWide | kTexNoCompression)) && !(flags & kTexCompressionAnyway));
  const bool wide = (flags & kTexWide) != 0;
  int found = 0;
  auto tryCodes = [&](std::initializer_list<int> codes, bool allowed = true) {
    // Once a code is found, later calls do nothing, so the order of calls is the order of
    // preference and the fallthrough cases below keep their first match.
    if (found || !allowed) return;
    for (int c : codes)
      if (support[c] & bit) {
        found = c;
        return;
      }
  };
  switch (code) {
    case 2:
    case 4:
      tryCodes({11, 13, 15}, compress);
      tryCodes({4, 3, 16, 17, 6, 5, 18});
      break;
    case 3:
      tryCodes({11, 13, 15}, compress);
      tryCodes({3, 16, 4, 17, 6, 5, 18});
      break;
    case 5:
    case 6:
      tryCodes({11, 13, 15}, compress);
      // Without kTexWide these codes are left out altogether, not just moved down. The result is 0
      // if nothing else in the row is supported.
      tryCodes({6, 5, 18}, wide);
      tryCodes({4, 3, 16, 17});
      break;
    case 11:
      tryCodes({11, 13, 15, 4, 3, 16, 17, 6, 5, 18});
      break;
    // Premultiplied DXT2 and DXT4 have no row of their own: they keep their
    // format where the device has it and otherwise fall back like DXT3/5.
    case 12:
      tryCodes({12});
      [[fallthrough]];
    case 13:
      tryCodes({13, 15, 17, 18, 16, 4, 3, 6, 5});
      break;
    case 14:
      tryCodes({14});
      [[fallthrough]];
    case 15:
      tryCodes({15, 13, 17, 18, 16, 4, 3, 6, 5});
      break;
    case 16:
      tryCodes({11, 13, 15}, compress);
      tryCodes({16, 17, 18, 3, 4});
      tryCodes({6, 5}, wide);
      break;
    case 17:
      tryCodes({13, 15}, compress);
      tryCodes({17, 18, 16, 3, 4, 6, 5});
      break;
    case 18:
      tryCodes({13, 15}, compress);
      tryCodes({18}, wide);
      tryCodes({17, 16});
      tryCodes({6, 5}, wide);
      tryCodes({3, 4});
      break;
    case 19:
      tryCodes({19});
      tryCodes({13, 15}, compress);
      tryCodes({18}, wide);
      tryCodes({17, 16});
      break;
    default:
      break;
  }
  return found;
}

}  // namespace vv

/*
 * Turns an adapter's raw modes into a filtered, sorted list and picks a depth format by
 * preference. EnumerateDisplayModes handles one format per call and appends to the caller's list,
 * so calls for several formats can share it, and SortDisplayModes then orders the whole. What the
 * hardware can do is asked through the `accepts` callbacks, so no device is touched here.
 */
#include "render/DisplayMode.h"

#include <algorithm>

namespace vv {

using platform::DisplayFormat;
using platform::RawDisplayMode;

int ColorBitsOf(DisplayFormat format) {
  switch (format) {
    case DisplayFormat::R8G8B8: return 24;
    case DisplayFormat::X8R8G8B8: return 32;
    case DisplayFormat::R5G6B5: return 16;
    case DisplayFormat::X1R5G5B5: return 15;
    case DisplayFormat::R3G3B2: return 8;
    default: return 0;
  }
}

int EnumerateDisplayModes(const std::vector<RawDisplayMode>& adapterModes, DisplayFormat format,
                          const std::function<bool(DisplayFormat)>& accepts, DisplayModeList& modes) {
  int added = 0;
  for (const RawDisplayMode& m : adapterModes) {
    if (m.format != format) continue;
    if (m.width < 512 || m.height < 384) continue;
    auto same = std::find_if(modes.begin(), modes.end(), [&](const std::unique_ptr<DisplayMode>& d) {
      return d->width == m.width && d->height == m.height && d->raw.format == m.format;
    });
    if (same != modes.end()) {
      DisplayMode& d = **same;
      // Entry 0 of the array counts towards the 32, so at most 31 real rates are kept and later
      // ones are dropped. Raw entries of 1024 x 768 at 60 and 75 give one record with the rates 0,
      // 60, 75.
      if (m.refreshRate != 0 && d.refreshCount < 32) d.refreshRates[d.refreshCount++] = m.refreshRate;
      continue;
    }
    // Asked only for a size not listed yet. A refusal adds no record, so the next raw entry of
    // that size asks again.
    if (!accepts(format)) continue;
    int bits = ColorBitsOf(format);
    if (bits == 0) continue;
    auto d = std::make_unique<DisplayMode>();
    d->width = m.width;
    d->height = m.height;
    d->colorBits = bits;
    d->raw = m;
    d->refreshRates[d->refreshCount++] = 0;
    if (m.refreshRate != 0) d->refreshRates[d->refreshCount++] = m.refreshRate;
    modes.push_back(std::move(d));
    ++added;
  }
  return added;
}

bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b) {
  if (a.raw.format != b.raw.format) return static_cast<int>(a.raw.format) > static_cast<int>(b.raw.format);
  if (a.width != b.width) return a.width < b.width;
  return a.height < b.height;
}

void SortDisplayModes(DisplayModeList& modes) {
  std::stable_sort(modes.begin(), modes.end(),
                   [](const std::unique_ptr<DisplayMode>& a, const std::unique_ptr<DisplayMode>& b) {
                     return CompareDisplayModes(*a, *b);
                   });
}

bool HasStencil(DepthFormat f) {
  return f == DepthFormat::D15S1 || f == DepthFormat::D24S8 || f == DepthFormat::D24X4S4;
}

DepthFormat ChooseDepthFormat(bool wideMode, const std::function<bool(DepthFormat)>& accepts) {
  // When neither 16-bit format is accepted, the search goes on through the full list below, which
  // asks for both once more at its end.
  if (!wideMode) {
    for (DepthFormat f : {DepthFormat::D16, DepthFormat::D15S1})
      if (accepts(f)) return f;
  }
  for (DepthFormat f : {DepthFormat::D32, DepthFormat::D24X8, DepthFormat::D24S8, DepthFormat::D24X4S4,
                        DepthFormat::D16, DepthFormat::D15S1})
    if (accepts(f)) return f;
  return DepthFormat::None;
}

}  // namespace vv

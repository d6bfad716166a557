// The start/split section of the AI data file and the reset map, from
// bytes: the section is read from a stream over all the bytes into a race
// track (counts past the limits, short streams); the first 16 bytes, as
// corners, and the rest, as cells, make a reset map whose lookups at
// points taken from the bytes must stay inside its cells; the bytes as an
// effect-map file (refused unless of a map's size; else every map
// coordinate taken from the bytes, NaN and beyond the edges included, reads
// a code inside its cells); the bytes as a shadow-map file (refused, with
// nothing kept, unless a square of a power of two; else taken whole).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "render/Image.h"
#include "world/EffectMap.h"
#include "world/EnvironmentMaps.h"
#include "world/RaceTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto track = std::make_unique<vv::RaceTrack>();
  vv::MemoryStream stream(data, size);
  vv::StartPoints::Read(stream, *track);
  if (track->startPointCount < 1 || track->startPointCount > vv::StartPoints::kMax) __builtin_trap();
  if (track->splitPointCount < 0 || track->splitPointCount > vv::SplitPoints::kMax) __builtin_trap();

  {
    vv::EffectMap effects;
    std::string error;
    // A map's size from the first byte, the cells from the rest, repeated.
    const size_t mapSize = size == 0 ? 0 : (data[0] & 1) ? vv::EffectMap::kLargeBytes : vv::EffectMap::kSmallBytes;
    std::vector<uint8_t> cells((size & 2) ? size : mapSize);
    for (size_t i = 0; i < cells.size() && size > 0; ++i) cells[i] = data[i % size];
    const bool taken = effects.Set(cells.data(), cells.size(), error);
    if (taken != (cells.size() == vv::EffectMap::kSmallBytes || cells.size() == vv::EffectMap::kLargeBytes))
      __builtin_trap();
    for (size_t i = 0; i + 8 <= size; i += 8) {
      float uv[2];
      std::memcpy(uv, data + i, 8);
      const int value = effects.ValueAt(uv[0], uv[1]);
      if (value < 0 || value > 15 || (!taken && value != 0)) __builtin_trap();
    }
  }

  {
    vv::Image shadows;
    std::string error;
    const size_t side = size_t(1) << (size == 0 ? 0 : data[0] % 8);
    // A map's size from the first byte, or the bytes as they come.
    std::vector<uint8_t> texels((size & 4) ? size : side * side);
    for (size_t i = 0; i < texels.size() && size > 0; ++i) texels[i] = data[i % size];
    const bool taken = vv::ReadShadowMap(texels.data(), texels.size(), shadows, error);
    const size_t w = shadows.width;
    if (taken != (texels.size() != 0 && (w & (w - 1)) == 0 && w * w == texels.size())) __builtin_trap();
    if (taken && (shadows.height != w || shadows.pixels.size() != texels.size())) __builtin_trap();
    if (!taken && !shadows.pixels.empty()) __builtin_trap();
  }

  if (size < 16) return 0;
  float corners[4];
  std::memcpy(corners, data, 16);
  std::vector<uint8_t> cells(vv::ResetMap::kCellBytes, 0);
  std::memcpy(cells.data(), data + 16, std::min(size - 16, cells.size()));
  auto map = std::make_unique<vv::ResetMap>();
  std::string error;
  map->Set(corners, corners + 2, cells.data(), error);
  for (size_t i = 0; i + 12 <= size; i += 12) {
    vv::Vector3 p;
    std::memcpy(&p, data + i, 12);
    const int value = map->Lookup(p);
    if (value < 0 || value > 15) __builtin_trap();
  }
  return 0;
}

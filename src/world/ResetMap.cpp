#include "world/ResetMap.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/FatalError.h"
#include "core/File.h"
#include "script/ScriptState.h"

namespace vv {

ResetMap::ResetMap() : topLeft{-1000.0f, 1000.0f}, bottomRight{1000.0f, -1000.0f}, scale{0.128f, -0.128f}, cells{} {}

bool ResetMap::Set(const float tl[2], const float br[2], const uint8_t* bytes, std::string& error) {
  float sx = 256.0f / (br[0] - tl[0]);
  float sz = 256.0f / (br[1] - tl[1]);
  // Equal corners on an axis would make every lookup divide by zero; a
  // corner at infinity would put everything in one cell.
  if (!std::isfinite(sx) || !std::isfinite(sz) || sx == 0.0f || sz == 0.0f) {
    error = "the corners span no area";
    return false;
  }
  topLeft[0] = tl[0];
  topLeft[1] = tl[1];
  bottomRight[0] = br[0];
  bottomRight[1] = br[1];
  scale[0] = sx;
  scale[1] = sz;
  std::memcpy(cells, bytes, kCellBytes);
  return true;
}

void ResetMap::Load(const std::string& folder) {
  const std::string cellPath = folder + "/resetmap.4b";
  if (!FileExists(cellPath.c_str(), 0)) return;
  std::vector<uint8_t> bytes;
  {
    File file(cellPath.c_str(), kOpenRead | kOpenBinary);
    const int64_t size = file.GetSize();
    if (size != int64_t(kCellBytes)) FatalError("Damaged reset map '%s': %lld bytes", cellPath.c_str(), (long long)size);
    bytes.resize(kCellBytes);
    if (file.Read(bytes.data(), kCellBytes) != kCellBytes) FatalError("Damaged reset map '%s'", cellPath.c_str());
  }
  const std::string cornerPath = folder + "/resetmap.qed";
  ScriptState state("unnamed");
  state.RunFile(cornerPath.c_str(), 0);
  const auto tl = state.GetGlobalVector2("ResetMapTopLeft");
  const auto br = state.GetGlobalVector2("ResetMapBottomRight");
  std::string error;
  if (!Set(tl.data(), br.data(), bytes.data(), error)) FatalError("Damaged reset map '%s': %s", cornerPath.c_str(), error.c_str());
}

int ResetMap::Lookup(const Vector3& p) const {
  // A coordinate of exactly 256 lies on the far edge: counting it in would
  // read the first cell of the next row. NaN fails both tests.
  const float u = (p.x - topLeft[0]) * scale[0];
  if (!(u >= 0.0f && u < 256.0f)) return 0;
  const float v = (p.z - topLeft[1]) * scale[1];
  if (!(v >= 0.0f && v < 256.0f)) return 0;
  const int c = int(v) * kCellsPerRow + int(u);
  const uint8_t byte = cells[c >> 1];
  return (c & 1) ? byte >> 4 : byte & 15;
}

}  // namespace vv

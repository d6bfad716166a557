#include "DemoShadowMap.h"

#include <algorithm>
#include <cmath>

#include "DemoTrack.h"

namespace vv::demo {

namespace {

constexpr uint8_t kFullLight = 15;
constexpr uint8_t kSunShade = 6;
constexpr uint8_t kWallAmbient = 11;
constexpr uint8_t kGantryAmbient = 12;
// How far from a wall its side hides part of the sky.
constexpr float kWallAmbientReach = 1.5f;

// Where a ground point lies on the loop: along the road from the start
// line (signed, the nearer way round) and across it (right positive).
struct RoadPlace {
  float along = 0, lateral = 0;
  Vector3 forward, right;
};

RoadPlace PlaceOnLoop(const DemoTrack& t, float x, float z) {
  const size_t n = t.centre.size();
  float best = 1e30f;
  RoadPlace place;
  for (size_t k = 0; k < n; ++k) {
    const Vector3& a = t.centre[k];
    const Vector3& b = t.centre[(k + 1) % n];
    const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
    const float s = len2 > 0.0f ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len2, 0.0f, 1.0f) : 0.0f;
    const float ex = x - (a.x + s * dx), ez = z - (a.z + s * dz);
    const float d2 = ex * ex + ez * ez;
    if (d2 >= best) continue;
    best = d2;
    const float len = std::sqrt(len2);
    place.forward = len > 0.0f ? Vector3{dx / len, 0.0f, dz / len} : Vector3{0.0f, 0.0f, 1.0f};
    place.right = {place.forward.z, 0.0f, -place.forward.x};
    place.lateral = ex * place.right.x + ez * place.right.z;
    float along = t.distance[k] + s * len;
    if (along > 0.5f * t.length) along -= t.length;
    place.along = along;
  }
  return place;
}

}  // namespace

int DemoShadowTexel(const DemoTrack& track, float x, float z) {
  const float cell = track.mapSide / float(kDemoShadowMapSide);
  const int tx = std::clamp(int((x - track.mapCorner[0]) / cell), 0, kDemoShadowMapSide - 1);
  const int tz = std::clamp(int((z - track.mapCorner[1]) / cell), 0, kDemoShadowMapSide - 1);
  return tx + kDemoShadowMapSide * tz;
}

std::vector<uint8_t> DemoShadowMap(const DemoTrack& track) {
  const int n = kDemoShadowMapSide;
  std::vector<uint8_t> texels(size_t(n) * n, uint8_t(kFullLight | kFullLight << 4));
  const DemoTrackSource& s = track.source;
  Vector3 sun = s.sun.Normalized();
  if (!(sun.y > 0.05f)) return texels;  // no sun above the horizon: no cast shadows
  // The sun's way over the ground per metre of height.
  const Vector3 drift = Vector3{sun.x, 0.0f, sun.z} * (1.0f / sun.y);
  const float cell = track.mapSide / float(n);
  const float wall = track.wallInner;
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      const float x = track.mapCorner[0] + (float(column) + 0.5f) * cell;
      const float z = track.mapCorner[1] + (float(row) + 0.5f) * cell;
      uint8_t ambient = kFullLight, light = kFullLight;
      if (s.kind == DemoTrackSource::kArena) {
        const float r = std::sqrt(x * x + z * z);
        if (r > wall) continue;
        if (r > wall - kWallAmbientReach) ambient = kWallAmbient;
        // Toward the sun from here the wall's top: past the wall, shade.
        const float tx = x + drift.x * s.wallHeight, tz = z + drift.z * s.wallHeight;
        if (std::sqrt(tx * tx + tz * tz) > wall) light = kSunShade;
      } else {
        const RoadPlace p = PlaceOnLoop(track, x, z);
        if (std::fabs(p.lateral) > wall) continue;
        if (std::fabs(p.lateral) > wall - kWallAmbientReach) ambient = kWallAmbient;
        const float across = drift.Dot(p.right), ahead = drift.Dot(p.forward);
        if (std::fabs(p.lateral + across * s.wallHeight) > wall) light = kSunShade;
        // The gantry's beam spans the road between the walls.
        const float beamAlong = p.along + ahead * kDemoGantryHeight;
        const float beamLateral = p.lateral + across * kDemoGantryHeight;
        if (std::fabs(beamAlong) < 0.5f * kDemoGantryWidth && std::fabs(beamLateral) < wall) light = kSunShade;
        if (std::fabs(p.along) < kDemoGantryWidth) ambient = std::min(ambient, kGantryAmbient);
      }
      texels[size_t(row) * n + column] = uint8_t(ambient | light << 4);
    }
  }
  return texels;
}

}  // namespace vv::demo

/*
 * Draws a track's collision triangles from above into a square ARGB picture, and paints the mask
 * and car icons, which need no track. DemoTrackMapCorners fixes the square in world metres;
 * DemoTrackMapPixels calls it for its origin and scale, so the picture and the corners agree. A
 * height kept for each pixel lets the higher triangle win whether it is drawn first or last.
 * Triangles and icons alike are tested by the signs of Edge, and ArgbTga encodes the finished
 * pixels.
 */
#include "DemoTrackMap.h"

#include <algorithm>
#include <cmath>

#include "DemoTextures.h"
#include "DemoTrack.h"

namespace vv::demo {

namespace {

// Also the picture's starting fill, so a surface without a colour of its own looks the same as no
// ground.
constexpr uint32_t kOutside = 0xFF141A14u;

// Where cars drive is light, what lies around it dark.
uint32_t GroundColour(uint8_t surface) {
  switch (DemoDrawnSurface(surface)) {
    case kDemoRoad: return 0xFFD8D8D0u;
    case kDemoKerb: return 0xFFF0E8E0u;
    case kDemoGrass: return 0xFF24401Eu;
    case kDemoWall: return 0xFF707070u;
    case kDemoDirt: return 0xFFB8A888u;
    case kDemoPoolBed: return 0xFF2850A0u;
    case kDemoSand: return 0xFFD0C090u;
    default: return kOutside;
  }
}

// Twice the signed area of (a, b, p) in the ground plane.
float Edge(float ax, float az, float bx, float bz, float px, float pz) {
  // The sign tells on which side of the line a-b the point lies; divided by the whole triangle's
  // value it is the weight of the corner opposite that line.
  return (bx - ax) * (pz - az) - (bz - az) * (px - ax);
}

// The share of a cell's 4 x 4 samples a shape covers.
template <class Inside>
float Coverage(float x0, float y0, Inside inside) {
  int n = 0;
  // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the cell each way, so the share moves in steps of
  // 1/16.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) n += inside(x0 + (float(i) + 0.5f) / 4.0f, y0 + (float(j) + 0.5f) / 4.0f);
  return float(n) / 16.0f;
}

bool InTriangle(float x, float y, const float (&p)[3][2]) {
  const float a = Edge(p[0][0], p[0][1], p[1][0], p[1][1], x, y);
  const float b = Edge(p[1][0], p[1][1], p[2][0], p[2][1], x, y);
  const float c = Edge(p[2][0], p[2][1], p[0][0], p[0][1], x, y);
  // Either sign will do, so the corners may run in either direction. A point on an edge counts as
  // inside, so neighbouring triangles leave no seam.
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// An icon pointing up in a cell of `size` pixels: white inside a dark rim
// (the game tints it with the car's colour), transparent around.
void DrawIcon(std::vector<uint32_t>& argb, uint32_t width, uint32_t left, uint32_t size, bool own) {
  const float s = float(size);
  // The own car is an arrow with a notch at its back, the others a plain
  // wedge.
  const float outer[3][2] = {{s * 0.5f, s * 0.06f}, {s * 0.9f, s * 0.92f}, {s * 0.1f, s * 0.92f}};
  // Its base lies at 0.96, below the wedge's 0.92, so the cut is open at the back.
  const float notch[3][2] = {{s * 0.5f, s * 0.68f}, {s * 0.9f, s * 0.96f}, {s * 0.1f, s * 0.96f}};
  auto shape = [&](float x, float y) { return InTriangle(x, y, outer) && !(own && InTriangle(x, y, notch)); };
  // Inside by a rim's width in every direction.
  const float rim = s * 0.08f;
  auto core = [&](float x, float y) {
    return shape(x, y) && shape(x - rim, y) && shape(x + rim, y) && shape(x, y - rim) && shape(x, y + rim);
  };
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const float cover = Coverage(float(x), float(y), shape);
      const float light = Coverage(float(x), float(y), core);
      // The core lies within the shape, so light never exceeds cover and grey stays within 40 to
      // 255. Dividing by cover keeps half-covered edge pixels from darkening: with 8 samples
      // covered and 4 of them in the core, alpha is 128 and grey 148.
      const auto grey = uint32_t(std::lround(40.0f + 215.0f * (cover > 0 ? light / cover : 0.0f)));
      const auto alpha = uint32_t(std::lround(255.0f * cover));
      argb[size_t(y) * width + left + x] = alpha << 24 | grey << 16 | grey << 8 | grey;
    }
}

}  // namespace

void DemoTrackMapCorners(const DemoTrack& track, Vector3& topLeft, Vector3& bottomRight) {
  // A square round the ground's middle, a metre to spare on each side.
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  const std::vector<CollisionSourceVertex>& vertices = track.collision.vertices;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vector3& p = vertices[i].position;
    minX = i ? std::min(minX, p.x) : p.x;
    maxX = i ? std::max(maxX, p.x) : p.x;
    minZ = i ? std::min(minZ, p.z) : p.z;
    maxZ = i ? std::max(maxZ, p.z) : p.z;
  }
  // Rounding x0 and z0 down shifts the square by less than the metre to spare, so it still holds
  // all the ground: x from -10.5 to 10.5, the wider extent, gives a side of 23 and a square from
  // -12 to 11. Without vertices the side is 2, so the scale never divides by zero.
  const float side = std::ceil(std::max(maxX - minX, maxZ - minZ)) + 2.0f;
  const float x0 = std::floor((minX + maxX - side) / 2), z0 = std::floor((minZ + maxZ - side) / 2);
  topLeft = {x0, 0.0f, z0 + side};
  bottomRight = {x0 + side, 0.0f, z0};
}

std::vector<uint32_t> DemoTrackMapPixels(const DemoTrack& track, uint32_t side) {
  Vector3 topLeft, bottomRight;
  DemoTrackMapCorners(track, topLeft, bottomRight);
  const float metres = bottomRight.x - topLeft.x;
  const float perMetre = float(side) / metres;
  std::vector<uint32_t> argb(size_t(side) * side, kOutside);
  // The highest ground seen at each pixel wins (a bridge over the road).
  std::vector<float> height(argb.size(), -1e30f);
  const CollisionSource& mesh = track.collision;
  for (const CollisionSourceTriangle& t : mesh.triangles) {
    float p[3][2], y[3];
    for (int i = 0; i < 3; ++i) {
      const Vector3& v = mesh.vertices[t.vertices[i]].position;
      p[i][0] = (v.x - topLeft.x) * perMetre;
      // Row 0 is the largest z, so z is counted downwards from the top left corner.
      p[i][1] = (topLeft.z - v.z) * perMetre;
      y[i] = v.y;
    }
    const float area = Edge(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]);
    if (std::fabs(area) < 1e-6f) continue;  // a wall's face, edge on from above
    // The triangle's bounding box, clamped to the picture so that the writes below stay inside the
    // pixel array.
    const int x0 = std::max(int(std::floor(std::min({p[0][0], p[1][0], p[2][0]}))), 0);
    const int x1 = std::min(int(std::ceil(std::max({p[0][0], p[1][0], p[2][0]}))), int(side) - 1);
    const int z0 = std::max(int(std::floor(std::min({p[0][1], p[1][1], p[2][1]}))), 0);
    const int z1 = std::min(int(std::ceil(std::max({p[0][1], p[1][1], p[2][1]}))), int(side) - 1);
    const uint32_t colour = GroundColour(t.surfaceId);
    for (int row = z0; row <= z1; ++row)
      for (int column = x0; column <= x1; ++column) {
        const float px = float(column) + 0.5f, pz = float(row) + 0.5f;
        if (!InTriangle(px, pz, p)) continue;
        // The weights of corners 0 and 1; corner 2 takes the rest. The signed area cancels the
        // winding, so they are positive inside either way round.
        const float w0 = Edge(p[1][0], p[1][1], p[2][0], p[2][1], px, pz) / area;
        const float w1 = Edge(p[2][0], p[2][1], p[0][0], p[0][1], px, pz) / area;
        const float h = w0 * y[0] + w1 * y[1] + (1.0f - w0 - w1) * y[2];
        const size_t at = size_t(row) * side + size_t(column);
        // At equal heights the later triangle paints over the earlier one.
        if (h < height[at]) continue;
        height[at] = h;
        argb[at] = colour;
      }
  }
  return argb;
}

std::vector<uint8_t> DemoTrackMapTga(const DemoTrack& track) {
  return ArgbTga(DemoTrackMapPixels(track), kDemoTrackMapSide, kDemoTrackMapSide);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MinimapImages() {
  constexpr uint32_t kMask = 128;
  std::vector<uint32_t> mask(size_t(kMask) * kMask);
  // Fully opaque up to 57 pixels from the centre and fully transparent from 63: at 60 the alpha is
  // 128. The colour stays white throughout; only alpha changes.
  const float centre = float(kMask) / 2, radius = centre - 1.0f, soft = 6.0f;
  for (uint32_t y = 0; y < kMask; ++y)
    for (uint32_t x = 0; x < kMask; ++x) {
      const float r = std::hypot(float(x) + 0.5f - centre, float(y) + 0.5f - centre);
      const float a = std::clamp((radius - r) / soft, 0.0f, 1.0f);
      mask[size_t(y) * kMask + x] = uint32_t(std::lround(a * 255.0f)) << 24 | 0xFFFFFFu;
    }
  constexpr uint32_t kIcons = 64, kCell = kIcons / 2;
  std::vector<uint32_t> icons(size_t(kIcons) * kIcons, 0x00FFFFFFu);
  DrawIcon(icons, kIcons, 0, kCell, true);
  DrawIcon(icons, kIcons, kCell, kCell, false);
  return {{"data/global/map/mapmask.tga", ArgbTga(mask, kMask, kMask)},
          {"data/global/map/mapicons.tga", ArgbTga(icons, kIcons, kIcons)}};
}

}  // namespace vv::demo

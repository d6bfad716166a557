#include "FlatTrack.h"

#include <cmath>
#include <map>
#include <utility>

namespace vv::demo {

namespace {

class MeshMaker {
 public:
  explicit MeshMaker(CollisionSource& s) : s_(s) {}

  uint32_t Vertex(const Vector3& p) {
    const auto key = std::make_tuple(p.x, p.y, p.z);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    s_.vertices.push_back({p, {0, 0}});
    return index_[key] = uint32_t(s_.vertices.size() - 1);
  }
  // A triangle whose front (the side the queries hit) faces `outward`.
  void Triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& outward, uint8_t surface,
                uint8_t triangleFlags = 0) {
    const bool flip = (b - a).Cross(c - a).Dot(outward) < 0;
    CollisionSourceTriangle t;
    t.vertices[0] = Vertex(a);
    t.vertices[1] = Vertex(flip ? c : b);
    t.vertices[2] = Vertex(flip ? b : c);
    t.surfaceId = surface;
    t.triangleFlags = triangleFlags;
    s_.triangles.push_back(t);
  }
  // Corners in order round the quad.
  void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& outward,
            uint8_t surface, uint8_t triangleFlags = 0) {
    Triangle(a, b, c, outward, surface, triangleFlags);
    Triangle(a, c, d, outward, surface, triangleFlags);
  }
  void Box(const Vector3& lo, const Vector3& hi, uint8_t surface) {
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    Quad(c[0], c[1], c[2], c[3], {0, 0, -1}, surface);  // faces: near, far, left, right, top
    Quad(c[4], c[5], c[6], c[7], {0, 0, 1}, surface);
    Quad(c[0], c[4], c[7], c[3], {-1, 0, 0}, surface);
    Quad(c[1], c[5], c[6], c[2], {1, 0, 0}, surface);
    Quad(c[3], c[2], c[6], c[7], {0, 1, 0}, surface);
  }

  // Edges between two triangles in one plane take no part in edge tests,
  // so that nothing catches on the seams of a flat face.
  void FlagFlatSeams() {
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<size_t, int>>> edges;
    for (size_t i = 0; i < s_.triangles.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        uint32_t a = s_.triangles[i].vertices[k], b = s_.triangles[i].vertices[(k + 1) % 3];
        edges[{std::min(a, b), std::max(a, b)}].push_back({i, k});
      }
    }
    for (const auto& [edge, users] : edges) {
      if (users.size() != 2 || Normal(users[0].first).Dot(Normal(users[1].first)) < 0.9999f) continue;
      for (const auto& [triangle, k] : users) s_.triangles[triangle].edgeFlags |= uint8_t(1u << k);
    }
  }

 private:
  Vector3 Normal(size_t i) const {
    const auto& v = s_.triangles[i].vertices;
    const Vector3 a = s_.vertices[v[0]].position;
    return (s_.vertices[v[1]].position - a).Cross(s_.vertices[v[2]].position - a).Normalized();
  }
  CollisionSource& s_;
  std::map<std::tuple<float, float, float>, uint32_t> index_;
};

}  // namespace

CollisionSource FlatTrackSource() {
  CollisionSource source;
  MeshMaker m(source);
  const Vector3 up{0, 1, 0};
  // The plane: the cells from x = 30 to 50 are grass.
  for (int i = -20; i < 20; ++i) {
    for (int j = -20; j < 20; ++j) {
      const float x = float(i) * 10, z = float(j) * 10;
      const uint8_t surface = (x >= 30 && x < 50) ? kFlatGrass : kFlatAsphalt;
      m.Quad({x, 0, z}, {x, 0, z + 10}, {x + 10, 0, z + 10}, {x + 10, 0, z}, up, surface, kFlatGround);
    }
  }
  // The wall, 1 m thick, across the road 100 m ahead.
  m.Box({-10, 0, 100}, {10, 1.5f, 101}, kFlatConcrete);
  // The ramp: 20 m long, rising 10 degrees towards +z, 10 m wide, with its
  // sides and its back face down to the ground.
  const float x0 = -40, x1 = -30, z0 = 20, z1 = 40;
  const float top = (z1 - z0) * std::tan(10.0f * 0.017453292f);
  const Vector3 slopeNormal{0, std::cos(10.0f * 0.017453292f), -std::sin(10.0f * 0.017453292f)};
  m.Quad({x0, 0, z0}, {x0, top, z1}, {x1, top, z1}, {x1, 0, z0}, slopeNormal, kFlatAsphalt, kFlatGround);
  m.Triangle({x0, 0, z0}, {x0, top, z1}, {x0, 0, z1}, {-1, 0, 0}, kFlatConcrete);
  m.Triangle({x1, 0, z0}, {x1, top, z1}, {x1, 0, z1}, {1, 0, 0}, kFlatConcrete);
  m.Quad({x0, 0, z1}, {x0, top, z1}, {x1, top, z1}, {x1, 0, z1}, {0, 0, 1}, kFlatConcrete);
  m.FlagFlatSeams();
  return source;
}

bool BuildFlatTrack(std::vector<uint8_t>& out, std::string& error) {
  return WriteCollisionMesh(FlatTrackSource(), CollisionWriteOptions{}, out, error);
}

}  // namespace vv::demo

#pragma once

// What a player must see of a stunt event's targets that the rules judge
// from named points alone: the curling and bullseye target's bands painted
// on its sand, the burning rings of the ring of fire on their
// posts, the high jump's uprights with a stripe for every metre and the bar
// across their tops, the ski jump's lines across the landing zone five
// metres apart with a post every ten, the soccer goal's net. They are drawn
// only, never in the way of a
// flight; the collision mesh and the props do not hold them. The mesh
// pieces here also draw the basketball hoop's rim in its prop model.

#include <cstdint>
#include <vector>

#include "DemoMaterials.h"
#include "DemoTrack.h"
#include "core/Vector3.h"

namespace vv::demo {

// Triangles with their own vertices: position, normal and texture place.
struct DemoMesh {
  struct Vertex {
    Vector3 position, normal;
    float u = 0.0f, v = 0.0f;
  };
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  // The quad a-b-c-d (in order round its edge), its front towards
  // `facing`; both sides drawn when `twoSided`. `uv` gives a point's
  // texture place.
  template <typename Uv>
  void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& facing, Uv&& uv,
            bool twoSided = false);
  // A box along the world's axes.
  template <typename Uv>
  void Box(const Vector3& centre, const Vector3& half, Uv&& uv);
  // A ring round `centre` in the plane across `axis`: `radius` to the
  // middle of its round tube of radius `tube`; u runs round it.
  void Ring(const Vector3& centre, const Vector3& axis, float radius, float tube, int segments = 24, int sides = 6);
  void BoxCorners(Vector3& lo, Vector3& hi) const;
};

// One drawn piece of an arena: its material's name and texture (a paint in
// two colours) and its triangles.
struct DemoDecor {
  const char* material;
  SurfacePaint paint;
  uint32_t colour1, colour2;
  DemoMesh mesh;
};

// The arena's pieces (none for a track that is not a stunt arena or for a
// kind that shows its targets with props).
std::vector<DemoDecor> DemoStuntDecor(const DemoTrack& track);

template <typename Uv>
void DemoMesh::Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& facing,
                    Uv&& uv, bool twoSided) {
  Vector3 normal = (b - a).Cross(c - a);
  if (normal.Normalize() == 0.0f) return;
  const bool flip = normal.Dot(facing) < 0.0f;
  for (int side = 0; side < (twoSided ? 2 : 1); ++side) {
    const bool back = (side == 1) != flip;
    const Vector3 n = back ? normal * -1.0f : normal;
    const uint16_t first = uint16_t(vertices.size());
    for (const Vector3* p : {&a, &b, &c, &d}) {
      const auto [u, v] = uv(*p);
      vertices.push_back({*p, n, u, v});
    }
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3}, reversed[6] = {0, 2, 1, 0, 3, 2};
    for (uint16_t i : back ? reversed : order) indices.push_back(uint16_t(first + i));
  }
}

template <typename Uv>
void DemoMesh::Box(const Vector3& centre, const Vector3& half, Uv&& uv) {
  for (int axis = 0; axis < 3; ++axis) {
    for (float s : {-1.0f, 1.0f}) {
      Vector3 n;
      n[axis] = s;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      Vector3 p[4];
      for (int corner = 0; corner < 4; ++corner) {
        p[corner] = centre;
        p[corner][axis] += s * half[axis];
        // Round the face's edge.
        p[corner][u] += (corner == 1 || corner == 2 ? 1.0f : -1.0f) * half[u];
        p[corner][v] += (corner >= 2 ? 1.0f : -1.0f) * half[v];
      }
      Quad(p[0], p[1], p[2], p[3], n, uv);
    }
  }
}

}  // namespace vv::demo

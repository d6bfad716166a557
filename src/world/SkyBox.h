#pragma once

// The sky box: five textured faces (four sides and the top) drawn around
// the eye before the world, without depth. Every side's picture covers the
// upper half of its face and its last row the lower half (the horizon ring
// and the ground cover most of that; a high camera sees the rest); the top
// is a whole face. Each face's picture is
// "<path>_{r,l,u,f,b}.tga".

#include <cstdint>
#include <string>

#include "core/Matrix4.h"
#include "render/Material.h"
#include "render/SurfaceRecord.h"

namespace vv {

class Renderer;

// A vertex of the sky's surfaces: position, colour, one texture pair
// (stride 24).
struct SkyVertex {
  float x = 0, y = 0, z = 0;
  uint32_t color = 0xFFFFFFFFu;
  float u = 0, v = 0;
};
static_assert(sizeof(SkyVertex) == 24);

class SkyBox {
 public:
  enum Face { kRight, kLeft, kUp, kFront, kBack, kFaceCount };

  // Makes the side strip and the top quad of a box of half size `size` and
  // loads the faces' textures (when a renderer and texture cache exist).
  SkyBox(const std::string& path, float size);
  SkyBox(const SkyBox&) = delete;
  SkyBox& operator=(const SkyBox&) = delete;

  void Load(const std::string& path);
  // Draws the five faces around the eye, turned by `yaw` degrees about the
  // vertical axis. The caller has set a view without translation.
  void Render(Renderer& renderer, float yaw);

  // The basis (rows x, y, z) that carries the face z = size onto a face.
  static Matrix4 FaceBasis(int face);

  float size = 0.0f;
  Material materials[kFaceCount];
  SkyVertex sideVertices[6], topVertices[4];
  SurfaceRecord side, top;
};

}  // namespace vv

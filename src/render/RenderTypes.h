#pragma once

// Small records the render device's state operations take.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

// Projection parameters: the view volume's edges at the near plane, the
// near and far distances, and whether the projection is orthographic.
struct FrustumBounds {
  float left = 0, right = 0, bottom = 0, top = 0, nearZ = 0, farZ = 0;
  int orthographic = 0;
};

// A directional light: colour times intensity lights along the direction.
struct Light {
  Vector3 color{1, 1, 1};
  float intensity = 1;
  Vector3 direction{0, -1, 0};
};

// A vertex of the 2-D quad batch and the line batch (24 bytes): device
// pixels (2-D) or world position (lines), ARGB colour, one texture pair.
struct Vertex2D {
  float x = 0, y = 0, z = 0;
  uint32_t color = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(Vertex2D) == 24);

// A rectangle for AddRect.
struct Rect2D {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float tu0 = 0, tv0 = 0, tu1 = 1, tv1 = 1;
  uint32_t color = 0xFFFFFFFFu;
};

// What a skinned surface's per-object word points to.
struct BoneSet {
  int count = 0;
  const struct Matrix4* matrices = nullptr;
};

// Render states as numbered by the game.
enum : int {
  kCullNone = 1,
  kCullClockwise = 2,
  kCullCounterClockwise = 3,
};
enum : int {
  kCompareNever = 1,
  kCompareLess = 2,
  kCompareEqual = 3,
  kCompareLessEqual = 4,
  kCompareGreater = 5,
  kCompareNotEqual = 6,
  kCompareGreaterEqual = 7,
  kCompareAlways = 8,
};
enum : int {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
};

// Render options of SetRenderOption.
enum : int {
  kOptionCull = 1,
  kOptionDepthWrite = 2,
  kOptionDepthCompare = 3,
  kOptionAlphaCompare = 4,
  kOptionTextureFilter = 5,
  kOptionMipFilter = 6,
  kOptionAnisotropy = 7,
};

}  // namespace vv

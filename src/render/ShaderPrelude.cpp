#include "render/ShaderPrelude.h"

namespace vv {

// Targets are stored top row first, so y is negated once here and Present
// turns the frame over when it blits to the window; drawn straight into the
// window (vvPixel.z -1) it is not negated. Moving by half a pixel
// puts Direct3D's pixel centres (whole coordinates) on GL's.
const char* const kShaderPrelude = R"(#version 330 core
layout(std140) uniform VertexConstants { vec4 c[168]; };
layout(std140) uniform PixelConstants { vec4 pc[8]; };
layout(std140) uniform LayerConstants {
  vec4 vvViewport;       // x, y, width, height in pixels
  vec4 vvPixel;          // 1/width, 1/height of the viewport, y sign (-1 in the window)
  vec4 vvAlpha;          // alpha test on (1), reference / 255, compare function
  vec4 vvTextureFactor;  // the texture factor state (r, g, b, a)
};
vec4 vvToGl(vec4 p) {
  return vec4(p.x + p.w * vvPixel.x, vvPixel.z * (p.w * vvPixel.y - p.y), 2.0 * p.z - p.w, p.w);
}
// p x M for the matrix stored transposed in registers r to r + 3.
vec4 vvTransform(vec4 p, int r) {
  return vec4(dot(p, c[r]), dot(p, c[r + 1]), dot(p, c[r + 2]), dot(p, c[r + 3]));
}
// An ARGB colour word given as an integer parameter.
vec4 vvUnpackColor(int argb) {
  uint u = uint(argb);
  return vec4(float((u >> 16) & 255u), float((u >> 8) & 255u), float(u & 255u), float(u >> 24)) / 255.0;
}
)";

// The alpha test of the fixed pipeline, compared on the 8-bit alpha.
const char* const kFragmentPrelude = R"(
void vvAlphaTest(float alpha) {
  if (vvAlpha.x == 0.0) return;
  float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
  float r = floor(vvAlpha.y * 255.0 + 0.5);
  int f = int(vvAlpha.z);
  bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||
              (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);
  if (!pass) discard;
}
)";

const char* const kFragmentPreludeNoAlphaTest = R"(
void vvAlphaTest(float alpha) {}
)";

}  // namespace vv

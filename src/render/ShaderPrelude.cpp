#include "render/ShaderPrelude.h"

namespace vv {

// Targets are stored top row first, so y is negated once here and Present
// turns the frame over when it blits to the window. Moving by half a pixel
// puts Direct3D's pixel centres (whole coordinates) on GL's.
const char* const kShaderPrelude = R"(#version 330 core
layout(std140) uniform VertexConstants { vec4 c[96]; };
layout(std140) uniform PixelConstants { vec4 pc[8]; };
layout(std140) uniform LayerConstants {
  vec4 vvViewport;   // x, y, width, height in pixels
  vec4 vvPixel;      // 1/width, 1/height of the viewport
};
vec4 vvToGl(vec4 p) {
  return vec4(p.x + p.w * vvPixel.x, -p.y + p.w * vvPixel.y, 2.0 * p.z - p.w, p.w);
}
)";

}  // namespace vv

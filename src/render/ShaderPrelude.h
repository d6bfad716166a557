#pragma once

// The GLSL text every program of the renderer starts with: the constant
// register blocks and the one conversion from Direct3D's clip space
// (depth 0..1, y down the target, pixel centres on whole coordinates) to
// OpenGL's.

namespace vv {

// Uniform block bindings.
enum : unsigned {
  kVertexConstantBinding = 0,   // "VertexConstants": vec4 c[168]
  kPixelConstantBinding = 1,    // "PixelConstants": vec4 pc[8]
  kLayerConstantBinding = 2,    // "LayerConstants": viewport of the target
};

extern const char* const kShaderPrelude;
// Added to fragment stages after the prelude: vvAlphaTest(alpha).
extern const char* const kFragmentPrelude;
// The same for draws without the alpha test: vvAlphaTest does nothing. A
// program that can discard has its depth written only after it has
// shaded, which costs a software rasteriser a second pass over the depth.
extern const char* const kFragmentPreludeNoAlphaTest;

}  // namespace vv

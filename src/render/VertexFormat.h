#pragma once

// Fixed-function vertex format words, as models and draw records store them,
// and the vertex attributes they stand for.

#include <cstdint>

namespace vv {

enum : uint32_t {
  kFvfXyz = 0x002,
  kFvfXyzRhw = 0x004,       // pre-transformed: screen pixels, depth, 1/w
  kFvfXyzB1 = 0x006,
  kFvfXyzB2 = 0x008,
  kFvfXyzB3 = 0x00A,
  kFvfXyzB4 = 0x00C,
  kFvfXyzB5 = 0x00E,
  kFvfXyzW = 0x4002,
  kFvfPositionMask = 0x400E,
  kFvfNormal = 0x010,
  kFvfPointSize = 0x020,
  kFvfDiffuse = 0x040,
  kFvfSpecular = 0x080,
  kFvfTexCountMask = 0xF00,
  kFvfTexCountShift = 8,
  kFvfLastBetaUByte4 = 0x1000,
  kFvfLastBetaColor = 0x8000,
};
constexpr uint32_t FvfTex(int count) { return uint32_t(count) << kFvfTexCountShift; }
// Texture coordinate set `index` with 1 to 4 components (2 is the default).
constexpr uint32_t FvfTexCoordSize(int index, int components) {
  return uint32_t(components == 1 ? 3 : components == 3 ? 1 : components == 4 ? 2 : 0) << (16 + 2 * index);
}

// A screen-space vertex with two texture pairs (28 bytes): device pixels
// and depth, as the 2-D mode draws them, then a pair for the first texture
// and a pair for the second.
inline constexpr uint32_t kFvfScreenTex2 = kFvfXyz | FvfTex(2);
struct ScreenVertexTex2 {
  float x = 0, y = 0, z = 0;
  float u0 = 0, v0 = 0;
  float u1 = 0, v1 = 0;
};
static_assert(sizeof(ScreenVertexTex2) == 28);

// Attribute locations every vertex program of the renderer uses.
enum VertexAttribute : int {
  kAttribPosition = 0,
  kAttribBlendWeights = 1,
  kAttribBlendIndices = 2,
  kAttribNormal = 3,
  kAttribPointSize = 4,
  kAttribDiffuse = 5,
  kAttribSpecular = 6,
  kAttribTexCoord0 = 7,   // to 14
  kAttribCount = 15,
};

struct VertexElement {
  bool present = false;
  int components = 0;
  uint32_t offset = 0;
  enum Type { kFloat, kColor, kUByte4 } type = kFloat;
};

struct VertexLayout {
  VertexElement elements[kAttribCount];
  uint32_t size = 0;         // bytes the format describes
  bool pretransformed = false;
};

// A format word, or a vertex declaration's key (DeclarationKey).
VertexLayout DescribeVertexFormat(uint32_t fvf);

// Vertex declarations by the names effects give as their input stream
// format: one stream, elements at fixed attribute slots.
struct StreamFormat {
  const char* name;
  uint32_t fvf;       // the same elements as a format word
  uint32_t stride;
};
// The format of that exact (case-sensitive) name, or null.
const StreamFormat* FindStreamFormat(const char* name);
// The key binding a declaration instead of a format word.
inline constexpr uint32_t kDeclarationKey = 0x80000000u;
uint32_t DeclarationKey(const StreamFormat& format);

}  // namespace vv

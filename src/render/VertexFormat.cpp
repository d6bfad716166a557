/*
 * Turns a vertex format number into the offset, type and component count of each attribute. The
 * number is either a mask of format flags or a key that DeclarationKey made from a row of
 * kStreamFormats. DescribeVertexFormat replaces a key with that row's mask, then goes through the
 * mask in memory order, adding up offsets.
 */
#include "render/VertexFormat.h"

#include <cstring>

namespace vv {

namespace {

// Two-float texture pairs; transformed positions are four floats.
const StreamFormat kStreamFormats[] = {
    {"Pos", kFvfXyz, 12},
    {"PosColor", kFvfXyz | kFvfDiffuse, 16},
    {"PosTex1", kFvfXyz | FvfTex(1), 20},
    {"PosTex2", kFvfXyz | FvfTex(2), 28},
    {"PosColorTex1", kFvfXyz | kFvfDiffuse | FvfTex(1), 24},
    {"PosNormColorTex1", kFvfXyz | kFvfNormal | kFvfDiffuse | FvfTex(1), 36},
    {"PosNormTex1", kFvfXyz | kFvfNormal | FvfTex(1), 32},
    {"PosNormTex2", kFvfXyz | kFvfNormal | FvfTex(2), 40},
    {"PosprojTex1", kFvfXyzRhw | FvfTex(1), 24},
    {"PosprojTex4", kFvfXyzRhw | FvfTex(4), 48},
};

}  // namespace

const StreamFormat* FindStreamFormat(const char* name) {
  if (!name) return nullptr;
  for (const StreamFormat& f : kStreamFormats)
    if (!std::strcmp(f.name, name)) return &f;
  return nullptr;
}

// The key holds the row's index, found by pointer subtraction, so format must be the table's own
// entry, as FindStreamFormat returns it, and not a copy. PosTex1 gives index 2.
uint32_t DeclarationKey(const StreamFormat& format) {
  return kDeclarationKey | uint32_t(&format - kStreamFormats);
}

VertexLayout DescribeVertexFormat(uint32_t fvf) {
  if (fvf & kDeclarationKey) {
    const uint32_t index = fvf & ~kDeclarationKey;
    // An index beyond the table gives an empty layout.
    if (index >= sizeof(kStreamFormats) / sizeof(kStreamFormats[0])) return VertexLayout{};
    fvf = kStreamFormats[index].fvf;
  }
  VertexLayout layout;
  uint32_t offset = 0;
  // Each call places its element at the running offset, so the calls must follow the order of the
  // data in the vertex. PosNormColorTex1 gets 0, 12, 24 and 28, size 36.
  auto add = [&](int attrib, int components, VertexElement::Type type, uint32_t bytes) {
    VertexElement& e = layout.elements[attrib];
    e.present = true;
    e.components = components;
    e.offset = offset;
    e.type = type;
    offset += bytes;
  };
  const uint32_t position = fvf & kFvfPositionMask;
  int weights = 0;
  switch (position) {
    case kFvfXyz: add(kAttribPosition, 3, VertexElement::kFloat, 12); break;
    case kFvfXyzRhw:
      add(kAttribPosition, 4, VertexElement::kFloat, 16);
      layout.pretransformed = true;
      break;
    case kFvfXyzW: add(kAttribPosition, 4, VertexElement::kFloat, 16); break;
    case kFvfXyzB1: case kFvfXyzB2: case kFvfXyzB3: case kFvfXyzB4: case kFvfXyzB5:
      add(kAttribPosition, 3, VertexElement::kFloat, 12);
      // XYZB1 (0x6) carries one blend value, each step of 2 one more.
      weights = int((position - kFvfXyzRhw) / 2);
      break;
    default: break;
  }
  if (weights > 0) {
    // With a last-beta flag the last weight slot holds four bone indices.
    const bool indices = (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaColor)) != 0;
    const int floats = indices ? weights - 1 : weights;
    // Five weights count as 4 components but still take 20 bytes, so later offsets stay right.
    // XYZB4 with indices gives 3 floats, then the indices at offset 24.
    if (floats > 0) add(kAttribBlendWeights, floats > 4 ? 4 : floats, VertexElement::kFloat, 4u * floats);
    if (indices)
      add(kAttribBlendIndices, 4, (fvf & kFvfLastBetaColor) ? VertexElement::kColor : VertexElement::kUByte4, 4);
  }
  if (fvf & kFvfNormal) add(kAttribNormal, 3, VertexElement::kFloat, 12);
  if (fvf & kFvfPointSize) add(kAttribPointSize, 1, VertexElement::kFloat, 4);
  if (fvf & kFvfDiffuse) add(kAttribDiffuse, 4, VertexElement::kColor, 4);
  if (fvf & kFvfSpecular) add(kAttribSpecular, 4, VertexElement::kColor, 4);
  const int texCount = int((fvf & kFvfTexCountMask) >> kFvfTexCountShift);
  // Two bits per set, from bit 16 up, choose its size, which leaves room for eight sets; code 0 is
  // two floats, code 3 one.
  for (int i = 0; i < texCount && i < 8; ++i) {
    static const int kComponents[4] = {2, 3, 4, 1};
    int n = kComponents[(fvf >> (16 + 2 * i)) & 3];
    add(kAttribTexCoord0 + i, n, VertexElement::kFloat, 4u * n);
  }
  layout.size = offset;
  return layout;
}

}  // namespace vv

#include <gtest/gtest.h>

#include "render/VertexFormat.h"

namespace vv::test {
namespace {

// Blended positions: XYZB1 carries one blend value, XYZB5 five; with a
// last-beta flag the last value holds the four bone indices.
TEST(VertexFormat, BlendWeightsAndIndicesFollowThePositionKind) {
  struct Case {
    uint32_t fvf;
    int weights;        // float components of the weights attribute
    bool indices;
    uint32_t size;
  } cases[] = {
      {kFvfXyzB1, 1, false, 16},
      {kFvfXyzB2, 2, false, 20},
      {kFvfXyzB5, 4, false, 32},
      {kFvfXyzB1 | kFvfLastBetaUByte4, 0, true, 16},
      {kFvfXyzB2 | kFvfLastBetaUByte4 | kFvfNormal | FvfTex(1), 1, true, 40},
      {kFvfXyzB4 | kFvfLastBetaColor, 3, true, 28},
  };
  for (const Case& c : cases) {
    const VertexLayout layout = DescribeVertexFormat(c.fvf);
    EXPECT_EQ(layout.elements[kAttribBlendWeights].present, c.weights > 0) << std::hex << c.fvf;
    if (c.weights > 0) {
      EXPECT_EQ(layout.elements[kAttribBlendWeights].components, c.weights) << std::hex << c.fvf;
    }
    EXPECT_EQ(layout.elements[kAttribBlendIndices].present, c.indices) << std::hex << c.fvf;
    EXPECT_EQ(layout.size, c.size) << std::hex << c.fvf;
  }
}

TEST(VertexFormat, StreamFormatsByExactName) {
  struct Case {
    const char* name;
    uint32_t stride;
  } cases[] = {{"Pos", 12},          {"PosColor", 16},         {"PosTex1", 20},     {"PosTex2", 28},
               {"PosColorTex1", 24}, {"PosNormColorTex1", 36}, {"PosNormTex1", 32}, {"PosNormTex2", 40},
               {"PosprojTex1", 24},  {"PosprojTex4", 48}};
  for (const Case& c : cases) {
    const StreamFormat* f = FindStreamFormat(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->stride, c.stride) << c.name;
    // The declaration describes the same bytes as its stride.
    EXPECT_EQ(DescribeVertexFormat(DeclarationKey(*f)).size, c.stride) << c.name;
  }
  EXPECT_EQ(FindStreamFormat("postex1"), nullptr);
  EXPECT_EQ(FindStreamFormat(nullptr), nullptr);
  EXPECT_TRUE(DescribeVertexFormat(DeclarationKey(*FindStreamFormat("PosprojTex4"))).pretransformed);
  EXPECT_EQ(DescribeVertexFormat(kDeclarationKey | 99).size, 0u);
}

}  // namespace
}  // namespace vv::test

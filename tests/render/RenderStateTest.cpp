// Render options, blending, alpha test, depth order and culling, read back
// from the back buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "RenderFixture.h"
#include "render/RenderTypes.h"

namespace vv::test {
namespace {

using StateTest = ShadedTest;

TEST_F(StateTest, OptionsDefaultsAndSamplerFilters) {
  // Option 1 picks culling, 3 the depth compare and 4 the alpha compare, as the tests below use
  // them. Their defaults matter there: depth compare 4 keeps the nearer surface, and alpha compare
  // 5 lets only alphas above the reference through.
  EXPECT_EQ(Device().GetRenderOption(1), 1);
  EXPECT_EQ(Device().GetRenderOption(3), 4);
  EXPECT_EQ(Device().GetRenderOption(4), 5);
  EXPECT_EQ(Device().GetRenderOption(9), 0);
  Device().SetRenderOption(9, 3);  // ignored
  EXPECT_EQ(Device().GetRenderOption(9), 0);

  // Anisotropy is clamped to the device's maximum once filtering is
  // anisotropic.
  const int savedMax = Device().GetDeviceInfo()->maxAnisotropy;
  // The clamp is tested against a made-up maximum of 4, so the request for 8 reads back as 4 on
  // whatever hardware runs the test. The real value goes back after the checks, which are EXPECTs
  // and so carry on to the restore even when one fails.
  Device().MutableInfo().maxAnisotropy = 4;
  Device().SetRenderOption(7, 8);
  Device().SetRenderOption(5, 2);
  EXPECT_EQ(Device().GetRenderOption(7), 4);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(Device().States().minFilter[s], 2);
    // Magnification stays linear (1) while minification goes anisotropic (2), so the option value
    // is not simply copied to both filters.
    EXPECT_EQ(Device().States().magFilter[s], 1);
    EXPECT_EQ(Device().States().anisotropy[s], 4);
  }
  // Linear filtering resets the anisotropy option to 1.
  Device().SetRenderOption(5, 1);
  EXPECT_EQ(Device().GetRenderOption(7), 1);
  EXPECT_EQ(Device().States().anisotropy[0], 1);
  Device().SetRenderOption(5, 0);
  EXPECT_EQ(Device().States().minFilter[0], 0);
  EXPECT_EQ(Device().States().magFilter[3], 0);
  Device().MutableInfo().maxAnisotropy = savedMax;

  // The mip filter reaches samplers 0 to 2, never 3.
  const int before = Device().States().mipFilter[3];
  Device().SetRenderOption(6, 2);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Device().States().mipFilter[s], 2);
  EXPECT_EQ(Device().States().mipFilter[3], before);
  // 7 is not a mip filter the option accepts; it selects 0 instead of leaving the 2 set just
  // before.
  Device().SetRenderOption(6, 7);
  EXPECT_EQ(Device().States().mipFilter[0], 0);
}

TEST_F(StateTest, StatesAreSetOnlyWhenTheyChange) {
  Material m;
  m.blendMode = 2;
  m.flags = kMaterialTwoSided;
  Device().BeginMaterial(&m);
  Device().EndMaterial();
  // Counted after EndMaterial, so the second round also shows that ending a material puts no state
  // back: if it did, the next BeginMaterial would have to set it again and the counter would grow.
  const uint32_t changes = Device().States().changes;
  // The same states again cost nothing.
  Device().BeginMaterial(&m);
  Device().EndMaterial();
  EXPECT_EQ(Device().States().changes, changes);
}

// The colour a blend mode gives for a source colour and alpha over a
// destination colour, per channel in 0..1.
float Blend(int mode, float src, float srcAlpha, float dst) {
  // One row per blend mode, source factor first, destination factor second. Row 0 is a filler,
  // since mode 0 returns before the lookup. Mode 1 with the colours used below: red 192 at alpha
  // 96/255 over 64 gives 192 * 0.376 + 64 * 0.624, about 112.
  static const float kFactors[10][2] = {{-1, -1}, {1, 2}, {3, 3}, {1, 3}, {0, 1}, {0, 4}, {0, 2}, {3, 2}, {2, 1}, {3, 1}};
  // 0 zero, 1 source alpha, 2 inverse source alpha, 3 one, 4 source colour.
  auto factor = [&](float code) {
    switch (int(code)) {
      case 0: return 0.0f;
      case 1: return srcAlpha;
      case 2: return 1 - srcAlpha;
      case 3: return 1.0f;
      default: return src;
    }
  };
  if (mode == 0) return src;
  // Sums saturate as they do in the render target. Mode 2 adds both colours whole, and red 192 +
  // 64 = 256 would pass 1.0 without the clamp.
  return std::fmin(1.0f, src * factor(kFactors[mode][0]) + dst * factor(kFactors[mode][1]));
}

TEST_F(StateTest, EveryBlendModeMixesAsItsFactorsSay) {
  const uint32_t dst = 0xFF4080C0u;
  const uint32_t src = 0x60C06020u;   // alpha 0x60
  for (int mode = 0; mode <= 9; ++mode) {
    // Each mode needs the plain destination back; otherwise it would blend over the result of the
    // mode before.
    Device().Clear(dst, 1.0f, kClearTarget | kClearDepth);
    Material m;
    m.blendMode = uint32_t(mode);
    Device().Begin2D();
    Device().Set2DMaterial(&m);
    const Rect2D r = ScreenRect(8, 8, 24, 24, src);
    Device().AddRect(r);
    Device().End2D();
    const uint32_t got = PixelAt(16, 16);
    const float a = float(src >> 24) / 255.0f;
    for (int shift : {16, 8, 0}) {
      const float expect = Blend(mode, float((src >> shift) & 255) / 255.0f, a, float((dst >> shift) & 255) / 255.0f);
      // The tolerance of 2 steps out of 255 takes up rounding in the eight-bit target.
      EXPECT_NEAR(int((got >> shift) & 255), std::lround(expect * 255.0f), 2) << "mode " << mode << " shift " << shift;
    }
    EXPECT_EQ(PixelAt(2, 2), dst) << "mode " << mode;
  }
}

TEST_F(StateTest, AlphaTestDiscardsByTheMaterialsReference) {
  // The alphas sit around the reference of 128, which tells the compare codes apart: 5 draws 129
  // but not 128, so it is strictly greater; 2 draws 127 but not 128, so it is strictly less; 3
  // draws 128 itself; 8 passes even 0, and 1 rejects even 255.
  struct Case {
    int compare;
    uint32_t alpha;
    bool drawn;
  } cases[] = {{5, 127, false}, {5, 128, false}, {5, 129, true}, {2, 127, true}, {2, 128, false},
               {3, 128, true},  {8, 0, true},    {1, 255, false}};
  for (const Case& c : cases) {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    Device().SetRenderOption(4, c.compare);
    Material m;
    m.flags = kMaterialAlphaTest;
    m.alphaRef = 128;
    Device().Begin2D();
    Device().Set2DMaterial(&m);
    const Rect2D r = ScreenRect(4, 4, 12, 12, (c.alpha << 24) | 0x00FFFFFFu);
    Device().AddRect(r);
    Device().End2D();
    // Only the colour bits are compared: the target is cleared to black and the rectangle is
    // white, while the alpha byte of a drawn pixel changes with the case.
    EXPECT_EQ(PixelAt(8, 8) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u) << c.compare << " " << c.alpha;
  }
  // Without the flag nothing is discarded.
  Device().SetRenderOption(4, 5);
  Material m;
  // The rectangle's alpha of 16 is far below this reference, so compare 5 would discard it if the
  // material asked for the test.
  m.alphaRef = 200;
  Device().Begin2D();
  Device().Set2DMaterial(&m);
  const Rect2D r = ScreenRect(20, 4, 28, 12, 0x10FFFFFFu);
  Device().AddRect(r);
  Device().End2D();
  EXPECT_EQ(PixelAt(24, 8), 0x10FFFFFFu) << "written with its own alpha";
}

// Draws the square from (10,10) to (30,30) at depth z with the current 2D material. The flush
// makes each call a draw of its own, in call order, so that a pixel can be read or the target
// cleared before End2D.
void Quad2D(RenderDevice& d, float z, uint32_t color) {
  const Vertex2D v[4] = {{10, 10, z, color, 0, 0}, {30, 10, z, color, 1, 0}, {30, 30, z, color, 1, 1},
                         {10, 30, z, color, 0, 1}};
  d.AddQuad(v);
  d.Flush2D();
}

TEST_F(StateTest, DepthKeepsTheNearerSurfaceWhateverTheOrder) {
  Material m;
  Device().Begin2D();
  Device().Set2DMaterial(&m);
  Quad2D(Device(), 1, 0xFFFF0000u);   // near
  Quad2D(Device(), 5, 0xFF00FF00u);   // far, drawn later
  EXPECT_EQ(PixelAt(20, 20), 0xFFFF0000u);
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  Quad2D(Device(), 5, 0xFF00FF00u);
  Quad2D(Device(), 1, 0xFFFF0000u);
  EXPECT_EQ(PixelAt(20, 20), 0xFFFF0000u);

  // A material without depth writes leaves the far surface free to draw.
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  Material noWrite;
  noWrite.flags = kMaterialNoDepthWrite;
  Device().Set2DMaterial(&noWrite);
  Quad2D(Device(), 1, 0xFFFF0000u);
  Device().Set2DMaterial(&m);
  Quad2D(Device(), 5, 0xFF00FF00u);
  EXPECT_EQ(PixelAt(20, 20), 0xFF00FF00u);

  // The compare option: "always" lets the far surface over the near one.
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  Device().SetRenderOption(3, 8);
  // The material was bound before the option changed, so this also shows that a new compare
  // reaches draws without another Set2DMaterial.
  Quad2D(Device(), 1, 0xFFFF0000u);
  Quad2D(Device(), 5, 0xFF00FF00u);
  EXPECT_EQ(PixelAt(20, 20), 0xFF00FF00u);
  Device().End2D();
}

TEST_F(StateTest, CullModesRemoveTheTrianglesTurningTheirWay) {
  // Clockwise on the screen (y down): (10,10) -> (30,10) -> (10,30).
  const Vertex2D cw[3] = {{10, 10, 1, 0xFFFFFFFFu, 0, 0}, {30, 10, 1, 0xFFFFFFFFu, 0, 0},
                          {10, 30, 1, 0xFFFFFFFFu, 0, 0}};
  // Swapping the last two corners reverses the winding but covers the same pixels, so one sample
  // point serves both triangles.
  const Vertex2D ccw[3] = {cw[0], cw[2], cw[1]};
  // Option 2 drops clockwise triangles, 3 drops the others and 1 drops neither. The two-sided flag
  // overrules the option, which is why the last two rows expect both windings.
  struct Case {
    int cullOption;
    uint32_t flags;
    bool cwDrawn, ccwDrawn;
  } cases[] = {{1, 0, true, true},
               {2, 0, false, true},
               {3, 0, true, false},
               {2, kMaterialTwoSided, true, true},
               {3, kMaterialTwoSided, true, true}};
  for (const Case& c : cases) {
    Device().SetRenderOption(1, c.cullOption);
    Material m;
    m.flags = c.flags;
    for (int winding = 0; winding < 2; ++winding) {
      Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
      Device().Begin2D();
      DrawFan(m, winding == 0 ? cw : ccw, 3, kVertex2DFormat, sizeof(Vertex2D));
      Device().End2D();
      // (14,14) lies inside both triangles: their slanted edge runs along x + y = 40, and 14 + 14
      // = 28.
      const bool drawn = PixelAt(14, 14) == 0xFFFFFFFFu;
      EXPECT_EQ(drawn, winding == 0 ? c.cwDrawn : c.ccwDrawn)
          << "cull " << c.cullOption << " flags " << c.flags << " winding " << winding;
    }
  }
}

}  // namespace
}  // namespace vv::test

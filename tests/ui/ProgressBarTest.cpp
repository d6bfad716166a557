// Progress bars: ticks and values as scripts set and read them, the visual
// value, and the plain and gradient fills on a recording renderer.

#include <string>

#include "ValueWidgetTestSupport.h"
#include "ui/widgets/ProgressBar.h"

namespace vv::test {
namespace {

class ProgressBarTest : public ValueWidgetTest {
 protected:
  ProgressBar* Make(const std::string& properties) {
    Run("b = ProgressBar({Name = 'B', Position = {10, 20}, Size = {200, 10}" + properties + "})");
    return Global<ProgressBar>("b");
  }
  std::vector<RecordingRenderer::Entry> DrawQuads(ProgressBar* bar) {
    renderer.Clear();
    bar->Draw(bar->Layer());
    return Quads();
  }
  static uint32_t Rgb(uint32_t color) { return color & 0xFFFFFFu; }
};

TEST_F(ProgressBarTest, TicksValuesAndTheVisualValue) {
  ProgressBar* bar = Make(", Ticks = 10, Value = 55, Value2 = -3, MinValue = 0");
  EXPECT_EQ(Number("b:GetTickCount()"), 9);   // the property keeps its number
  EXPECT_EQ(Number("b:GetValue()"), 55);       // unclamped
  Run("b:SetTickCount(99); b:SetValue(55)");
  EXPECT_EQ(bar->Ticks(), 100);
  EXPECT_TRUE(True("b:GetVisualValue() == '5.5' and b:GetValue2() == 55"));
  Run("b:SetValue2(200); v2 = b:GetValue2(); b:SetValue(-4)");
  EXPECT_TRUE(True("v2 == 100 and b:GetValue() == 0 and b:GetValue2() == 0"));

  struct Case {
    int minimum, ticks, value;
    const char* visual;
  };
  const Case cases[] = {
      {0, 100, 55, "5.5"},
      {0, 10, 7, "0.7"},
      {20, 40, 10, "2.5"},   // round(10 / 40 x 20 + 20)
      {0, 0, 5, "0.0"},      // no ticks: the minimum's
      {7, 0, 5, "0.7"},
      {5, 5, 3, "0.5"},      // ticks equal to the minimum
      {-30, 10, 0, "-3.0"},
      {-15, 10, 10, "1.0"},
      {-15, 10, 0, "-1.5"},
  };
  for (const Case& c : cases) {
    Run("b = ProgressBar({MinValue = " + std::to_string(c.minimum) + ", Ticks = " + std::to_string(c.ticks) +
        ", Value = " + std::to_string(c.value) + "}); s = b:GetVisualValue()");
    Push("s");
    EXPECT_STREQ(lua_tostring(L, -1), c.visual) << c.minimum << " " << c.ticks << " " << c.value;
    lua_pop(L, 1);
  }
  Run("b = ProgressBar({Ticks = 2147483647}); b:SetTickCount(2147483647); b:SetValue(1e300)");
  EXPECT_TRUE(True("b:GetTickCount() == 2147483646 and b:GetVisualValue() == b:GetVisualValue2()"));
}

TEST_F(ProgressBarTest, ColoursComeFromTablesOnlyAndSlotsOutOfRangeDoNothing) {
  ProgressBar* bar = Make(", Color = {255, 0, 0, 128}, EndColor = 7, BackgroundColor = {1, 2, 3, 4}");
  EXPECT_EQ(bar->SlotColor(ProgressBar::kStartColor), 0x80FF0000u);
  EXPECT_EQ(bar->Color(), 0x80FF0000u);   // the window's colour too
  EXPECT_EQ(bar->SlotColor(ProgressBar::kEndColor), 0u);
  EXPECT_EQ(bar->SlotColor(ProgressBar::kBackgroundColor), 0x04010203u);
  Run("b:SetEndColor(nil, {0, 0, 300, 255}); b:SetStartColor({9, 9, 9, 9}); b:SetGradientColor(1, {5, 5, 5, 5})"
      "; b:SetGradientColor(6, {1, 1, 1, 1}); b:SetGradientColor(-1, {1, 1, 1, 1}); b:SetGradientColor('x', {})");
  EXPECT_EQ(bar->SlotColor(ProgressBar::kEndColor), 0xFF0000FFu);
  EXPECT_EQ(bar->SlotColor(ProgressBar::kStartColor), 0x80FF0000u);
  EXPECT_EQ(bar->SlotColor(ProgressBar::kMiddleColor), 0x05050505u);
  EXPECT_NE(Error("b.GetValue({})").find("ProgressBar"), std::string::npos);
}

TEST_F(ProgressBarTest, PlainFillOverTheBackgroundInTheWindowsAlpha) {
  ProgressBar* bar = Make(", Color = {255, 0, 0, 255}, BackgroundColor = {0, 255, 0, 10}, Ticks = 4, Value = 1");
  bar->SetAlpha(0.5f);
  renderer.Clear();
  bar->Draw(bar->Layer());
  const std::vector<Rect2D> fills = RectsOf(Blank());
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].color, 0x8000FF00u);
  EXPECT_EQ(fills[1].x1 - fills[1].x0, 50);
  EXPECT_EQ(fills[1].color, 0x80FF0000u);
}

TEST_F(ProgressBarTest, GradientFillsPreFillValueAndBands) {
  ProgressBar* bar = Make(", DrawGradient = true, StartColor = {255, 0, 0, 255}, EndColor = {0, 0, 255, 255}"
                          ", PreFillSize = 50, TopEdgeAdjust = 4, Ticks = 100, Value = 40");
  std::vector<RecordingRenderer::Entry> quads = DrawQuads(bar);
  ASSERT_EQ(quads.size(), 2u);
  // The pre-fill: from the start colour to the colour a quarter of the way.
  const auto& pre = quads[0].quad;
  EXPECT_EQ(pre[0].x, 10);
  EXPECT_EQ(pre[1].x, 10 + 50 + 4);   // the top edge leans right
  EXPECT_EQ(pre[2].x, 60);
  EXPECT_EQ(Rgb(pre[0].color), 0xFF0000u);
  EXPECT_EQ(Rgb(pre[1].color), 0xBF0040u);   // (191, 0, 64)
  EXPECT_EQ(Rgb(pre[2].color), 0xBF0040u);
  // The value: 40 % of the rest, from there to 40 % of the way to the end.
  const auto& value = quads[1].quad;
  EXPECT_EQ(value[0].x, 64);
  EXPECT_EQ(value[1].x, 64 + 60);
  EXPECT_EQ(value[3].x, 60);
  EXPECT_EQ(Rgb(value[0].color), 0xBF0040u);
  EXPECT_EQ(Rgb(value[1].color), 0x73008Cu);   // (115, 0, 140)
  EXPECT_EQ(value[1].color >> 24, 255u);

  // A second value above shows a gain reaching three ticks past it; below, a
  // loss from three ticks before it to the value's end.
  Run("b:SetValue2(70); b:SetGradientColor(5, {0, 255, 0, 9}); b:SetGradientColor(4, {255, 255, 0, 9})");
  EXPECT_EQ(DrawQuads(bar).size(), 2u);   // the band colours were not given as properties
  Run("b2 = ProgressBar({Position = {10, 20}, Size = {200, 10}, DrawGradient = 1, Ticks = 100, PreFillSize = 50"
      ", Value2PositiveColor = {0, 255, 0, 255}, Value2NegativeColor = {255, 255, 0, 255}}); b2:SetValue(50)"
      "; b2:SetValue2(70)");
  auto* b2 = Global<ProgressBar>("b2");
  quads = DrawQuads(b2);
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(Rgb(quads[0].quad[0].color), 0x00FF00u);
  EXPECT_NEAR(quads[0].quad[2].x, 10 + 50 + 150 * 0.73f, 1);
  Run("b2:SetValue2(20)");
  quads = DrawQuads(b2);
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(Rgb(quads[2].quad[0].color), 0xFFFF00u);
  EXPECT_NEAR(quads[2].quad[3].x, 10 + 50 + 150 * 0.17f, 1);
  EXPECT_EQ(quads[2].quad[2].x, 10 + 50 + 75);
  Run("b2:SetValue(500)");   // both values at the ticks: no band
  EXPECT_EQ(DrawQuads(b2).size(), 2u);
}

TEST_F(ProgressBarTest, WithoutPreFillOneQuadAndWithoutTicksNoFill) {
  ProgressBar* bar = Make(", DrawGradient = 1, StartColor = {255, 0, 0, 255}, EndColor = {0, 0, 255, 255}"
                          ", Ticks = 4, Value = 1");
  std::vector<RecordingRenderer::Entry> quads = DrawQuads(bar);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(Rgb(quads[0].quad[0].color), 0xFF0000u);
  EXPECT_EQ(Rgb(quads[0].quad[1].color), 0xBF0040u);
  EXPECT_EQ(quads[0].quad[1].x, 10 + 50);
  // No ticks: nothing to fill, by the property or by the method.
  Run("b = ProgressBar({DrawGradient = 1, Size = {200, 10}, Ticks = 0, Value = 3})");
  EXPECT_TRUE(DrawQuads(Global<ProgressBar>("b")).empty());
  Run("b.Value2NegativeColor = 1; b:SetTickCount(4); b:SetValue(3); b:SetTickCount(-1)");
  EXPECT_TRUE(DrawQuads(Global<ProgressBar>("b")).empty());
  Run("b = ProgressBar({Size = {200, 10}, Ticks = 5, MinValue = 5, Value = 3})");
  renderer.Clear();
  Global<ProgressBar>("b")->Draw(3);
  ASSERT_EQ(RectsOf(Blank()).size(), 2u);
  EXPECT_EQ(RectsOf(Blank())[1].x1, RectsOf(Blank())[1].x0);   // fraction 0
}

TEST_F(ProgressBarTest, TheFillsTakeTheGlobalAlphaEvenInAWindowThatIgnoresIt) {
  ProgressBar* bar = Make(", StartColor = {255, 0, 0, 255}, Ticks = 1, Value = 1, IgnoreGlobalAlpha = 1");
  manager->SetGlobalAlpha(0.5f);
  GuiDrawing().ignoreGlobalAlpha = true;
  renderer.Clear();
  bar->Draw(bar->Layer());
  ASSERT_EQ(RectsOf(Blank()).size(), 2u);
  EXPECT_EQ(RectsOf(Blank())[1].color, 0x80FF0000u);
  EXPECT_TRUE(GuiDrawing().ignoreGlobalAlpha);   // restored
}

}  // namespace
}  // namespace vv::test

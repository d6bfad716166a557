// The post chain on the headless driver, read back from the back buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "RenderFixture.h"
#include "render/PostProcessor.h"

namespace vv::test {
namespace {

class PostChainTest : public ShadedTest {
 protected:
  void SetUp() override {
    ShadedTest::SetUp();
    device_->SetPostDataFolder(ShaderDir() + "../../");
    if (!device_->GetCaptureTexture(0)) device_->CreateCaptureTextures(1);
    ASSERT_NE(device_->GetCaptureTexture(0), nullptr);
    post_ = device_->GetPostProcessor();
    ASSERT_TRUE(post_->Ready());
    device_->MapPostSettings();
    device_->MutablePostSettings() = PostSettings{};
    device_->SetPostDetail(2);
    const float zero[4] = {0, 0, 0, 0};
    device_->SetColorLevels(4, zero);
    device_->SetBloomParams(0, 0, 0, 0, zero, 0);
    device_->SetPostColors(zero, zero, 0, 0, 0, 0);
  }

  // A picture with every pixel different: a gradient of vertex colours over
  // a background.
  void DrawPicture() {
    device_->Clear(0xFF204060u, 1.0f, kClearTarget | kClearDepth);
    struct Vertex {
      float x, y, z, rhw;
      uint32_t color;
      float u, v;
    };
    const Vertex v[4] = {{3.5f, 2.5f, 0.5f, 1, 0xFFFF0000u, 0, 0},
                         {60.5f, 2.5f, 0.5f, 1, 0xFF00FF00u, 1, 0},
                         {60.5f, 44.5f, 0.5f, 1, 0xFF0000FFu, 1, 1},
                         {3.5f, 44.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
    device_->SetTexture(0, nullptr);
    DrawQuad(v, kFvfXyzRhw | kFvfDiffuse | FvfTex(1), sizeof(Vertex));
  }

  // A white 2-D rectangle over pixels [4, 12) x [30, 38), then the frame presented.
  void PresentWithRect() {
    Material m;
    device_->Begin2D();
    device_->Set2DMaterial(&m);
    device_->AddRect(ScreenRect(4, 30, 12, 38, 0xFFFFFFFFu));
    device_->End2D();
    device_->Present();
  }

  static void ExpectAll(const std::vector<uint32_t>& pixels, uint32_t rgb, int tolerance) {
    int bad = 0;
    for (uint32_t p : pixels)
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((p >> shift) & 255) - int((rgb >> shift) & 255)) > tolerance) ++bad;
    EXPECT_EQ(bad, 0) << std::hex << "first pixel " << pixels[0] << ", wanted " << rgb;
  }

  PostProcessor* post_ = nullptr;
};

TEST_F(PostChainTest, NeutralSettingsLeaveThePictureAndCaptureItsCopy) {
  DrawPicture();
  const std::vector<uint32_t> before = Pixels();
  device_->RunPostProcess();
  EXPECT_EQ(Pixels(), before);
  // Nothing may leak into the next draws: the depth function is back.
  EXPECT_EQ(device_->GetRenderOption(kOptionDepthCompare), kCompareLessEqual);
}

TEST_F(PostChainTest, TheLowDetailPictureAndWhatIsDrawnOverItArePresentedTheRightWayUp) {
  // At low detail the last pass may draw the picture into the window,
  // which the 2-D layer then draws on until the frame is presented.
  device_->SetPostDetail(0);
  DrawPicture();
  const std::vector<uint32_t> before = Pixels();
  device_->RunPostProcess();
  EXPECT_EQ(Pixels(), before);
  PresentWithRect();
  const std::vector<uint32_t> shown = Pixels();
  ASSERT_EQ(shown.size(), before.size());
  const int width = device_->BackBufferWidth();
  int moved = 0;
  for (int y = 0; y < int(shown.size()) / width; ++y)
    for (int x = 0; x < width; ++x) {
      // The rectangle's inside, and the picture away from its edges.
      const bool inside = x >= 5 && x < 11 && y >= 31 && y < 37;
      const bool outside = x < 3 || x >= 13 || y < 29 || y >= 39;
      const uint32_t got = shown[size_t(y * width + x)] & 0xFFFFFFu;
      if (inside) moved += got != 0xFFFFFFu;
      if (outside) moved += got != (before[size_t(y * width + x)] & 0xFFFFFFu);
    }
  EXPECT_EQ(moved, 0);
  // The next frame is drawn into the back buffer again.
  DrawPicture();
  EXPECT_EQ(Pixels(), before);
}

TEST_F(PostChainTest, AReducedSceneIsPresentedWholeUnderAFullSizeHud) {
  if (!device_->SoftwareRasterizer()) GTEST_SKIP() << "only a software rasteriser draws into its window";
  DrawPicture();
  const std::vector<uint32_t> picture = Pixels();
  // The same frame with the scene drawn whole and reduced: the low detail's
  // post chain, then a 2-D rectangle, presented.
  auto frame = [&](float scale) {
    device_->SetPostDetail(0);
    device_->SetReducedSceneScale(scale);
    device_->BeginReducedScene();
    EXPECT_EQ(device_->DrawsReduced(), scale < 1.0f);
    DrawPicture();
    device_->RunPostProcess();
    device_->EndReducedScene();
    EXPECT_FALSE(device_->DrawsReduced());
    PresentWithRect();
    return Pixels();
  };
  const std::vector<uint32_t> whole = frame(1.0f);
  const std::vector<uint32_t> reduced = frame(kReducedSceneScale);
  device_->SetReducedSceneScale(kReducedSceneScale);
  ASSERT_EQ(reduced.size(), whole.size());
  int bad = 0, sharp = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t a = whole[size_t(y * kWidth + x)], b = reduced[size_t(y * kWidth + x)];
      // The rectangle is drawn whole-size over the picture in both; the
      // picture, a gradient over a background, is the same but for a
      // texel's blur at its edges.
      if (x >= 5 && x < 11 && y >= 31 && y < 37) sharp += (a & 0xFFFFFFu) == 0xFFFFFFu && (b & 0xFFFFFFu) == 0xFFFFFFu;
      if (x >= 3 && x < 13 && y >= 29 && y < 39) continue;
      const bool nearEdge = (std::abs(x - 3) <= 2 || std::abs(x - 60) <= 2) ||
                            (std::abs(y - 2) <= 2 || std::abs(y - 44) <= 2);
      if (nearEdge) continue;
      for (int shift = 0; shift < 24; shift += 8)
        bad += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 12;
    }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(sharp, 6 * 6);
  // Nothing reduced is left for the next frame, and at the high detail
  // nothing is reduced.
  device_->SetPostDetail(2);
  device_->BeginReducedScene();
  EXPECT_FALSE(device_->DrawsReduced());
  DrawPicture();
  EXPECT_EQ(Pixels(), picture);
}

TEST_F(PostChainTest, AReducedSceneKeepsEachViewportsRectangleOnTheWindow) {
  if (!device_->SoftwareRasterizer()) GTEST_SKIP() << "only a software rasteriser draws into its window";
  // Views cleared in the window's pixels land on the same pixels of the
  // window, read back before and after the picture goes up without a post
  // chain; whole-size edges at 2/3 fall between reduced pixels, which the
  // filter blends: one pixel each side is left out. The same at half the
  // side (a split screen's quarters), whose picture is that small.
  const struct {
    float scale;
    int width, height;
  } cases[] = {{kReducedSceneScale, 43, 32}, {0.5f, 32, 24}};
  for (const auto& c : cases) {
    device_->SetPostDetail(0);
    device_->SetReducedSceneScale(c.scale);
    device_->BeginReducedScene();
    ASSERT_TRUE(device_->DrawsReduced()) << c.scale;
    ASSERT_NE(device_->BackBufferTexture(), nullptr);
    EXPECT_EQ(device_->BackBufferTexture()->width, c.width) << c.scale;
    EXPECT_EQ(device_->BackBufferTexture()->height, c.height) << c.scale;
    struct View {
      int x, y, w, h;
      uint32_t color;
    } views[] = {{0, 0, 32, 48, 0xFFFF0000u}, {32, 0, 32, 24, 0xFF00FF00u}, {32, 24, 32, 24, 0xFF0000FFu}};
    for (const View& v : views) {
      device_->SetViewport(v.x, v.y, v.w, v.h, 0);
      device_->Clear(v.color, 1.0f, kClearTarget | kClearDepth);
    }
    device_->SetViewport(0, 0, kWidth, kHeight, 0);
    for (bool presented : {false, true}) {
      if (presented) {
        device_->EndReducedScene();
        EXPECT_TRUE(device_->DrawsIntoWindow());
        device_->Present();
      }
      const std::vector<uint32_t> shown = Pixels();
      int bad = 0;
      for (const View& v : views)
        for (int y = v.y + 2; y < v.y + v.h - 2; ++y)
          for (int x = v.x + 2; x < v.x + v.w - 2; ++x)
            bad += (shown[size_t(y * kWidth + x)] & 0xFFFFFFu) != (v.color & 0xFFFFFFu);
      EXPECT_EQ(bad, 0) << (presented ? "presented" : "read while reduced") << ", scale " << c.scale;
    }
  }
  device_->SetReducedSceneScale(kReducedSceneScale);
}

TEST_F(PostChainTest, AGreyRemapTurnsTheScreenGrey) {
  device_->MutablePostSettings().colorFilter = true;
  DrawPicture();
  device_->RunPostProcess();
  ExpectAll(Pixels(), 0x808080u, 0);
}

TEST_F(PostChainTest, AFlatPictureStaysFlatThroughBloomAndAFullRadialBlur) {
  // Below the threshold nothing blooms; the radial result replaces the
  // picture at full opacity, so every pass must carry the colour through,
  // on the high detail's full-size copy and the low detail's small one.
  for (int detail : {2, 0})
  for (bool downsampled : {false, true}) {
    device_->SetPostDetail(detail);
    PostSettings& s = device_->MutablePostSettings();
    s.bloomDownsampled = downsampled;
    s.bloomPasses = 3;
    s.radialBlurShow = true;
    s.radialBlurPasses = 3;
    const float one[4] = {1, 1, 1, 1}, full[1] = {128};
    device_->SetColorLevels(1, full);
    device_->SetBloomParams(0, 1, 0.9f, 1, one, 1);
    device_->Clear(0xFF3080C0u, 1.0f, kClearTarget);
    device_->RunPostProcess();
    ExpectAll(Pixels(), 0x3080C0u, 2);
  }
}

TEST_F(PostChainTest, BloomAddsTheBrightPartScaledByTheCappedGain) {
  struct Case {
    uint32_t picture;
    float threshold, scale, colorFactor;
    uint32_t expected;
  } cases[] = {
      // (0.753 - 0.5) x gain 1, times the colour 0.5: +32.
      {0xC0C0C0u, 0.5f, 0.5f, 0.5f, 0xE0E0E0u},
      // Gain 10 counts as 4: 26 x 4 x 0.25 = +26 (uncapped it would be +65).
      {0x1A1A1Au, 0.0f, 10.0f, 0.25f, 0x343434u},
      // Nothing over the threshold: unchanged.
      {0x606060u, 0.5f, 0.5f, 1.0f, 0x606060u},
  };
  // The low detail's small chain, with its one premultiplied overlay pass
  // and its smaller targets, adds the same.
  for (int detail : {2, 0})
  for (const Case& c : cases) {
    device_->SetPostDetail(detail);
    const float one[4] = {1, 1, 1, 1};
    device_->SetBloomParams(0, 1, c.threshold, c.scale, one, c.colorFactor);
    device_->Clear(0xFF000000u | c.picture, 1.0f, kClearTarget);
    device_->RunPostProcess();
    ExpectAll(Pixels(), c.expected, 2);
    // The low detail works on smaller targets of the window's shape, made
    // anew as it changes.
    EXPECT_EQ(post_->Target(0)->width, detail <= 0 ? kPostLowTargetSize : kPostTargetSize);
    EXPECT_EQ(post_->Target(0)->height, detail <= 0 ? kPostLowTargetSize * kHeight / kWidth : kPostTargetSize);
  }
}

TEST_F(PostChainTest, BloomAndRadialBlurTogetherLeaveWhatTheirOverlaysOneAfterTheOtherLeave) {
  // Both effects showing take the one-pass composite; the reference is the
  // same passes with the bloom's overlay and then the radial blur's blended
  // onto the picture.
  PostSettings& s = device_->MutablePostSettings();
  s.radialBlurPasses = 2;
  const float one[4] = {1, 1, 1, 1}, half[1] = {64};
  device_->SetColorLevels(1, half);
  device_->SetBloomParams(0, 1, 0.3f, 1, one, 0.8f);
  DrawPicture();
  const std::vector<uint32_t> before = Pixels();
  device_->RunPostProcess();
  const std::vector<uint32_t> together = Pixels();

  const float color[4] = {0.8f, 0.8f, 0.8f, 0.8f}, center[2] = {0.5f, 0.5f};
  DrawPicture();
  DeviceTexture* scene = post_->Target(kPostSceneTarget);
  ASSERT_TRUE(device_->CopyRenderTargetTo(scene));
  device_->PushRenderTarget();
  post_->BrightPass(scene, 0.3f, 1 / 0.7f, true, false);
  post_->BoxBlurPass(0, 1, 0);
  post_->BoxBlurPass(1, 0, 1);
  post_->CombinePass(scene, 0, 1, color, one);
  device_->PopRenderTarget();
  post_->BloomOverlay(0, color, false);
  device_->PushRenderTarget();
  post_->RadialPass(1, 0, 0.97f, center);
  post_->RadialPass(0, 1, 0.97f * 0.97f, center);
  device_->PopRenderTarget();
  post_->MaskOverlay(1, 0.5f, false);
  const std::vector<uint32_t> apart = Pixels();

  EXPECT_NE(apart, before);
  ASSERT_EQ(together.size(), apart.size());
  int bad = 0;
  for (size_t i = 0; i < apart.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      bad += std::abs(int((together[i] >> shift) & 255) - int((apart[i] >> shift) & 255)) > 2;
  EXPECT_EQ(bad, 0);
}

TEST_F(PostChainTest, TheLowDetailsFewerSmallPassesLeaveWhatItsPassesOneByOneLeave) {
  // The low detail's usual chain (two bloom blurs, two radial passes, both
  // overlays) takes three small passes; the reference is the small chain's
  // seven passes one by one, on a picture whose every pixel differs.
  device_->SetPostDetail(0);
  const float one[4] = {1, 1, 1, 1}, half[1] = {64};
  device_->SetColorLevels(1, half);
  device_->SetBloomParams(0, 1, 0.3f, 1, one, 0.8f);
  DrawPicture();
  device_->Present();
  const std::vector<uint32_t> plain = Pixels();
  DrawPicture();
  device_->RunPostProcess();
  device_->Present();
  const std::vector<uint32_t> merged = Pixels();

  const float color[4] = {0.8f, 0.8f, 0.8f, 0.8f}, center[2] = {0.5f, 0.5f};
  DrawPicture();
  ASSERT_TRUE(post_->SmallScene(device_->BackBufferTexture()));
  DeviceTexture* small = post_->Target(kPostSmallSceneTarget);
  device_->PushRenderTarget();
  post_->BrightPass(small, 0.3f, 1 / 0.7f, true, false);
  post_->BoxBlurPass(0, 1, 0);
  post_->BoxBlurPass(1, 0, 1);
  post_->CombinePass(small, 0, 1, color, one);
  post_->RadialPass(1, 2, 0.97f, center);
  post_->RadialPass(2, 1, 0.97f * 0.97f, center);
  device_->PopRenderTarget();
  ASSERT_TRUE(post_->OverlayPass(0, 1, color, 0.5f));
  device_->Present();
  const std::vector<uint32_t> apart = Pixels();

  ASSERT_EQ(merged.size(), apart.size());
  int moved = 0, bad = 0, near = 0, worst = 0;
  for (size_t i = 0; i < apart.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(int((merged[i] >> shift) & 255) - int((apart[i] >> shift) & 255));
      worst = std::max(worst, d);
      bad += d > 5;
      near += d > 3;
      moved += std::abs(int((plain[i] >> shift) & 255) - int((apart[i] >> shift) & 255)) > 8;
    }
  // Both effects show: the comparison is not between two plain pictures.
  EXPECT_GT(moved, int(apart.size()) / 4);
  // The merged passes read the blurs between texels where the passes one
  // by one read them at texels: a few levels apart at the picture's sharp
  // edges, closer elsewhere.
  EXPECT_EQ(bad, 0) << "largest difference " << worst;
  EXPECT_LT(near, int(apart.size()) * 3 / 20);
}

}  // namespace
}  // namespace vv::test

#include "gui/LoadingScreenLayout.h"

#include <algorithm>

#include "render/DeviceTexture.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "ui/GuiDraw.h"

namespace vv {

namespace {

constexpr uint32_t kLayoutTextureFlags = 4;
constexpr int kScrollPeriodMs = 1024;
// The bar texture's rows that hold the stripes.
constexpr float kBarV0 = 0.015625f;
constexpr float kBarV1 = 0.9375f;

void DropTexture(Material& material) {
  if (material.textures[0]) material.textures[0]->Release();
  material.textures[0] = nullptr;
}

}  // namespace

LoadingScreenLayout::~LoadingScreenLayout() { ReleaseTextures(); }

void LoadingScreenLayout::SetBar(std::string image, float x, float y, float width, float height) {
  showsBar_ = true;
  barImage_ = std::move(image);
  barX_ = x;
  barY_ = y;
  barWidth_ = width;
  barHeight_ = height;
}

void LoadingScreenLayout::LoadTextures(Renderer& renderer) {
  ReleaseTextures();
  if (showsBar_ && !barImage_.empty())
    barMaterial_.textures[0] = renderer.LoadTexture(nullptr, barImage_.c_str(), kLayoutTextureFlags);
}

void LoadingScreenLayout::ReleaseTextures() { DropTexture(barMaterial_); }

void LoadingScreenLayout::Draw(Renderer& renderer, int ms) {
  renderer.SetRenderOption(2, 0);
  renderer.SetRenderOption(3, 8);
  renderer.Begin2D();
  renderer.SetWorldIdentity();
  renderer.SetShaderState(0);
  renderer.Flush2D(3);
  if (showsBar_) DrawBar(renderer, ms);
  renderer.Flush2D(3);
  renderer.End2D();
}

void LoadingScreenLayout::DrawBar(Renderer& renderer, int ms) {
  const GuiDrawState& screen = GuiDrawing();
  const float v = std::clamp(barValue_, 0.0f, 1.0f);
  // A negative time (a clock set back) still scrolls within one period.
  const int phase = ((ms % kScrollPeriodMs) + kScrollPeriodMs) % kScrollPeriodMs;
  const float u0 = 1.0f - float(phase) / float(kScrollPeriodMs);
  renderer.Set2DMaterial(&barMaterial_);
  renderer.AddRect({barX_ * screen.scaleX, barY_ * screen.scaleY, (barX_ + v * barWidth_) * screen.scaleX,
                    (barY_ + barHeight_) * screen.scaleY, u0, kBarV0, u0 + v, kBarV1, 0xFFFFFFFFu});
}

}  // namespace vv

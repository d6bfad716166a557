/*
 * Draws a loading bar while a load runs, redrawing from the progress reports and from the
 * page-load hook. Begin divides the bar into stages, loads the textures and makes the screen
 * current; Advance and NextStage move the bar; End frees the textures and the hook. One screen is
 * current at a time, and timer_, lastDraw_ and drawDue_ limit how often it is redrawn.
 */
#include "gui/LoadingProgressScreen.h"

#include <algorithm>

#include "core/File.h"
#include "gui/LoadingScreenLayout.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/TiledImage.h"

namespace vv {

namespace {

LoadingProgressScreen* g_current = nullptr;

void RedrawCurrent() {
  if (g_current) g_current->Redraw();
}

}  // namespace

LoadingProgressScreen::LoadingProgressScreen(Renderer& renderer)
    : renderer_(renderer), background_(std::make_unique<TiledImage>()) {}

LoadingProgressScreen::~LoadingProgressScreen() {
  // A screen destroyed while it runs must not leave the hook pointing at it.
  if (active_ || g_current == this) End();
}

LoadingProgressScreen* LoadingProgressScreen::Current() { return g_current; }

void LoadingProgressScreen::Begin(int stages, LoadingScreenLayout& layout, const char* levelBackground,
                                  std::function<void()> tick) {
  if (g_current && g_current != this) g_current->End();
  g_current = this;
  timer_.Reset();
  SetPageLoadHook(&RedrawCurrent);
  lastDraw_ = 0;
  tick_ = std::move(tick);
  stageCount_ = std::clamp(stages, 1, kMaxStages);
  layout_ = &layout;
  currentStage_ = 0;
  stageProgress_ = 0;

  // With three or more stages the outer ones take a quarter each and the middle ones share the
  // half between: four stages start at 0, 0.25, 0.5 and 0.75. A single stage starts at 0.75.
  const int n = stageCount_;
  if (n == 1) {
    stageStart_[0] = 0.75f;
    stageLength_[0] = 0.25f;
  } else if (n == 2) {
    stageStart_[0] = 0.0f;
    stageStart_[1] = 0.5f;
    stageLength_[0] = stageLength_[1] = 0.5f;
  } else {
    stageStart_[0] = 0.0f;
    stageLength_[0] = 0.25f;
    const float middle = 0.5f / float(n - 2);
    for (int i = 1; i <= n - 2; ++i) {
      stageStart_[i] = 0.25f + float(i - 1) * middle;
      stageLength_[i] = middle;
    }
    stageStart_[n - 1] = 0.75f;
    stageLength_[n - 1] = 0.25f;
  }

  // The background needs a real device; a recording or null renderer draws
  // the layout alone.
  if (auto* device = dynamic_cast<RenderDevice*>(&renderer_)) {
    const char* file = levelBackground ? levelBackground : layout.Background().c_str();
    if (file && *file) background_->Load(*device, file, false);
  }
  layout.LoadTextures(renderer_);
  // Loading the textures may have run the hook and moved lastDraw_, so the clock starts again
  // here. active_ is set last, which keeps such calls from drawing a screen half set up.
  timer_.Reset();
  lastDraw_ = 0;
  drawDue_ = true;
  active_ = true;
}

float LoadingProgressScreen::Value() const {
  return stageStart_[currentStage_] + stageLength_[currentStage_] * stageProgress_;
}

void LoadingProgressScreen::Advance(float amount) {
  timer_.Update();
  const int32_t now = timer_.GetTotal();
  stageProgress_ += amount;
  // The first report after Begin or NextStage always draws. A flag, not a
  // last-draw time of 0: a frame drawn in the first millisecond would leave
  // that time at 0 and every report after it would draw.
  if (!drawDue_ && now - lastDraw_ < kRedrawIntervalMs) return;
  drawDue_ = false;
  lastDraw_ = now;
  DrawIfActive(now);
}

void LoadingProgressScreen::Redraw() {
  timer_.Update();
  const int32_t now = timer_.GetTotal();
  if (now - lastDraw_ < kRedrawIntervalMs) return;
  lastDraw_ = now;
  drawDue_ = false;
  DrawIfActive(now);
}

void LoadingProgressScreen::DrawIfActive(int32_t now) {
  stageProgress_ = std::min(stageProgress_, 1.0f);
  if (active_) Draw(now, Value());
}

void LoadingProgressScreen::NextStage() {
  lastDraw_ = 0;
  // Without the flag the interval could swallow the frame that shows the stage full; the excess
  // over 1 is cut off in DrawIfActive.
  drawDue_ = true;
  Advance(1.0f);  // the finished stage is drawn full
  if (currentStage_ + 1 < stageCount_) {
    ++currentStage_;
    stageProgress_ = 0;
  } else {
    stageProgress_ = 1.0f;
  }
}

void LoadingProgressScreen::Draw(int32_t now, float value) {
  if (!layout_) return;
  // The bar is drawn from a tenth upwards: 0 gives 0.1, 0.375 gives 0.4375 and 1 stays 1.
  layout_->SetBarValue(value * 0.9f + 0.1f);
  if (!renderer_.BeginScene(float(now) * 0.001f)) return;
  if (auto* device = dynamic_cast<RenderDevice*>(&renderer_); device && !background_->Tiles().empty()) {
    renderer_.Begin2D();
    background_->Draw(*device, 1.0f);
    renderer_.Flush2D(3);
    renderer_.End2D();
  }
  layout_->Draw(renderer_, now);
  renderer_.EndScene();
  // The tick runs on the finished frame before Present; a scene that cannot begin skips both.
  if (tick_) tick_();
  renderer_.Present();
}

void LoadingProgressScreen::End() {
  active_ = false;
  // A screen that is no longer current must leave the hook to its successor.
  if (g_current == this) {
    SetPageLoadHook(nullptr);
    g_current = nullptr;
  }
  background_->Free();
  if (layout_) layout_->ReleaseTextures();
  layout_ = nullptr;
}

}  // namespace vv

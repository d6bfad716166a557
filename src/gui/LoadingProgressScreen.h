#pragma once

// The program's one loading progress: it knows how far a load has come and
// redraws the loading screen at most every 40 ms while the loaders report.
// The load is cut into stages that share the bar. While a screen runs it
// is the current progress and the file layer's page-load hook redraws it,
// so that long blocking reads keep the screen alive.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Timer.h"
#include "game/race/RaceLoadingScreen.h"

namespace vv {

class LoadingScreenLayout;
class Renderer;
class TiledImage;

class LoadingProgressScreen : public RaceLoadingScreen {
 public:
  static constexpr int kMaxStages = 64;
  static constexpr int32_t kRedrawIntervalMs = 40;

  explicit LoadingProgressScreen(Renderer& renderer);
  ~LoadingProgressScreen() override;
  LoadingProgressScreen(const LoadingProgressScreen&) = delete;
  LoadingProgressScreen& operator=(const LoadingProgressScreen&) = delete;

  // Starts a screen of `stages` stages (clamped to 1..64) drawing `layout`
  // over the level's background, or the layout's own when none is given.
  // The tick runs after each redraw.
  void Begin(int stages, LoadingScreenLayout& layout, const char* levelBackground = nullptr,
             std::function<void()> tick = {});
  void Advance(float amount) override;
  void Redraw() override;
  void CompleteStage() override { NextStage(); }
  void NextStage();
  // Draws one frame at once with the bar at `value` (0..1).
  void Draw(int32_t now, float value);
  void End();

  bool Active() const { return active_; }
  int StageCount() const { return stageCount_; }
  int CurrentStage() const { return currentStage_; }
  float StageStart(int stage) const { return stageStart_[stage]; }
  float StageLength(int stage) const { return stageLength_[stage]; }
  // Where the bar stands now, 0..1.
  float Value() const;

  // The screen running now, or null.
  static LoadingProgressScreen* Current();

 private:
  void DrawIfActive(int32_t now);

  Renderer& renderer_;
  bool active_ = false;
  int stageCount_ = 1;
  int currentStage_ = 0;
  float stageStart_[kMaxStages] = {};
  float stageLength_[kMaxStages] = {};
  float stageProgress_ = 0;
  std::unique_ptr<TiledImage> background_;
  Timer timer_;
  int32_t lastDraw_ = 0;
  bool drawDue_ = false;
  std::function<void()> tick_;
  LoadingScreenLayout* layout_ = nullptr;
};

}  // namespace vv

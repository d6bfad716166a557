#pragma once

#include <cstdio>
#include <memory>

#include "camera/RaceViewRenderer.h"
#include "game/GameRaceView.h"
#include "render/CameraNode.h"

namespace vv {

// The game's race views: a race view renderer on the current renderer
// while a track is shown (made with the views' count when the track comes,
// gone with it), and the views' own camera 2 m above the track's first
// start point, looking along it, for views that bring none. With
// VELVANE_PASS_TIMES=FILE each frame of the views appends a line to FILE:
// its passes' microseconds by name, each pass finished on its own, and last
// "outside", what came between its last pass and the next frame's first
// (the HUDs, the overlays, Present, the next frame's step and clear).
class RaceViewService : public GameRaceView {
 public:
  RaceViewService();
  ~RaceViewService() override;
  RaceViewService(const RaceViewService&) = delete;
  RaceViewService& operator=(const RaceViewService&) = delete;

  static constexpr float kEyeHeight = 2.0f;
  static constexpr float kFov = 1.4f;  // horizontal, radians
  static constexpr float kNear = 0.5f, kFar = 1000.0f;

  void SetTrack(Track* track) override;
  void Render(Renderer& renderer) override;
  void SetViewCount(int count) override;
  void RenderViews(Renderer& renderer, const View* views, int count) override;

  RaceViewRenderer* ViewRenderer() const { return renderer_.get(); }
  const CameraNode& OwnCamera() const { return camera_; }

 private:
  std::unique_ptr<RaceViewRenderer> renderer_;
  int viewCount_ = 1;
  CameraNode camera_;
  std::FILE* passLog_ = nullptr;
  std::unique_ptr<PassClock> passClock_;
  bool passClockRunning_ = false;
};

}  // namespace vv

#pragma once

#include <cstdint>
#include <memory>

#include "game/GameRaceView.h"
#include "render/CameraNode.h"
#include "world/VisibleList.h"

namespace vv {

class RenderQueue;

// One view whose camera stands 2 m above the track's first start point,
// looking along it. Per view it runs the world's calls in their order
// (lighting, sky with the sun's occlusion, culling, the world, the plants, the wires,
// the light sprites, the water plane, the sun flare), those whose subsystems are missing doing nothing
// yet.
// Stand-in: the race view renderer drawing each player view from its camera.
class StandInRaceView : public GameRaceView {
 public:
  StandInRaceView();
  ~StandInRaceView() override;
  void SetTrack(Track* track) override;
  void Render(Renderer& renderer) override;
  // Each view from its camera (the stand-in's own where it has none) in
  // its rectangle; the device's viewport is the whole target again after.
  void RenderViews(Renderer& renderer, const View* views, int count) override;

  const CameraNode& Camera() const { return camera_; }

 private:
  void RenderView(Renderer& renderer, CameraNode& camera, int width, int height);

  Track* track_ = nullptr;
  CameraNode camera_;
  VisibleList visible_;
  std::unique_ptr<RenderQueue> queue_;
  // The plants' and sprites' clock: 16 ms a drawn frame, so that a headless
  // run draws the same frames every time.
  uint32_t timeMs_ = 0;
};

}  // namespace vv

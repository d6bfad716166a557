#pragma once

// What the game object needs of the race views: drawing the current
// track's world from the views' cameras. The camera subsystem implements
// it; start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class CameraNode;
class Renderer;
class Track;

class GameRaceView : public RefCounted<GameRaceView> {
 public:
  virtual ~GameRaceView() = default;
  // The track the views show from now on (none: nothing is drawn); the
  // cameras are placed for it.
  virtual void SetTrack(Track* track) = 0;
  // Draws every view inside the device's scene.
  virtual void Render(Renderer& renderer) = 0;

  // A race view: its rectangle on the device, the camera it shows (none:
  // the renderer's own) and the frame's camera factor (1 normally, more
  // while the car shakes or lies wrecked).
  struct View {
    int32_t left = 0, top = 0, width = 0, height = 0;
    CameraNode* camera = nullptr;
    float factor = 1.0f;
  };
  // The race screen's views: how many there will be (1 to 4), then every
  // frame each one drawn into its rectangle.
  virtual void SetViewCount(int /*count*/) {}
  virtual void RenderViews(Renderer& renderer, const View* /*views*/, int /*count*/) { Render(renderer); }
};

}  // namespace vv

#pragma once

// What the game object needs of the race views: drawing the current
// track's world from the views' cameras. The camera subsystem implements
// it; start-up installs it.

#include "core/RefCounted.h"

namespace vv {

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
};

}  // namespace vv

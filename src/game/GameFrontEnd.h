#pragma once

// What the game object needs of the front end of menu mode and its loading
// screens: the menus' frame, the controller that drives them, the started
// flag of the title screen and the loading bar the scripts advance. The GUI
// subsystem implements it; start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class GameFrontEnd : public RefCounted<GameFrontEnd> {
 public:
  virtual ~GameFrontEnd() = default;
  // The front end is entered (its menus start) and left (they shut down).
  virtual void Enter() {}
  virtual void Leave() {}
  // One frame of menu logic.
  virtual void Update(int32_t ms) = 0;
  // One frame of the menus' drawing, inside the renderer's scene.
  virtual void Draw(int32_t /*ms*/) {}
  // The controller driving the menus, -1 when none.
  virtual int32_t ActiveController() const = 0;
  // The title screen has been passed.
  virtual void SetStarted() = 0;
  // Adds a share to the running loading screen's bar, when one runs.
  virtual void AdvanceLoadingBar(float fraction) = 0;
  // True while the menus change pages, when a choice pressed is dropped.
  virtual bool SwitchingPages() const { return false; }
};

}  // namespace vv

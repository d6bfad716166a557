#pragma once

// A one-line bar across the top of the screen that always shows the window
// manager's current status text (wm.SetStatusText), in the manager's
// system font, on the topmost drawn layer.

#include "ui/Window.h"

namespace vv {

class StatusBar : public Window {
 public:
  // At (10, 10), as wide as the root less 20, as high as the system font,
  // on layer 6; a creation table may still move it.
  StatusBar();

  // On its own layer, visible or not: the title becomes the status text and
  // is drawn.
  void Draw(int layer) override;
};

}  // namespace vv

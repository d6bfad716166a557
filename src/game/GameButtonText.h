#pragma once

// What the game's overlays need of the front end's text drawing: a line in
// which the names of buttons are drawn as the controller's button pictures.
// The GUI subsystem implements it and start-up installs it in
// `gameButtonText` (none: the line is drawn as plain text).

#include <string_view>

namespace vv {

class Font;

class GameButtonText {
 public:
  virtual ~GameButtonText() = default;
  virtual void DrawTextWithButtonIcons(Font& font, std::u16string_view text, float x, float y) = 0;
};

inline GameButtonText* gameButtonText = nullptr;

}  // namespace vv

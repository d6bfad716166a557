#pragma once

// What the game's overlays need of the front end's text drawing: a line in
// which the names of buttons are drawn as the controller's button pictures.
// The GUI subsystem implements it and start-up installs it in
// `gameButtonText` (none: the line is drawn as plain text).

#include <string_view>

namespace vv {

class Font;
struct AtlasSprite;

class GameButtonText {
 public:
  virtual ~GameButtonText() = default;
  virtual void DrawTextWithButtonIcons(Font& font, std::u16string_view text, float x, float y) = 0;
  // The picture of a controller button by its index in the front end's
  // table of button pictures; null when there is none (not loaded, or an
  // index outside the table).
  virtual const AtlasSprite* ButtonIcon(int /*index*/) { return nullptr; }
};

inline GameButtonText* gameButtonText = nullptr;

}  // namespace vv

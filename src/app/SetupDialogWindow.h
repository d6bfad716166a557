#pragma once

// The setup dialog in a window of its own on the render device, drawn with
// the game's fonts.

#include "app/SetupDialog.h"
#include "app/SetupDialogView.h"

namespace vv {

class Font;
class RenderDevice;

// Runs the dialog modally in its own window on the device (which is shut
// down again afterwards). Returns the dialog's result: PLAY, QUIT (also when
// the window is closed), or kOpen when no window could be opened.
SetupDialog::Result RunSetupDialog(RenderDevice& device, SetupDialog& dialog);

inline constexpr const char* kSetupDialogFont = "Medium";
// The game's fonts loaded on the current device, and the dialog's font;
// null when the fonts file is not there.
Font* LoadSetupDialogFont();
// Texts drawn with the font (nothing without one).
SetupDialogView::TextDrawer SetupDialogText(Font* font);

// Draws one frame of the dialog on the device and saves it as a BMP file.
bool SaveSetupDialogShot(RenderDevice& device, const SetupDialogView& view, const SetupDialogView::TextDrawer& text,
                         const char* path);

}  // namespace vv

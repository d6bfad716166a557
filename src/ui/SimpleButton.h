#pragma once

// The button native GUI code builds from images: a three-slice bar under a
// font, or an inactive and an active image, the active one drawn in part
// to show progress. Scripts reach it through the window methods only.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class SimpleButton : public Window {
 public:
  // Registered at once under an automatic name.
  SimpleButton();

  // FONT, BITMAP, BITMAP_ACTIVE and BITMAP_INACTIVE go to their slots.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  // The images and the title; neither the draw callback nor the children.
  void Draw(int layer) override;
  // The action callback's answer to (value, 0); 0 without a callback.
  int Activate() override;
  // The action code activates; the other buttons the building code asks
  // for go to the input callback.
  bool OnInput(int flag, int code, int extra) override;
  // Only the visible bit: no focus change and nothing for the children.
  void Show() override { state_ |= kWindowVisible; }
  void Hide() override { state_ &= ~kWindowVisible; }
  // The button alpha, which multiplies the colour's alpha when drawn.
  void SetAlpha(float alpha) override { buttonAlpha_ = alpha; }

  void SetPartial(bool on) { partial_ = on; }
  void SetProgress(bool on) { progress_ = on; }
  void SetTextureRect(float u0, float v0, float u1, float v1) {
    uv_[0] = u0, uv_[1] = v0, uv_[2] = u1, uv_[3] = v1;
  }
  void SetValue(int value) { value_ = value; }
  float ButtonAlpha() const { return buttonAlpha_; }
  int Value() const { return value_; }
  GuiResource* Bitmap() const { return bitmap_; }
  GuiResource* ActiveBitmap() const { return active_; }
  GuiResource* InactiveBitmap() const { return inactive_; }

 private:
  bool partial_ = false;
  bool progress_ = false;
  float uv_[4] = {0, 0, 1, 1};
  int value_ = 0;
  float buttonAlpha_ = 1.0f;
  GuiResource* font_ = nullptr;
  GuiResource* bitmap_ = nullptr;
  GuiResource* active_ = nullptr;
  GuiResource* inactive_ = nullptr;
};

}  // namespace vv

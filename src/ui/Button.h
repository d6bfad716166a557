#pragma once

// The ordinary menu button: an image for its normal and its highlighted
// state, its title in a font, a colour by selection inside a group, and
// activation reported to its script (onAction) or to its parent.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class Button : public Window {
 public:
  Button();

  // FONT the font, BITMAP_ACTIVE and BITMAP_INACTIVE their images, BITMAP
  // both.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  // Posts the child action to the parent when asked to, else onAction to
  // itself; both run at the next dispatch.
  int Activate() override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;
  // A new button made from the current call's arguments, with this one's
  // font, images and size; its script object is left on the stack.
  bool Clone(lua_State* L) override;

  uint32_t* ActiveColor() { return &activeColor_; }
  uint32_t* InactiveColor() { return &inactiveColor_; }
  GuiResource* Active() const { return active_; }
  GuiResource* Inactive() const { return inactive_; }
  GuiResource* FontResource() const { return font_; }

 private:
  GuiResource* font_ = nullptr;
  GuiResource* active_ = nullptr;
  GuiResource* inactive_ = nullptr;
  uint32_t inactiveColor_ = 0xFF808080u;
  uint32_t activeColor_ = 0xFFFFFFFFu;
};

ScriptRegistration* ButtonMethods();

// The button activation the groups share: a child action posted to the
// parent when the window calls its parent on action and has one, else
// onAction posted to the window itself.
int PostButtonActivation(Window& window);

}  // namespace vv

/*
 * Draws a two-state option and flips it on a click. AttachResource sorts images and font into
 * slots by resource kind, and Draw uses whichever slots are filled, picking the tick from
 * checked_. OnClick flips that flag and tells either the parent or the box's own script;
 * SetChecked changes it silently.
 */
#include "ui/widgets/CheckBox.h"

#include "script/ScriptValue.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

// The tick stands this far right of the box's left edge.
constexpr float kTickIndent = 10.0f;

}  // namespace

CheckBox::CheckBox() : Window(kWindowCheckBox) {
  SetStyleFlags(kStyleSound);
  SetHandlerMask(kHandleCommands | kHandlePointer);
}

void CheckBox::AttachResource(GuiResource* resource) {
  if (!resource) return;
  switch (resource->Kind()) {
    case kResourceBitmap: background_ = resource; break;
    case kResourceBitmapActive: checkedImage_ = resource; break;
    case kResourceBitmapInactive: uncheckedImage_ = resource; break;
    case kResourceFont: font_ = resource; break;
    default: break;
  }
}

void CheckBox::DetachResource(GuiResource* resource) {
  // Checks every slot, so no pointer to the detached resource stays behind.
  for (GuiResource** slot : {&background_, &checkedImage_, &uncheckedImage_, &font_})
    if (*slot == resource) *slot = nullptr;
}

void CheckBox::Draw(int layer) {
  if (BeginDraw(layer)) {
    if (background_) DrawResourceInWindow(background_, nullptr, true, this);
    const GuiPoint a = GetAbsolutePosition();
    // A checked box without a checked image shows no tick at all.
    GuiResource* tick = checked_ ? checkedImage_ : uncheckedImage_;
    // A tick 20 wide moves the title 30 to the right; without a tick it starts at the left edge.
    float titleIndent = 0;
    if (tick) {
      const float tickWidth = GetResourceWidth(tick);
      DrawResource({a.x + kTickIndent, a.y, tickWidth, height_}, tick, nullptr);
      titleIndent = tickWidth + kTickIndent;
    }
    if (font_ && font_->Kind() == kResourceFont) {
      GuiDrawState& drawing = GuiDrawing();
      drawing.vertexColorsOn = false;
      // The text box is multiplied by the GUI scale here, while the tick is passed unscaled.
      const GuiRect box{(a.x + titleIndent) * drawing.scaleX, a.y * drawing.scaleY, width_ * drawing.scaleX,
                        height_ * drawing.scaleY};
      DrawWindowText(title_, box, font_->GetFont(), font_->Color(), false, 1.0f);
    }
  }
  Window::Draw(layer);
}

void CheckBox::OnClick(int x, int y) {
  // A click without the pointer over a visible box changes nothing but still reaches the base
  // class.
  if (IsVisible() && (state_ & kWindowPointerOver)) {
    // Flipped before the event is queued, so its handler reads the new state.
    checked_ = !checked_;
    WindowManager* manager = WindowManager::Current();
    if (HasStyleFlag(kStyleCallParentOnAction) && parent_) {
      if (manager) manager->PostEvent(manager->NewEvent(kGuiChildAction, this), parent_, nullptr);
    } else {
      PostScriptEvent(this, "onAction");
    }
  }
  Window::OnClick(x, y);
}

namespace {

CheckBox* Self(lua_State* L) {
  return static_cast<CheckBox*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<CheckBox>()));
}

int GetChecked(lua_State* L) {
  const CheckBox* box = Self(L);
  if (!box) return 0;
  lua_pushnumber(L, box->Checked() ? 1 : 0);
  return 1;
}

int SetChecked(lua_State* L) {
  // Any nonzero integer checks the box.
  if (CheckBox* box = Self(L)) box->SetChecked(ScriptValue(L, 2).ToInt() != 0);
  return 0;
}

ScriptRegistration g_checkBoxMethods[] = {
    {"SetChecked", SetChecked, 0},
    {"GetChecked", GetChecked, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* CheckBoxMethods() { return g_checkBoxMethods; }

}  // namespace vv

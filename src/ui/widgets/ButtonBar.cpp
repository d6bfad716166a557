/*
 * Draws and steers a row of buttons, either as a sliding carousel or as a plain centred row. Keys
 * arrive in OnInput and may start a slide, which is just a start time and a direction. The drawing
 * code works out the progress from the GUI time, so a slide runs to its end only while the bar is
 * being drawn. entries_ holds the buttons with their numbers and marks, and selected_ is an index
 * into it. Button events carry the number, because indices shift when an entry is removed. The
 * functions at the end expose the bar to Lua.
 */
#include "ui/widgets/ButtonBar.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/SafeFloat.h"
#include "script/ScriptNumber.h"
#include "script/ScriptValue.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/SimpleButton.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/WmScript.h"
#include "ui/widgets/WidgetScriptEvents.h"
#include "ui/widgets/WidgetSupport.h"

namespace vv {

namespace {

// Taken off every side of a slot, so a 50 by 50 slot gets a 40 by 40 overlay.
constexpr float kOverlayInset = 5.0f;

// A button's activation (click or action key) reports its own number to
// the bar, whichever button is selected.
int OnButtonAction(const float*, Window* button, void*) {
  // The cast relies on this callback being installed only by AddButton, on a SimpleButton whose
  // value is its number.
  if (button && button->Parent())
    PostScriptEvent(button->Parent(), "onChildAction", static_cast<SimpleButton*>(button)->Value());
  return 0;
}

// Alpha goes in the top byte, rounded to nearest: 0.5 gives 128, so 0x80FFFFFF. The clamp keeps
// values outside 0 to 1 from spilling out of that byte.
uint32_t WhiteWithAlpha(float alpha) {
  const float a = std::clamp(std::floor(alpha * 255.0f + 0.5f), 0.0f, 255.0f);
  return uint32_t(a) << 24 | 0xFFFFFFu;
}

// The size a button is drawn at: the given size, else that of its active,
// inactive or plain image, else nothing.
GuiPoint ImageSize(const SimpleButton& button) {
  // The first image present decides, even if a later one is larger.
  for (const GuiResource* image : {button.ActiveBitmap(), button.InactiveBitmap(), button.Bitmap()})
    if (image) return {GetResourceWidth(image), GetResourceHeight(image)};
  return {};
}

}  // namespace

ButtonBar::ButtonBar() : Window(kWindowButtonBar) {
  // Adds to the mask the base class set up, so that keys reach OnInput. The reserve is only
  // capacity: the bar may hold more buttons than slots.
  SetHandlerMask(HandlerMask() | kHandleInput);
  entries_.reserve(size_t(slots_));
}

ButtonBar::~ButtonBar() {
  // The list is emptied before any window is removed, so a RemoveChild call during the loop finds
  // no entries and cannot disturb the iteration.
  WindowManager* manager = WindowManager::Current();
  std::vector<Entry> entries;
  entries.swap(entries_);
  for (const Entry& e : entries)
    if (e.button && manager) manager->RemoveWindow(e.button);
}

// The entry itself stays, so the indices of the others and selected_ keep their meaning; only
// RemoveButton shortens the list.
void ButtonBar::RemoveChild(Window* child) {
  // A button removed from the tree by other means leaves its entry empty.
  for (Entry& e : entries_)
    if (e.button == child) e.button = nullptr;
  Window::RemoveChild(child);
}

void ButtonBar::RemoveAllChildren() {
  for (Entry& e : entries_) e.button = nullptr;
  Window::RemoveAllChildren();
}

SimpleButton* ButtonBar::ButtonAt(int index) const {
  return index >= 0 && index < NumButtons() ? entries_[size_t(index)].button : nullptr;
}

// 0 can stand for "no entry" because numbering starts at 1.
int ButtonBar::NumberAt(int index) const {
  return index >= 0 && index < NumButtons() ? entries_[size_t(index)].number : 0;
}

float ButtonBar::Now() const {
  const WindowManager* manager = WindowManager::Current();
  return manager ? manager->GetTime() : 0.0f;
}

// The cosine shifted by a quarter turn is a sine, so the result starts at 0.8 and swings between
// 0.6 and 1.0. One cycle takes 2 pi / 0.006, about 1047 ms.
float ButtonBar::Pulse(float ms) { return std::cos(ms * 0.006f - std::numbers::pi_v<float> / 2) * 0.2f + 0.8f; }

int ButtonBar::AddButton(GuiResource* first, GuiResource* second) {
  auto* button = new SimpleButton();
  // Draw passes the bar's layer on to its buttons, so a new button takes the same one.
  button->SetProperty(kPropertyLayer, Layer());
  button->ClearStyleFlags(kStyleIgnoreGlobalAlpha);
  // Clicks reach the button, so that clicking one reports it.
  button->SetHandlerMask(button->HandlerMask() | kHandlePointer);
  AddChild(button);
  if (first) button->AttachResource(first);
  if (second) button->AttachResource(second);
  // Counted up separately from the list size, so removing a button never frees its number.
  const int number = ++lastNumber_;
  button->SetValue(number);
  button->SetActionCallback(&OnButtonAction, nullptr);
  // Both marks start at 0. The entry goes in last, which the script's AddButton relies on to find
  // the new button at NumButtons() - 1.
  entries_.push_back({0, 0, button, number});
  PostScriptEvent(this, "onChildAdd", number);
  return number;
}

// The selection is clamped at the end: with three entries and index 2 selected, removing index 2
// leaves selected_ at 1. The inner max keeps the upper bound at 0 for an empty bar, since
// std::clamp needs a range that is not reversed.
void ButtonBar::RemoveButton(int index) {
  if (index < 0 || index >= NumButtons()) return;
  // Copied because the erase destroys the original, while its number and button are still needed.
  // Erasing before RemoveWindow also means that RemoveChild has no entry left to clear.
  const Entry entry = entries_[size_t(index)];
  entries_.erase(entries_.begin() + index);
  PostScriptEvent(this, "onChildRemove", entry.number);
  WindowManager* manager = WindowManager::Current();
  if (entry.button && manager) manager->RemoveWindow(entry.button);
  // A removal at or before the selection may leave it past the last entry.
  selected_ = std::clamp(selected_, 0, std::max(NumButtons() - 1, 0));
}

void ButtonBar::DeselectSelected() {
  if (SimpleButton* button = ButtonAt(selected_)) button->Deselect();
}

// Leaves selected_ alone, which lets SlideToNext select the coming button before the index moves.
void ButtonBar::SelectAt(int index) {
  if (SimpleButton* button = ButtonAt(index)) button->SetSelectedChild(nullptr);
}

void ButtonBar::SetSelectedButton(int index) {
  // Runs before the range check, so an index out of range clears the visible selection but keeps
  // selected_ and any running slide.
  DeselectSelected();
  if (index < 0 || index >= NumButtons()) return;
  // The chosen button is selected at once; a slide under way would move the
  // selection on from there when it ends.
  slide_.running = zoom_.running = false;
  selected_ = index;
  SelectAt(index);
}

// The index drops at once and the animation catches up, the reverse of SlideToNext. From the first
// button it jumps to the last without animation. A call during a slide is ignored, so held keys do
// not pile up.
void ButtonBar::SlideToPrevious() {
  if (slide_.running || entries_.empty()) return;
  DeselectSelected();
  if (selected_ > 0) {
    // Slide and zoom share one start time, so they stay in step and end together.
    slide_ = zoom_ = {true, true, Now()};
    --selected_;
  } else {
    selected_ = NumButtons() - 1;
  }
  SelectAt(selected_);
  PostScriptEvent(this, "onButtonChange", NumberAt(selected_));
}

void ButtonBar::SlideToNext() {
  if (slide_.running || entries_.empty()) return;
  DeselectSelected();
  int next = 0;
  if (selected_ < NumButtons() - 1) {
    // The index itself moves on when the slide ends.
    slide_ = zoom_ = {true, false, Now()};
    // Selected and reported now, while selected_ still names the old button until AdvanceSlide
    // moves it.
    next = selected_ + 1;
  } else {
    // Past the last button the bar wraps to the first at once, with no slide.
    selected_ = 0;
  }
  SelectAt(next);
  PostScriptEvent(this, "onButtonChange", NumberAt(next));
}

// Looks up by number, which stays valid when other buttons are removed. Numbers are unique, so the
// first match ends the search. Setting one mark leaves the other as it was.
void ButtonBar::SetButtonMark(int number, bool disabledMark, int value) {
  for (Entry& e : entries_) {
    if (e.number != number) continue;
    (disabledMark ? e.disabled : e.enabled) = value;
    return;
  }
}

// A nonzero flag is only stored; it does not select the button again.
void ButtonBar::HighlightSelectedSlot(int flag) {
  highlight_ = flag;
  if (flag == 0) DeselectSelected();
}

int ButtonBar::Activate() {
  // The check fails on an empty bar, where selected_ is 0 and there is nothing to report.
  if (selected_ < NumButtons()) PostScriptEvent(this, "onChildAction", NumberAt(selected_));
  return 0;
}

bool ButtonBar::OnInput(int flag, int code, int) {
  // Inputs with a nonzero flag are left unconsumed.
  if (flag != 0) return false;
  switch (code) {
    case kGuiButtonX: PostScriptEvent(this, "onButtonX"); return true;
    case kGuiButtonY: PostScriptEvent(this, "onButtonY"); return true;
    case kGuiButtonSelect: PostScriptEvent(this, "onBack"); return true;
    case kGuiButtonUp: PostScriptEvent(this, "onMoveUp"); return true;
    case kGuiButtonDown: PostScriptEvent(this, "onMoveDown"); return true;
    // Consumed even while movement is off.
    case kGuiButtonStart:
      if (movementEnabled_) Activate();
      return true;
    case kGuiButtonLeft:
      if (movementEnabled_) SlideToPrevious();
      return true;
    case kGuiButtonRight:
      if (movementEnabled_) SlideToNext();
      return true;
    default:
      return false;
  }
}

void ButtonBar::CallScriptEvent(const char* name, int value) {
  // Held as string_view so that the search compares characters, not pointers. Names outside the
  // list, and a null name, go to the base class.
  static constexpr std::string_view kWithNumber[] = {"onChildAction", "onButtonChange", "onChildAdd",
                                                     "onChildRemove"};
  if (name && std::find(std::begin(kWithNumber), std::end(kWithNumber), name) != std::end(kWithNumber))
    CallWindowScriptFunction(*this, name, [value](lua_State* L) { lua_pushnumber(L, lua_Number(value)); });
  else
    Window::CallScriptEvent(name, value);
}

float ButtonBar::AdvanceSlide(float now) {
  if (!slide_.running) return 0;
  // For a slide started at 2.00 s, k is 0.5 at 2.05 s and 1.2 at 2.12 s, which ends it. The max
  // holds k at 0 if the clock reads earlier than the start.
  const float k = std::max((now - slide_.start) / kAnimationSeconds, 0.0f);
  if (k < 1) return k;
  slide_.running = false;
  // A slide to the previous button has already moved the index. The bound matters when buttons
  // were removed during the slide.
  if (!slide_.previous && selected_ < NumButtons() - 1) ++selected_;
  return 1;
}

float ButtonBar::ZoomProgress(float now) {
  if (!zoom_.running) return 0;
  const float z = std::max((now - zoom_.start) / kAnimationSeconds, 0.0f);
  if (z < 1) return z;
  zoom_.running = false;
  return 1;
}

// With 50 wide slots and padding 6, a step is 56. Going to the next button shifts the row from 0
// to -56. Going to the previous one starts at -56 and returns to 0, because the index has already
// dropped: with 10 slots the old button moves from slot 5 (x 280) to slot 6 (x 336), and the shift
// puts it back at 280. Progress is clamped here since the call may come before AdvanceSlide has
// ended the slide.
GuiRect ButtonBar::SlotRect(int slot, float now) const {
  float shift = 0;
  if (slide_.running) {
    const float k = std::clamp((now - slide_.start) / kAnimationSeconds, 0.0f, 1.0f);
    shift = -(padding_ + slotW_) * (slide_.previous ? 1 - k : k);
  }
  GuiRect r{float(slot) * (slotW_ + padding_) + shift, 0, slotW_, slotH_};
  const int middle = slots_ / 2;
  float grown = -1;   // none
  if (zoom_.running) {
    const float z = std::clamp((now - zoom_.start) / kAnimationSeconds, 0.0f, 1.0f);
    // Towards the previous button, the new selection is already in the middle and the old one is
    // just right of it. Towards the next, the new one is still right of the middle.
    const int growing = zoom_.previous ? middle : middle + 1;
    const int shrinking = zoom_.previous ? middle + 1 : middle;
    if (slot == growing) grown = z;
    else if (slot == shrinking) grown = 1 - z;
  } else if (!slide_.running && slot == middle) {
    grown = 1;
  }
  if (grown >= 0) {
    // Half the extra size is taken off the position, so the slot grows around its centre. With
    // sizes 50 and 70 and grown at 0.5, it is 60 wide and starts 5 further left.
    const float extraW = (selectedW_ - slotW_) * grown, extraH = (selectedH_ - slotH_) * grown;
    r = {r.x - extraW / 2, r.y - extraH / 2, r.width + extraW, r.height + extraH};
  }
  return r;
}

void ButtonBar::Draw(int layer) {
  // The bar draws its buttons itself: the window's own child drawing never
  // runs.
  GuiDrawState& drawing = GuiDrawing();
  // This drawing state is shared, so it is put back whether or not the bar was drawn.
  const bool ignoring = drawing.ignoreGlobalAlpha;
  if (BeginDraw(layer)) {
    const float now = Now();
    if (carousel_) DrawCarousel(layer, now, now * 1000.0f);
    else DrawPlain(layer, now * 1000.0f);
  }
  drawing.ignoreGlobalAlpha = ignoring;
}

void ButtonBar::DrawCarousel(int layer, float now, float ms) {
  if (const WindowManager* manager = WindowManager::Current()) SetAlpha(manager->GlobalAlpha());
  const float pulse = Pulse(ms);
  // Must come before the count and the layout: ending a slide changes both selected_ and the
  // shift, and a frame that mixed old and new values would jump by a slot.
  AdvanceSlide(now);
  ZoomProgress(now);
  const int middle = slots_ / 2;
  // The shifted row uncovers up to one slot at its right end, so one more is drawn during a slide.
  const int count = slots_ + (slide_.running ? 1 : 0);
  const GuiPoint origin = GetAbsolutePosition();
  const uint32_t white = WhiteWithAlpha(GetAlpha());
  for (int i = 0; i < count; ++i) {
    const GuiRect slot = SlotRect(i, now);
    const GuiRect absolute{origin.x + slot.x, origin.y + slot.y, slot.width, slot.height};
    // Puts the selected button in the middle slot. With 10 slots and selected_ at 0, slots 0 to 4
    // get negative indices and show no button.
    const int index = selected_ - middle + i;
    if (index >= 0 && index < NumButtons()) {
      const Entry& entry = entries_[size_t(index)];
      if (SimpleButton* button = entry.button) {
        button->SetAlpha(1);
        // A size from the ButtonSize property wins over the image's own.
        const GuiPoint size = buttonSizeGiven_ ? GuiPoint{buttonW_, buttonH_} : ImageSize(*button);
        button->SetSize(size.x, size.y);
        // Centred in the slot and relative to the bar, while the images below are drawn at
        // absolute positions.
        button->SetPosition(slot.x + (slot.width - size.x) / 2, slot.y + (slot.height - size.y) / 2);
        button->Draw(layer);
      }
      const GuiRect inset{absolute.x + kOverlayInset, absolute.y + kOverlayInset,
                          absolute.width - 2 * kOverlayInset, absolute.height - 2 * kOverlayInset};
      // The disabled overlay wins when both marks are set, provided its image exists.
      if (disabledImage_ && entry.disabled) DrawResource(inset, disabledImage_, nullptr);
      else if (enabledImage_ && entry.enabled) DrawResource(inset, enabledImage_, nullptr);
    }
    // Drawn after the button and its overlay, so it lies over them; slots without a button get it
    // too.
    if (background_) DrawResource(absolute, background_, &white);
    // The pulsing frame waits until the row is at rest.
    if (i == middle && selection_ && !slide_.running && !zoom_.running) {
      const uint32_t frame = WhiteWithAlpha(GetAlpha() * pulse);
      DrawResource(absolute, selection_, &frame);
    }
  }
}

void ButtonBar::DrawPlain(int layer, float ms) {
  // A slide ends here too, so that one slide cannot block the bar.
  AdvanceSlide(Now());
  ZoomProgress(Now());
  const float pulse = Pulse(ms);
  const int row = ClampToInt(std::round(float(NumButtons()) * slotW_), -(1 << 30), 1 << 30);
  // For a bar 400 wide at x 0 with three 50 wide buttons, the row is 150 and starts at 200 - 75 =
  // 125. Padding plays no part here.
  const float x0 = std::round(width_ * 0.5f + x_) - float(row / 2);
  for (int i = 0; i < NumButtons(); ++i) {
    SimpleButton* button = entries_[size_t(i)].button;
    // The place is still counted, so a removed button leaves a gap.
    if (!button) continue;
    button->SetPosition(x0 + float(i) * slotW_, 0);
    button->SetSize(slotW_, slotH_);
    button->SetColor(WhiteWithAlpha(i == selected_ ? GetAlpha() * pulse : GetAlpha()));
    button->Draw(layer);
  }
}

bool ButtonBar::SetScriptProperty(lua_State* L, const char* key, int value) {
  if (!key) return Window::SetScriptProperty(L, key, value);
  const std::string_view k = key;
  // Stores both numbers or neither: a value that is no table, or a part that is not finite, keeps
  // the old pair.
  auto pair = [&](float* a, float* b) {
    if (!lua_istable(L, value)) return;
    const auto v = ScriptValue(L, value).ToVector2();
    if (std::isfinite(v[0]) && std::isfinite(v[1])) *a = v[0], *b = v[1];
  };
  if (k == "Slots") {
    SetNumSlots(ScriptValue(L, value).ToInt());
  } else if (k == "Padding") {
    // The current padding is passed as the fallback.
    padding_ = ScriptNumberToFloat(L, value, padding_);
  } else if (k == "SlotSize") {
    pair(&slotW_, &slotH_);
  } else if (k == "SelectedSlotSize") {
    pair(&selectedW_, &selectedH_);
  } else if (k == "ScrollButtons") {
    carousel_ = ScriptValue(L, value).ToBool();
  } else if (k == "ButtonSize") {
    // From then on DrawCarousel uses this size in place of the image's own.
    if (lua_istable(L, value)) buttonSizeGiven_ = true;
    pair(&buttonW_, &buttonH_);
  } else if (k == "ButtonBackground") {
    // A value that names no resource clears the image, and the drawing code then skips it.
    background_ = ScriptResource(L, value);
  } else if (k == "ButtonSelection") {
    selection_ = ScriptResource(L, value);
  } else if (k == "ButtonDisabled") {
    disabledImage_ = ScriptResource(L, value);
  } else if (k == "ButtonEnabled") {
    enabledImage_ = ScriptResource(L, value);
  } else {
    return Window::SetScriptProperty(L, key, value);
  }
  // A known key counts as handled even when its value was rejected.
  return true;
}

namespace {

// Null for a dead object; the methods below then do nothing.
ButtonBar* Self(lua_State* L) {
  return static_cast<ButtonBar*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<ButtonBar>()));
}

// Methods of one integer result.
template <int (*Read)(const ButtonBar&)>
int Get(lua_State* L) {
  // Read is a template argument, so each getter in the table becomes a plain Lua function with no
  // upvalue.
  const ButtonBar* bar = Self(L);
  if (!bar) return 0;
  lua_pushnumber(L, lua_Number(Read(*bar)));
  return 1;
}

int SetNumSlots(lua_State* L) {
  if (ButtonBar* bar = Self(L)) bar->SetNumSlots(RoundedScriptInt(L, 2));
  return 0;
}

int GetNumVisibleButtons(lua_State* L) {
  if (!Self(L)) return 0;
  lua_pushnumber(L, 0);
  return 1;
}

int GetFirstEmptySlot(lua_State* L) {
  Self(L);
  lua_pushnil(L);
  return 1;
}

int AddButton(lua_State* L) {
  ButtonBar* bar = Self(L);
  if (!bar) return 0;
  const int number = bar->AddButton(ScriptResource(L, 2), ScriptResource(L, 3));
  lua_pushnumber(L, number);
  // The second result is the new button's own object, so a script can set it up directly.
  PushScriptObject(L, bar->ButtonAt(bar->NumButtons() - 1));
  return 2;
}

int RemoveButton(lua_State* L) {
  // The fallback index -1 is out of range, so RemoveButton ignores it.
  if (ButtonBar* bar = Self(L)) bar->RemoveButton(RoundedScriptInt(L, 2, -1));
  return 0;
}

int GetButtonAt(lua_State* L) {
  ButtonBar* bar = Self(L);
  if (!bar) return 0;
  PushScriptObject(L, bar->ButtonAt(RoundedScriptInt(L, 2, -1)));
  return 1;
}

int SetSelectedButton(lua_State* L) {
  if (ButtonBar* bar = Self(L)) bar->SetSelectedButton(RoundedScriptInt(L, 2, -1));
  return 0;
}

int HighlightSelectedSlot(lua_State* L) {
  if (ButtonBar* bar = Self(L)) bar->HighlightSelectedSlot(RoundedScriptInt(L, 2));
  return 0;
}

template <bool On>
int SetMovement(lua_State* L) {
  if (ButtonBar* bar = Self(L)) bar->SetMovementEnabled(On);
  return 0;
}

template <bool Disabled>
int SetMark(lua_State* L) {
  // Argument 2 is a button number, not an index as in RemoveButton.
  if (ButtonBar* bar = Self(L)) bar->SetButtonMark(RoundedScriptInt(L, 2), Disabled, RoundedScriptInt(L, 3));
  return 0;
}

// New methods go before kScriptListEnd, which closes the list.
ScriptRegistration g_buttonBarMethods[] = {
    {"SetNumSlots", SetNumSlots, 0},
    {"GetNumSlots", Get<[](const ButtonBar& b) { return b.NumSlots(); }>, 0},
    {"GetNumButtons", Get<[](const ButtonBar& b) { return b.NumButtons(); }>, 0},
    {"GetNumVisibleButtons", GetNumVisibleButtons, 0},
    {"AddButton", AddButton, 0},
    {"RemoveButton", RemoveButton, 0},
    {"SetSelectedButton", SetSelectedButton, 0},
    {"GetButtonAt", GetButtonAt, 0},
    {"GetFirstEmptySlot", GetFirstEmptySlot, 0},
    {"HighlightSelectedSlot", HighlightSelectedSlot, 0},
    {"GetSelectedButton", Get<[](const ButtonBar& b) { return b.SelectedIndex(); }>, 0},
    {"DisableMovement", SetMovement<false>, 0},
    {"EnableMovement", SetMovement<true>, 0},
    {"EnableButton", SetMark<false>, 0},
    {"DisableButton", SetMark<true>, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ButtonBarMethods() { return g_buttonBarMethods; }

}  // namespace vv

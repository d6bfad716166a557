#pragma once

// A horizontal carousel of image buttons: a row of equal slots with the
// selected button in the middle one, drawn larger under a pulsing selection
// frame; left and right slide the row by one slot in a tenth of a second,
// and the action reports the selected button's number to the script. The
// bar makes its buttons itself (numbered 1, 2, 3 ... in creation order,
// numbers never reused) and draws them. Without the carousel the buttons
// stand side by side, centred on the bar.

#include <algorithm>
#include <vector>

#include "ui/GuiDraw.h"
#include "ui/Window.h"

namespace vv {

class GuiResource;
class SimpleButton;

class ButtonBar : public Window {
 public:
  // A slide or a zoom lasts a tenth of a second.
  static constexpr float kAnimationSeconds = 0.1f;
  static constexpr int kMaxSlots = 1024;

  ButtonBar();
  ~ButtonBar() override;

  void RemoveChild(Window* child) override;
  void RemoveAllChildren() override;
  void Draw(int layer) override;
  // Queues onChildAction with the selected button's number.
  int Activate() override;
  bool OnInput(int flag, int code, int extra) override;
  // onChildAction, onButtonChange, onChildAdd and onChildRemove pass the
  // button number after the bar.
  void CallScriptEvent(const char* name, int value) override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;

  // A new button with the two images (either may be null); returns its
  // number.
  int AddButton(GuiResource* first, GuiResource* second);
  // Removes the entry at the index; nothing when out of range.
  void RemoveButton(int index);
  // Deselects the selected button and selects the one at the index, with
  // no animation; nothing but the deselection when out of range.
  void SetSelectedButton(int index);
  void SlideToPrevious();
  void SlideToNext();
  // The disabled or enabled mark of the entry whose button has the number;
  // nothing when no button has it.
  void SetButtonMark(int number, bool disabledMark, int value);
  void HighlightSelectedSlot(int flag);
  void SetMovementEnabled(bool on) { movementEnabled_ = on; }

  int SelectedIndex() const { return selected_; }
  int NumButtons() const { return int(entries_.size()); }
  // The button of the entry at the index; null when out of range or when
  // the button was removed from the window tree by other means.
  SimpleButton* ButtonAt(int index) const;
  int NumberAt(int index) const;
  int NumSlots() const { return slots_; }
  // Kept within 0 to kMaxSlots: the carousel visits every slot each frame.
  void SetNumSlots(int slots) { slots_ = std::clamp(slots, 0, kMaxSlots); }
  bool MovementEnabled() const { return movementEnabled_; }
  bool Sliding() const { return slide_.running; }
  bool Zooming() const { return zoom_.running; }
  bool Carousel() const { return carousel_; }
  int Highlight() const { return highlight_; }

  // The rectangle of slot i (relative to the bar) as the carousel lays it
  // out at GUI time `now`, and the pulse at `ms` milliseconds.
  GuiRect SlotRect(int slot, float now) const;
  static float Pulse(float ms);

 private:
  struct Entry {
    int disabled = 0;
    int enabled = 0;
    SimpleButton* button = nullptr;
    int number = 0;
  };
  struct Animation {
    bool running = false;
    bool previous = false;   // towards the previous button
    float start = 0;         // GUI seconds
  };

  // Ends a slide older than a tenth of a second; a slide to the next button
  // then advances the selection. Returns the slide's progress, 0 to 1.
  float AdvanceSlide(float now);
  float ZoomProgress(float now);
  void DrawCarousel(int layer, float now, float ms);
  void DrawPlain(int layer, float ms);
  void DeselectSelected();
  void SelectAt(int index);
  float Now() const;

  float slotW_ = 50, slotH_ = 50;
  float selectedW_ = 50, selectedH_ = 50;
  float buttonW_ = 0, buttonH_ = 0;
  bool buttonSizeGiven_ = false;
  int slots_ = 10;
  bool carousel_ = true;
  float padding_ = 6;
  int highlight_ = 1;
  bool movementEnabled_ = true;
  int lastNumber_ = 0;
  GuiResource* background_ = nullptr;
  GuiResource* selection_ = nullptr;
  GuiResource* disabledImage_ = nullptr;
  GuiResource* enabledImage_ = nullptr;
  std::vector<Entry> entries_;
  int selected_ = 0;
  Animation slide_, zoom_;
};

ScriptRegistration* ButtonBarMethods();

}  // namespace vv

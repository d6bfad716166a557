#pragma once

// One GUI event. Its three data words say different things for each kind (a
// window, a resource, a float position, an integer code); each is kept as a
// small tagged value, so that reading one as another kind of value is
// caught instead of reinterpreted. Texts an event carries (a status text, a
// script function's name and argument) are copied into it: the script
// string they came from may be collected before the event is dispatched.

#include <cstdint>
#include <string>

namespace vv {

class Window;
class GuiResource;

// Event kinds.
enum GuiEventKind : int {
  kGuiPointer1 = 1,          // pointer events 1 to 5: data 1, 2 = x, y
  kGuiPointerClick = 2,
  kGuiPointer3 = 3,
  kGuiPointer4 = 4,
  kGuiPointer5 = 5,
  kGuiInputPressed = 6,      // flag, code, extra
  kGuiInputReleased = 7,
  kGuiExecuteAction = 8,     // data 1 the window whose key is passed
  kGuiCallGlobal = 9,        // text: the global's name, argument: its string
  kGuiValue = 10,            // no effect
  kGuiStatusText11 = 11,     // text: the status text
  kGuiStatusText = 12,
  kGuiQuitMenu = 13,         // data 1 the result
  kGuiChildAction = 14,      // data 1 the child
  kGuiScriptEvent = 15,      // text: the function's name, data 2 the value
  kGuiFocus = 16,
  kGuiShow = 17,
  kGuiHide = 18,
  kGuiAttachResource = 19,   // data 1 the resource
  kGuiDetachResource = 20,
  kGuiHoverSound = 21,       // data 1 the window
  kGuiClickSound = 22,
};

// Controller button codes the GUI gives meaning to (data 2 of kind 6).
enum GuiInputCode : int {
  kGuiButtonX = 2,
  kGuiButtonY = 3,
  kGuiButtonStart = 8,   // the action
  kGuiButtonSelect = 9,  // back
  kGuiButtonUp = 10,
  kGuiButtonDown = 11,
  kGuiButtonLeft = 12,
  kGuiButtonRight = 13,
};

class GuiEventValue {
 public:
  enum class Type : uint8_t { kNone, kWindow, kResource, kFloat, kInt };

  GuiEventValue() = default;
  GuiEventValue(Window* window) : type_(Type::kWindow), window_(window) {}        // NOLINT
  GuiEventValue(GuiResource* resource) : type_(Type::kResource), resource_(resource) {}  // NOLINT
  GuiEventValue(float value) : type_(Type::kFloat), float_(value) {}              // NOLINT
  GuiEventValue(int32_t value) : type_(Type::kInt), int_(value) {}                 // NOLINT

  Type GetType() const { return type_; }
  // Each reader gives null or 0 for a value of another type.
  Window* AsWindow() const { return type_ == Type::kWindow ? window_ : nullptr; }
  GuiResource* AsResource() const { return type_ == Type::kResource ? resource_ : nullptr; }
  float AsFloat() const { return type_ == Type::kFloat ? float_ : type_ == Type::kInt ? float(int_) : 0.0f; }
  int32_t AsInt() const { return type_ == Type::kInt ? int_ : 0; }

 private:
  Type type_ = Type::kNone;
  union {
    Window* window_ = nullptr;
    GuiResource* resource_;
    float float_;
    int32_t int_;
  };
};

struct GuiEvent {
  int kind = 0;
  GuiEventValue data[3];
  Window* target = nullptr;   // null: untargeted
  Window* source = nullptr;
  std::string text;           // kinds 9, 11, 12: status text or a global's name; 15: the function
  std::string argument;       // kind 9: the string passed to the global
};

}  // namespace vv

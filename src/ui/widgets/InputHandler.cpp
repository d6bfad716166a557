/*
 * Delivers raw input to the script in two steps. OnInput and OnInputReleased store the values
 * under a number and post an event carrying it; CallScriptEvent later finds that record and calls
 * the script function with its values. This relies on events running in the order they were
 * posted. The remaining code answers whether a controller is active and gives scripts the button
 * numbers.
 */
#include "ui/widgets/InputHandler.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "script/ScriptNumber.h"
#include "ui/WindowClass.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

constexpr const char* kPressed = "onKeyPressed";
constexpr const char* kReleased = "onKeyReleased";
// A handler that nobody dispatches keeps no more than this many inputs; the
// oldest go first (their events then find nothing and call nothing).
constexpr size_t kMaxPending = 1024;

}  // namespace

InputHandler::InputHandler() : Window(kWindowInputHandler) { SetHandlerMask(kHandleCommands | kHandleInput); }

void InputHandler::Queue(const char* event, int flag, int code, int extra) {
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  const int32_t number = nextNumber_;
  // Wraps to 0 before the signed number can overflow. The queue is far shorter than the number
  // range, so no two waiting records share a number.
  nextNumber_ = nextNumber_ == INT32_MAX ? 0 : nextNumber_ + 1;
  // Stored before the event is posted, so the event can find its record however soon it runs.
  pending_.push_back({number, flag, code, extra});
  PostScriptEvent(this, event, number);
}

bool InputHandler::OnInput(int flag, int code, int extra) {
  Queue(kPressed, flag, code, extra);
  return true;
}

bool InputHandler::OnInputReleased(int flag, int code, int extra) {
  Queue(kReleased, flag, code, extra);
  return true;
}

// Only the two key events carry a record number in `value`; other names go to the window
// unchanged.
void InputHandler::CallScriptEvent(const char* name, int value) {
  if (!name || (std::strcmp(name, kPressed) != 0 && std::strcmp(name, kReleased) != 0)) {
    Window::CallScriptEvent(name, value);
    return;
  }
  // Events run in the order they were queued: records before this one
  // belong to events that were purged.
  while (!pending_.empty() && pending_.front().number != value) pending_.pop_front();
  if (pending_.empty()) return;
  // Copied and removed before the call, so the script may cause more input to be queued without
  // disturbing the values being passed.
  const Record record = pending_.front();
  pending_.pop_front();
  CallWindowScriptFunction(*this, name, [&](lua_State* L) {
    lua_pushnumber(L, record.flag);
    lua_pushnumber(L, record.code);
    lua_pushnumber(L, record.extra);
  });
}

// Scripts count from 1 and the manager from 0; a number below 1 gives false without asking for a
// device.
bool InputHandler::IsControllerConnected(int number) {
  InputManager* manager = InputManager::Instance();
  InputController* device = manager && number >= 1 ? manager->Device(number - 1) : nullptr;
  return device && device->IsActive();
}

namespace {

int IsControllerConnectedMethod(lua_State* L) {
  auto* handler =
      static_cast<InputHandler*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<InputHandler>()));
  if (!handler) return 0;
  lua_pushboolean(L, InputHandler::IsControllerConnected(ScriptNumberToInt(L, 2)));
  return 1;
}

ScriptRegistration g_inputHandlerMethods[] = {
    {"IsControllerConnected", IsControllerConnectedMethod, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* InputHandlerMethods() { return g_inputHandlerMethods; }

void RegisterKeyCodes(lua_State* L) {
  // Each name's position is its value, so the order matters: BUTTON_A is 0, BUTTON_START 8 and
  // BUTTON_RIGHT_TRIGGER 19.
  static const char* const kNames[] = {
      "BUTTON_A",          "BUTTON_B",         "BUTTON_X",           "BUTTON_Y",
      "BUTTON_EXTRA1",     "BUTTON_EXTRA2",    "BUTTON_EXTRA3",      "BUTTON_EXTRA4",
      "BUTTON_START",      "BUTTON_SELECT",    "BUTTON_UP",          "BUTTON_DOWN",
      "BUTTON_LEFT",       "BUTTON_RIGHT",     "BUTTON_DIGITAL_UP",  "BUTTON_DIGITAL_DOWN",
      "BUTTON_DIGITAL_LEFT", "BUTTON_DIGITAL_RIGHT", "BUTTON_LEFT_TRIGGER", "BUTTON_RIGHT_TRIGGER",
  };
  lua_createtable(L, 0, int(std::size(kNames)));
  for (size_t i = 0; i < std::size(kNames); ++i) {
    lua_pushnumber(L, lua_Number(i));
    lua_setfield(L, -2, kNames[i]);
  }
  lua_setglobal(L, "KeyCodes");
}

}  // namespace vv

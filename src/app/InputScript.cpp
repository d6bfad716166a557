#include "app/InputScript.h"

#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/HexId.h"
#include "script/ClassBind.h"

namespace vv {

namespace {

struct Constant {
  const char* name;
  int value;
};

constexpr Constant kConstants[] = {
    {"CONTROLLER_BUTTON_A", kButtonA},
    {"CONTROLLER_BUTTON_B", kButtonB},
    {"CONTROLLER_BUTTON_X", kButtonX},
    {"CONTROLLER_BUTTON_Y", kButtonY},
    {"CONTROLLER_BUTTON_EXTRA1", kButtonExtra1},
    {"CONTROLLER_BUTTON_EXTRA2", kButtonExtra2},
    {"CONTROLLER_BUTTON_EXTRA3", kButtonExtra3},
    {"CONTROLLER_BUTTON_EXTRA4", kButtonExtra4},
    {"CONTROLLER_BUTTON_START", kButtonStart},
    {"CONTROLLER_BUTTON_SELECT", kButtonSelect},
    {"CONTROLLER_BUTTON_UP", kButtonUp},
    {"CONTROLLER_BUTTON_DOWN", kButtonDown},
    {"CONTROLLER_BUTTON_LEFT", kButtonLeft},
    {"CONTROLLER_BUTTON_RIGHT", kButtonRight},
    {"CONTROLLER_BUTTON_LEFT_TRIGGER", kButtonLeftTrigger},
    {"CONTROLLER_BUTTON_RIGHT_TRIGGER", kButtonRightTrigger},
    {"CONTROLLER_TYPE_NONE", kControllerTypeNone},
    {"CONTROLLER_TYPE_GAMEPAD", kControllerTypeGamepad},
    {"CONTROLLER_TYPE_KEYBOARD", kControllerTypeKeyboard},
    {"CONTROLLER_TYPE_WHEEL", kControllerTypeWheel},
    {"CONTROLLER_TYPE_JOYSTICK", kControllerTypeJoystick},
    {"CONTROLLER_REMAP_DONE", kRemapDone},
    {"CONTROLLER_REMAP_PENDING", kRemapPending},
    {"CONTROLLER_REMAP_ERROR", kRemapError},
    {"CONTROLLER_RIGHT_STICK", kControllerRightStick},
};

// --- device methods that need more than a plain call -----------------------

int GetName(lua_State* L) {
  lua_pushstring(L, CheckScriptObject<InputController>(L, 1)->Name().c_str());
  return 1;
}

int GetType(lua_State* L) {
  lua_pushnumber(L, CheckScriptObject<InputController>(L, 1)->Type());
  return 1;
}

int GetGuid(lua_State* L) {
  lua_pushstring(L, BytesToHex(CheckScriptObject<InputController>(L, 1)->Guid()));
  return 1;
}

// device:GetBindingName(row): the row's display name; nil for no such row.
int GetBindingName(lua_State* L) {
  InputController* device = CheckScriptObject<InputController>(L, 1);
  int row = ScriptNumberToInt(luaL_checknumber(L, 2));
  if (row < 0 || row >= kActionCount) return 0;
  lua_pushstring(L, device->GetBindings().Name(row));
  return 1;
}

ScriptRegistration g_deviceMethods[] = {
    {"GetName", GetName, 0},
    {"GetType", GetType, 0},
    {"GetGuid", GetGuid, 0},
    {"GetBindingName", GetBindingName, 0},
    ScriptMethod<&InputController::IsActive>("IsActive"),
    ScriptMethod<&InputController::ActionPressed>("ActionPressed"),
    ScriptMethod<&InputController::ActionHeld>("ActionHeld"),
    ScriptMethod<&InputController::RawButtonPressed>("RawButtonPressed"),
    ScriptMethod<&InputController::RawButtonHeld>("RawButtonHeld"),
    ScriptMethod<&InputController::SetLayout>("SetLayout"),
    ScriptMethod<&InputController::RemapBegin>("RemapBegin"),
    ScriptMethod<&InputController::Remap>("Remap"),
    ScriptMethod<&InputController::RemapEnd>("RemapEnd"),
    ScriptMethod<&InputController::GetSensitivity>("GetSensitivity"),
    ScriptMethod<&InputController::SetSensitivity>("SetSensitivity"),
    ScriptMethod<&InputController::GetDeadZone>("GetDeadZone"),
    ScriptMethod<&InputController::SetDeadZone>("SetDeadZone"),
    ScriptMethod<&InputController::GetSaturation>("GetSaturation"),
    ScriptMethod<&InputController::SetSaturation>("SetSaturation"),
    ScriptMethod<&InputController::ResetActionMap>("ResetActionMap"),
    ScriptMethod<&InputController::LoadActionMap>("LoadActionMap"),
    ScriptMethod<&InputController::SaveActionMap>("SaveActionMap"),
    kScriptListEnd,
};

// --- the Input table ------------------------------------------------------
// Without an input manager the queries answer false, 0 or nil.

int GetNumControllers() {
  InputManager* m = InputManager::Instance();
  return m ? m->DeviceCount() : 0;
}

// Input.GetController(index): the device (0 the keyboard), or nil.
int GetController(lua_State* L) {
  InputManager* m = InputManager::Instance();
  InputController* device = m ? m->Device(ScriptNumberToInt(luaL_checknumber(L, 1))) : nullptr;
  if (!device) return 0;
  PushScriptObject(L, device);
  return 1;
}

int GetLastActiveController() {
  InputManager* m = InputManager::Instance();
  return m ? m->LastActiveDevice() : 0;
}

bool WasActionPressed(int action) {
  InputManager* m = InputManager::Instance();
  return m && m->WasActionPressed(action);
}

bool IsActionDown(int action) {
  InputManager* m = InputManager::Instance();
  return m && m->IsActionDown(action);
}

bool IsMenuButtonPressed(int button) {
  InputManager* m = InputManager::Instance();
  return m && m->IsMenuButtonPressed(button);
}

bool WasKeyPressed(int key) { return KeyboardController::WasKeyPressed(key); }

void SetTextEntry(bool on) {
  if (InputManager* m = InputManager::Instance()) m->SetTextEntry(on);
}

bool IsTextEntry() {
  InputManager* m = InputManager::Instance();
  return m && m->IsTextEntry();
}

const ScriptRegistration kInputFunctions[] = {
    ScriptFunction<&GetNumControllers>("GetNumControllers"),
    {"GetController", GetController, 0},
    ScriptFunction<&GetLastActiveController>("GetLastActiveController"),
    ScriptFunction<&WasActionPressed>("WasActionPressed"),
    ScriptFunction<&IsActionDown>("IsActionDown"),
    ScriptFunction<&IsMenuButtonPressed>("IsMenuButtonPressed"),
    ScriptFunction<&WasKeyPressed>("WasKeyPressed"),
    ScriptFunction<&SetTextEntry>("SetTextEntry"),
    ScriptFunction<&IsTextEntry>("IsTextEntry"),
    kScriptListEnd,
};

}  // namespace

void RegisterInputScriptConstants(lua_State* L) {
  for (const Constant& c : kConstants) {
    lua_pushnumber(L, c.value);
    lua_setglobal(L, c.name);
  }
}

void RegisterInputScriptTable(lua_State* L) {
  // The manager owns the devices: a collected userdata leaves them alone.
  RegisterScriptClass<InputController>(L, "InputController", {g_deviceMethods}, {.deleteOnCollect = false});
  RegisterScriptFunctions(L, "Input", kInputFunctions);
  lua_pop(L, 1);
}

}  // namespace vv

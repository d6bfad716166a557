/*
 * Exposes the input devices to Lua in two forms: functions of an Input table, many of which take a
 * controller's index, and device objects with methods of their own. The index functions share
 * argument helpers that turn a bad controller or action into a script error, whereas the general
 * queries fall back to 0, false or nil when there is no manager. Registration publishes one list
 * of constants twice, as globals and as fields of the table.
 */
#include "app/InputScript.h"

#include <cstring>
#include <string>

#include "app/DirectInputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/PhraseTable.h"
#include "core/HexId.h"
#include "core/Utf8.h"
#include "script/ClassBind.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

// Pairs the name scripts see with its number. Both registration functions walk the same list, so
// an entry added there appears in both places.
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
  // Lua copies the text, so the script's string does not depend on how long the device lives.
  lua_pushstring(L, CheckScriptObject<InputController>(L, 1)->Name().c_str());
  return 1;
}

int GetType(lua_State* L) {
  lua_pushnumber(L, CheckScriptObject<InputController>(L, 1)->Type());
  return 1;
}

int GetGuid(lua_State* L) {
  // Hex text is needed because lua_pushstring ends at the first zero byte, which raw GUID bytes
  // may contain.
  lua_pushstring(L, BytesToHex(CheckScriptObject<InputController>(L, 1)->Guid()));
  return 1;
}

// device:GetBindingName(row): the row's display name; nil for no such row.
int GetBindingName(lua_State* L) {
  InputController* device = CheckScriptObject<InputController>(L, 1);
  int row = ScriptNumberToInt(luaL_checknumber(L, 2));
  // Returning no results gives the script nil. Input.GetButtonName differs: there a row outside
  // the range raises an error.
  if (row < 0 || row >= kActionCount) return 0;
  lua_pushstring(L, device->GetBindings().Name(row));
  return 1;
}

// ScriptMethod wraps plain member functions, while the handwritten entries read their own
// arguments from the Lua stack. The end marker closes the list, so new entries go above it.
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
  // Valid controller indexes run from 0 to this count minus 1, and the keyboard's second layout
  // takes one of them.
  return m ? m->DeviceCount() : 0;
}

// How many players can play at once: the keyboard's two layouts and each
// attached game controller.
int GetNumGameDevices() {
  InputManager* m = InputManager::Instance();
  // Inactive devices are left out, so this can be smaller than GetNumControllers and is no bound
  // for looping over indexes.
  return m ? m->GameDeviceCount() : 0;
}

// Looks for game controllers plugged in or out since the last look.
void RescanControllers() {
  // The rescan deletes and rebuilds the devices after the keyboard. Scripts should fetch device
  // objects again afterwards, and an index may now name another controller.
  if (InputManager* m = InputManager::Instance()) m->RescanGameDevices();
}

// Input.GetController(index): the device (0 the keyboard), or nil.
int GetController(lua_State* L) {
  InputManager* m = InputManager::Instance();
  // The argument is checked only when a manager exists; without one, even a missing argument gives
  // nil.
  InputController* device = m ? m->Device(ScriptNumberToInt(luaL_checknumber(L, 1))) : nullptr;
  if (!device) return 0;
  PushScriptObject(L, device);
  return 1;
}

int GetLastActiveController() {
  InputManager* m = InputManager::Instance();
  // 0 is also the keyboard's index, so the result alone does not tell a missing manager from a
  // keyboard used last.
  return m ? m->LastActiveDevice() : 0;
}

bool WasActionPressed(int action) {
  InputManager* m = InputManager::Instance();
  // The query has a side effect: when a device answers true, GetLastActiveController names that
  // device afterwards.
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

// Asks the keyboard class directly, so the manager's text-entry check, which silences the action
// queries, is not applied here.
bool WasKeyPressed(int key) { return KeyboardController::WasKeyPressed(key); }

void SetTextEntry(bool on) {
  if (InputManager* m = InputManager::Instance()) m->SetTextEntry(on);
}

bool IsTextEntry() {
  InputManager* m = InputManager::Instance();
  return m && m->IsTextEntry();
}

// --- the controller functions: a controller is its index in the list ------

constexpr int kKeyboardPhrase = 263;
constexpr size_t kShortNameUnits = 16;   // names this long or longer are cut
// With the three dots a cut name is at most 15 units, which keeps it below the length that
// triggers cutting.
constexpr size_t kShortNameKept = 12;

// The controller at argument 1; an index outside the list is a script
// error naming the function.
InputController& ControllerArgument(lua_State* L, const char* function) {
  InputManager* m = InputManager::Instance();
  // The fallback of -1 lies outside the list, so Device returns null for it and the call ends in
  // an error.
  const int index = ScriptNumberToInt(L, 1, -1);
  InputController* device = m ? m->Device(index) : nullptr;
  if (!device) {
    // luaL_error does not return, so a numeric index never reaches the second message and the
    // reference below is never made from null. An index of 9 that is not listed reports "no
    // controller 9"; a missing argument reports "no controller no value".
    if (lua_type(L, 1) == LUA_TNUMBER) luaL_error(L, "Input.%s: no controller %d", function, index);
    luaL_error(L, "Input.%s: no controller %s", function, luaL_typename(L, 1));
  }
  return *device;
}

// The action at argument 2, 0 to 19; another is a script error.
int ActionArgument(lua_State* L, const char* function) {
  const int action = ScriptNumberToInt(L, 2, -1);
  // Callers use the result as a row of the action map without checking it again, so the range has
  // to be enforced here.
  if (action < 0 || action >= kActionCount) luaL_error(L, "Input.%s: no action %d", function, action);
  return action;
}

int GetControllerType(lua_State* L) {
  lua_pushnumber(L, ControllerArgument(L, "GetControllerType").Type());
  return 1;
}

int GetControllerName(lua_State* L) {
  const InputController& device = ControllerArgument(L, "GetControllerName");
  // The match is on the exact name, not on the type. Such a device shows a phrase from the table
  // instead, or kNoText when there is no phrase table.
  if (device.Name() == "Keyboard") {
    const PhraseTable* phrases = PhraseTable::Instance();
    PushScriptWString(L, phrases ? phrases->Get(kKeyboardPhrase) : PhraseTable::kNoText);
    return 1;
  }
  std::u16string name;
  AppendUtf16FromUtf8(name, device.Name().c_str());
  // Measured after conversion, because the cut is made in UTF-16 units; a UTF-8 byte count would
  // shorten accented names too early.
  if (name.size() >= kShortNameUnits) {
    // Only the last kept unit can be split from its partner. If the twelfth is a high surrogate,
    // 11 units are kept and the result has 14.
    size_t kept = kShortNameKept;
    // A character of two units is kept whole or not at all.
    if (name[kept - 1] >= 0xD800 && name[kept - 1] < 0xDC00) --kept;
    name = name.substr(0, kept) + u"...";
  }
  PushScriptWString(L, name.c_str());
  return 1;
}

int GetControllerGuid(lua_State* L) {
  lua_pushstring(L, BytesToHex(ControllerArgument(L, "GetControllerGuid").Guid()));
  return 1;
}

int GetButtonName(lua_State* L) {
  InputController& device = ControllerArgument(L, "GetButtonName");
  const char* stored = device.GetBindings().Name(ActionArgument(L, "GetButtonName"));
  // strnlen reads at most kNameSize bytes even if no terminator is found, and the string copy then
  // supplies the one that the conversion's C string argument needs.
  const std::string name(stored, strnlen(stored, ActionMap::kNameSize));
  std::u16string wide;
  AppendUtf16FromUtf8(wide, name.c_str());
  PushScriptWString(L, wide.c_str());
  return 1;
}

int GetControllerFeedback(lua_State* L) {
  auto* pad = dynamic_cast<DirectInputController*>(&ControllerArgument(L, "GetControllerFeedback"));
  // The cast gives null for the keyboard layouts, so they answer false and only game controllers
  // are asked about actuators.
  lua_pushboolean(L, pad && pad->HasForceFeedback());
  return 1;
}

int RemapBeginFunction(lua_State* L) {
  // The controller is checked before the action, so when both arguments are bad the error names
  // the controller.
  InputController& device = ControllerArgument(L, "RemapBegin");
  device.RemapBegin(ActionArgument(L, "RemapBegin"));
  return 0;
}

// The action is read and not used: the device remaps the row it began.
int RemapFunction(lua_State* L) {
  // Scripts compare this number with the CONTROLLER_REMAP_ constants. A device that keeps the base
  // Remap answers done at once.
  lua_pushnumber(L, ControllerArgument(L, "Remap").Remap());
  return 1;
}

int RemapEndFunction(lua_State* L) {
  ControllerArgument(L, "RemapEnd").RemapEnd();
  return 0;
}

int GetSensitivityFunction(lua_State* L) {
  lua_pushnumber(L, ControllerArgument(L, "GetSensitivity").GetSensitivity());
  return 1;
}

int SetSensitivityFunction(lua_State* L) {
  // No range check is made here; the base setter clamps, turning 130 into 100 and -5 into 0.
  ControllerArgument(L, "SetSensitivity").SetSensitivity(ScriptNumberToInt(L, 2));
  return 0;
}

int GetDeadZoneFunction(lua_State* L) {
  lua_pushnumber(L, ControllerArgument(L, "GetDeadZone").GetDeadZone());
  return 1;
}

int SetDeadZoneFunction(lua_State* L) {
  ControllerArgument(L, "SetDeadZone").SetDeadZone(ScriptNumberToInt(L, 2));
  return 0;
}

int LoadActionMapFunction(lua_State* L) {
  // Whether the file was valid is not passed on here. The device object's method of the same name
  // is bound straight to the function that returns it.
  ControllerArgument(L, "LoadActionMap").LoadActionMap();
  return 0;
}

int SaveActionMapFunction(lua_State* L) {
  ControllerArgument(L, "SaveActionMap").SaveActionMap();
  return 0;
}

int ResetActionMapFunction(lua_State* L) {
  // The base version changes only the map in memory; SaveActionMap has to follow for the defaults
  // to reach the device's file.
  ControllerArgument(L, "ResetActionMap").ResetActionMap();
  return 0;
}

// Several names also appear in the device method list; there the object itself takes the place of
// the index argument.
const ScriptRegistration kInputFunctions[] = {
    // The controllers by index, in the menus' order.
    {"GetControllerType", GetControllerType, 0},
    ScriptFunction<&GetNumControllers>("GetNumControllers"),
    ScriptFunction<&GetNumGameDevices>("GetNumGameDevices"),
    ScriptFunction<&RescanControllers>("RescanControllers"),
    {"GetControllerName", GetControllerName, 0},
    {"GetControllerGuid", GetControllerGuid, 0},
    {"GetButtonName", GetButtonName, 0},
    {"GetControllerFeedback", GetControllerFeedback, 0},
    {"RemapBegin", RemapBeginFunction, 0},
    {"Remap", RemapFunction, 0},
    {"RemapEnd", RemapEndFunction, 0},
    {"GetSensitivity", GetSensitivityFunction, 0},
    {"SetSensitivity", SetSensitivityFunction, 0},
    {"GetDeadZone", GetDeadZoneFunction, 0},
    {"SetDeadZone", SetDeadZoneFunction, 0},
    {"LoadActionMap", LoadActionMapFunction, 0},
    {"SaveActionMap", SaveActionMapFunction, 0},
    {"ResetActionMap", ResetActionMapFunction, 0},
    // The devices as objects and the action queries.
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
  // Touches only Lua's globals, so it does not depend on the Input table having been registered.
  for (const Constant& c : kConstants) {
    lua_pushnumber(L, c.value);
    lua_setglobal(L, c.name);
  }
}

void RegisterInputScriptTable(lua_State* L) {
  // The manager owns the devices: a collected userdata leaves them alone.
  RegisterScriptClass<InputController>(L, "InputController", {g_deviceMethods}, {.deleteOnCollect = false});
  RegisterScriptFunctions(L, "Input", kInputFunctions);
  // The constants are fields of the table too.
  for (const Constant& c : kConstants) {
    // The Input table is on top of the stack after RegisterScriptFunctions. Pushing the number
    // moves it to -2, where lua_setfield looks for it, and lua_setfield pops the number again, so
    // each round starts with the table on top.
    lua_pushnumber(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  // Removes the table that the loop needed on the stack; scripts reach it by its name.
  lua_pop(L, 1);
}

}  // namespace vv

/*
 * Turns calls that menu scripts make on `GUI` into calls on the front end. A handler in the method
 * table checks the object at stack index 1, converts the arguments from index 2 on with Integer,
 * Flag or Text, forwards them and returns the number of results it pushed. The menu, dialog and
 * controller state stays in FrontEnd, so what a call reaches can depend on how far a menu switch
 * has come. RegisterFrontEndScript binds the table and the object, and adds two formatting
 * functions that are plain globals and take their arguments from index 1.
 */
#include "gui/FrontEndScript.h"

#include <cmath>
#include <string>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "career/CheatCodes.h"
#include "gui/FrontEnd.h"
#include "gui/ScriptMenu.h"
#include "gui/WideFormat.h"
#include "script/ClassBind.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"
#include "ui/GuiResource.h"
#include "ui/SimpleButton.h"
#include "ui/WmScript.h"

namespace vv {

namespace {

FrontEnd* Self(lua_State* L) { return CheckScriptObject<FrontEnd>(L, 1); }

// Integer arguments are rounded to the nearest whole number; what is not a
// finite number is the fallback.
int Integer(lua_State* L, int index, int fallback = 0) {
  // The exact type is tested, so a string such as "3" gives the fallback although Lua itself would
  // convert it. A boolean does too.
  if (lua_type(L, index) != LUA_TNUMBER) return fallback;
  const double value = double(lua_tonumber(L, index));
  // The range is checked before the conversion, as a double too large for an int has no defined
  // result. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return std::isfinite(value) && std::fabs(value) < 2147483647.0 ? int(std::lround(value)) : fallback;
}

bool Flag(lua_State* L, int index) { return ScriptValue(L, index).ToBool(); }

// A text argument: a phrase number (beyond the table: "NO_TEXT") or a wide
// string; anything else is a script error.
std::u16string Text(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    const PhraseTable* phrases = PhraseTable::Instance();
    // The fallback of -1 sends a NaN or infinite number to the "no text" branch below instead of
    // to phrase 0. Negative numbers and a missing phrase table end there as well.
    const int number = Integer(L, index, -1);
    return phrases && number >= 0 ? std::u16string(phrases->Get(number)) : std::u16string(PhraseTable::kNoText);
  }
  // luaL_typerror does not return, so the read below meets only strings.
  if (lua_type(L, index) != LUA_TSTRING) luaL_typerror(L, index, "phrase number or wide string");
  return ReadScriptWString(L, index);
}

int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

// Serves the table entries that have no effect, such as ShowCar and ShowBottomBalk: scripts can
// still call them, and the object is still checked.
int Nothing(lua_State* L) {
  Self(L);
  return 0;
}

// --- menus ---

int EnterMenu(lua_State* L) {
  FrontEnd* self = Self(L);
  // The script gets no result: FrontEnd::EnterMenu drops the request while a switch is running or
  // when the menu does not load.
  self->EnterMenu(luaL_checkstring(L, 2));
  return 0;
}

int IsMenuAnimating(lua_State* L) {
  FrontEnd* self = Self(L);
  // The first menu fades in without the switch steps, so this is false during that fade.
  return PushBool(L, self->Switching() && self->CurrentMenu());
}

int SetActiveItem(lua_State* L) {
  FrontEnd* self = Self(L);
  // Until the swap the item belongs to the menu coming in.
  const bool incoming = self->Switching() && self->SwitchStep() >= 1 && self->SwitchStep() <= 4;
  // Step 4 swaps the two menus and sets step 5 in the same call, so in steps 5 and 6 the new page
  // is already the current menu.
  ScriptMenu* menu = incoming ? self->NextMenu() : self->CurrentMenu();
  // An optional choice (1-based) for a choice item to show.
  const int choice = lua_isnoneornil(L, 3) ? -1 : Integer(L, 3) - 1;
  // Scripts count from 1 and ScriptMenu from 0: item 3 with choice 2 is passed as 2 and 1. A
  // choice left out is passed as -1, the value BeginMenuSwitch uses too.
  if (menu && menu->IsLoaded()) menu->SetActiveItem(Integer(L, 2) - 1, choice);
  return 0;
}

int GetActiveItem(lua_State* L) {
  FrontEnd* self = Self(L);
  if (!self->CurrentMenu()) return lua_pushnil(L), 1;
  // This reads the menu on screen even in steps 1 to 4, when SetActiveItem writes to the one
  // coming in. An item set then can be read back only after the swap.
  lua_pushnumber(L, lua_Number(self->CurrentMenu()->ActiveItem() + 1));
  return 1;
}

// Where the current menu's items begin on the left, in the menus' 640 x 480
// units; nil without a menu.
int GetMenuColumnX(lua_State* L) {
  FrontEnd* self = Self(L);
  if (!self->CurrentMenu()) return lua_pushnil(L), 1;
  lua_pushnumber(L, lua_Number(self->CurrentMenu()->ColumnX()));
  return 1;
}

int SetBackground(lua_State* L) {
  FrontEnd* self = Self(L);
  // The type is tested first because lua_tostring would also accept a number. Anything but a
  // string is passed on as null.
  self->SetBackground(lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr);
  return 0;
}

int SetBackgroundVideo(lua_State* L) {
  FrontEnd* self = Self(L);
  self->SetBackgroundVideo(lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr);
  return 0;
}

int SetHelpButtons(lua_State* L) {
  FrontEnd* self = Self(L);
  HelpEntry entries[3];
  for (int i = 0; i < 3; ++i) {
    // The pairs of icon and text sit at 2 and 3, 4 and 5, 6 and 7. A nil icon skips its own pair
    // only, so the later ones keep their places.
    const int icon = 2 + 2 * i;
    if (lua_isnoneornil(L, icon)) continue;
    entries[i] = {Integer(L, icon), Integer(L, icon + 1)};
  }
  self->SetHelpEntries(entries, true);
  return 0;
}

int SetStatusText(lua_State* L) {
  // The arguments are checked and then dropped: a wrong type is a script error, a correct call
  // changes nothing.
  Self(L);
  Text(L, 2);
  if (!lua_isnoneornil(L, 3)) luaL_checknumber(L, 3);
  return 0;
}

int SwitchButtonText(lua_State* L) {
  FrontEnd* self = Self(L);
  // Nil has to be caught here, since Text raises an error for it.
  const std::u16string text = lua_isnoneornil(L, 2) ? std::u16string() : Text(L, 2);
  if (ScriptMenu* menu = self->CurrentMenu()) menu->SwitchButtonText(text);
  return 0;
}

int SetMenuButtonResources(lua_State* L) {
  FrontEnd* self = Self(L);
  // Until BeginMenuSwitch has made a first menu current, the next one is the only menu there is to
  // address.
  ScriptMenu* menu = self->CurrentMenu() ? self->CurrentMenu() : self->NextMenu();
  // The index is passed on as given, without the shift by one that SetActiveItem makes.
  const int index = Integer(L, 2, -1);
  SimpleButton* button = menu ? menu->ItemButton(index) : nullptr;
  if (!button) return luaL_error(L, "GUI:SetMenuButtonResources: the menu has no item %d", index);
  GuiResource* first = ScriptResource(L, 3);
  // Without a first resource the button shrinks to nothing, and the fourth argument is not looked
  // at.
  if (!first) {
    button->SetSize(0, 0);
    return 0;
  }
  button->AttachResource(first);
  if (GuiResource* second = ScriptResource(L, 4)) button->AttachResource(second);
  return 0;
}

int HideMenuButtons(lua_State* L) {
  FrontEnd* self = Self(L);
  if (ScriptMenu* menu = self->CurrentMenu()) menu->HideButtons(false);
  return 0;
}

int ShowMenuButtons(lua_State* L) {
  FrontEnd* self = Self(L);
  if (ScriptMenu* menu = self->CurrentMenu()) menu->ShowButtons(false);
  return 0;
}

int InitMenuButtons(lua_State* L) {
  FrontEnd* self = Self(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  if (ScriptMenu* menu = self->CurrentMenu()) menu->InitButtons(L, 2);
  return 0;
}

// --- videos, attract, credits, cheat codes ---

int PlayVideo(lua_State* L) {
  FrontEnd* self = Self(L);
  self->PlayVideo(luaL_checkstring(L, 2), Flag(L, 3));
  return 0;
}

int StartAttract(lua_State* L) {
  Self(L)->StartAttract();
  return 0;
}

int EndAttract(lua_State* L) {
  Self(L)->EndAttract();
  return 0;
}

int PlayCredits(lua_State* L) {
  Self(L)->PlayCredits();
  return 0;
}

int CheckCheatCode(lua_State* L) {
  Self(L);
  // The stack is handed over as it came, with the object still at index 1, and the callee's result
  // count is returned.
  return ScriptCheckCheatCode(L);
}

// --- dialogs ---

int InitConfirmationDialog(lua_State* L) {
  FrontEnd* self = Self(L);
  // An optional third argument: the answer highlighted first (YES unless 0).
  self->OpenConfirmationDialog(Text(L, 2), lua_isnoneornil(L, 3) ? 1 : Integer(L, 3));
  return 0;
}

int CloseConfirmationDialog(lua_State* L) {
  FrontEnd* self = Self(L);
  // Only a nonzero number counts as 1. A Lua true is not a number, so Integer makes it 0.
  self->CloseConfirmationDialog(Integer(L, 2) != 0 ? 1 : 0);
  return 0;
}

int InitMessageBox(lua_State* L) {
  FrontEnd* self = Self(L);
  self->OpenMessageBox(Text(L, 2), Integer(L, 3));
  return 0;
}

int CloseMessageBox(lua_State* L) {
  FrontEnd* self = Self(L);
  // The number of arguments decides, not their values: with the object alone the box closes
  // without posting, while an explicit nil makes two and posts result 0. The answer follows Lua's
  // truth rule, where the number 0 is true, unlike in CloseConfirmationDialog.
  if (lua_gettop(L) < 2) self->CloseMessageBox(false, 0);
  else self->CloseMessageBox(true, lua_toboolean(L, 2) ? 1 : 0);
  return 0;
}

int IsConfirmationDialogActive(lua_State* L) { return PushBool(L, Self(L)->Dialog().IsOpen()); }
int IsMessageBoxActive(lua_State* L) { return PushBool(L, Self(L)->Box().IsOpen()); }

// --- online options ---

int AllowOnlineOptionsMenu(lua_State* L) {
  Self(L)->SetOnlineOptionsAllowed(Flag(L, 2));
  return 0;
}

int EnableOnlineOptionsMenu(lua_State* L) {
  Self(L)->SetOnlineOptionsEnabled(Flag(L, 2));
  return 0;
}

int CanEnterOnlineOptions(lua_State* L) {
  Self(L);
  // The answer is fixed and does not depend on the two flags set above.
  return PushBool(L, false);
}

// The one method in the table that does not check its object, so it also works when called as a
// plain function.
int DefaultSettings(lua_State*) {
  if (SettingsStore* settings = SettingsStore::Instance()) settings->SetDefaults();
  return 0;
}

// --- the menu car ---

int HideCar(lua_State* L) {
  Self(L)->HideCar();
  return 0;
}

int LoadCar(lua_State* L) {
  Self(L)->LoadCar(Integer(L, 2), Integer(L, 3));
  return 0;
}

int LoadCarSkin(lua_State* L) {
  Self(L)->LoadCarSkin(Integer(L, 2));
  return 0;
}

int SetCarRotate(lua_State* L) {
  // The switch is a number, 0 or 1: a Lua true reads as 0 and turns it off. AllowCarRotate,
  // SetControllerAllowed and CheckControllerDisconnect follow the same rule.
  Self(L)->SetCarRotate(Integer(L, 2) != 0);
  return 0;
}

int AllowCarRotate(lua_State* L) {
  Self(L)->AllowCarRotate(Integer(L, 2) != 0);
  return 0;
}

int SetCarPose(lua_State* L) {
  Self(L)->SetCarPose(Integer(L, 2));
  return 0;
}

int MenuSwitchIgnoreCarState(lua_State* L) {
  // This lasts for one switch. Step 3 then no longer waits for the car, and step 4 clears the
  // flag, so a script must ask again for the next switch.
  Self(L)->SetIgnoreCarState();
  return 0;
}

// --- controllers ---

int GetMenuController(lua_State* L) {
  Self(L);
  lua_pushnumber(L, 0);
  return 1;
}

int GetActiveControllers(lua_State* L) {
  Self(L);
  lua_newtable(L);
  lua_pushboolean(L, 1);
  // lua_rawseti pops the value and leaves the table on top as the result: {true}, with controller
  // 1 as its only entry.
  lua_rawseti(L, -2, 1);
  return 1;
}

int GetLastActiveController(lua_State* L) {
  FrontEnd* self = Self(L);
  lua_pushnumber(L, lua_Number(self->Buttons().LastActiveController()));
  return 1;
}

int ResetAllowedControllers(lua_State* L) {
  Self(L)->ResetAllowedControllers();
  return 0;
}

int SetControllerAllowed(lua_State* L) {
  Self(L)->SetControllerAllowed(Integer(L, 2), Integer(L, 3) != 0);
  return 0;
}

int SetVibration(lua_State* L) {
  FrontEnd* self = Self(L);
  // The last active controller vibrates; none has been active before a
  // dialog button was accepted.
  const int last = self->Buttons().LastActiveController();
  InputManager* input = InputManager::Instance();
  // Controllers count from 1 here and devices from 0, so controller 1 is Device(0). A number
  // beyond the devices present is ignored.
  if (last < 1 || !input || last > input->DeviceCount()) return 0;
  if (InputController* device = input->Device(last - 1)) device->Vibrate();
  return 0;
}

int SetControllerLayout(lua_State* L) {
  Self(L);
  const int layout = Integer(L, 2);
  // The layout is stored in the settings and also given to the devices at once. Either part is
  // skipped on its own when its object is missing.
  if (SettingsStore* settings = SettingsStore::Instance(); settings && settings->control)
    settings->control->controllerLayout = layout;
  if (InputManager* input = InputManager::Instance())
    for (int i = 0; i < input->DeviceCount(); ++i)
      if (InputController* device = input->Device(i)) device->SetLayout(layout);
  return 0;
}

int CheckControllerDisconnect(lua_State* L) {
  Self(L)->SetControllerDisconnectCheck(Integer(L, 2) != 0);
  return 0;
}

// The method table, in its fixed order.
ScriptRegistration g_guiMethods[] = {
    {"EnterMenu", EnterMenu, 0},
    {"IsMenuAnimating", IsMenuAnimating, 0},
    {"SetActiveItem", SetActiveItem, 0},
    {"GetActiveItem", GetActiveItem, 0},
    {"GetMenuColumnX", GetMenuColumnX, 0},
    {"SetBackground", SetBackground, 0},
    {"SetBackgroundVideo", SetBackgroundVideo, 0},
    {"ShowBottomBalk", Nothing, 0},
    {"HideBottomBalk", Nothing, 0},
    {"SetHelpButtons", SetHelpButtons, 0},
    {"SetStatusText", SetStatusText, 0},
    {"SwitchButtonText", SwitchButtonText, 0},
    {"SetMenuButtonResources", SetMenuButtonResources, 0},
    {"HideMenuButtons", HideMenuButtons, 0},
    {"ShowMenuButtons", ShowMenuButtons, 0},
    {"InitMenuButtons", InitMenuButtons, 0},
    {"PlayVideo", PlayVideo, 0},
    {"StartAttract", StartAttract, 0},
    {"EndAttract", EndAttract, 0},
    {"PlayCredits", PlayCredits, 0},
    {"CheckCheatCode", CheckCheatCode, 0},
    {"InitConfirmationDialog", InitConfirmationDialog, 0},
    {"CloseConfirmationDialog", CloseConfirmationDialog, 0},
    {"InitMessageBox", InitMessageBox, 0},
    {"CloseMessageBox", CloseMessageBox, 0},
    {"IsConfirmationDialogActive", IsConfirmationDialogActive, 0},
    {"IsMessageBoxActive", IsMessageBoxActive, 0},
    {"AllowOnlineOptionsMenu", AllowOnlineOptionsMenu, 0},
    {"EnableOnlineOptionsMenu", EnableOnlineOptionsMenu, 0},
    {"CanEnterOnlineOptions", CanEnterOnlineOptions, 0},
    {"DefaultSettings", DefaultSettings, 0},
    {"ShowCar", Nothing, 0},
    {"HideCar", HideCar, 0},
    {"LoadCar", LoadCar, 0},
    {"LoadCarSkin", LoadCarSkin, 0},
    {"SetCarRotate", SetCarRotate, 0},
    {"AllowCarRotate", AllowCarRotate, 0},
    {"SetCarPose", SetCarPose, 0},
    {"MenuSwitchIgnoreCarState", MenuSwitchIgnoreCarState, 0},
    {"SetMenuController", Nothing, 0},
    {"GetMenuController", GetMenuController, 0},
    {"GetActiveControllers", GetActiveControllers, 0},
    {"GetLastActiveController", GetLastActiveController, 0},
    {"ResetAllowedControllers", ResetAllowedControllers, 0},
    {"SetControllerAllowed", SetControllerAllowed, 0},
    {"SetVibration", SetVibration, 0},
    {"SetControllerLayout", SetControllerLayout, 0},
    {"CheckControllerDisconnect", CheckControllerDisconnect, 0},
    kScriptListEnd,
};

// The format: a phrase for a number, else the wide string; the value: the
// second argument when it is a number, else 0.
std::u16string FormatArgument(lua_State* L) {
  // Index 1 is the format itself, because the two callers are global functions without an object.
  if (lua_type(L, 1) == LUA_TNUMBER) return Text(L, 1);
  if (lua_type(L, 1) != LUA_TSTRING) luaL_typerror(L, 1, "phrase number or wide string");
  return ReadScriptWString(L, 1);
}

int PrintStringWithInteger(lua_State* L) {
  const std::u16string format = FormatArgument(L);
  const std::u16string text = FormatWideWithInteger(format, lua_type(L, 2) == LUA_TNUMBER ? Integer(L, 2) : 0);
  PushScriptWString(L, text.data(), text.size());
  return 1;
}

int PrintStringWithFloat(lua_State* L) {
  const std::u16string format = FormatArgument(L);
  // The value keeps its fraction here: 2.5 stays 2.5, where the integer version would format 3.
  const std::u16string text =
      FormatWideWithFloat(format, lua_type(L, 2) == LUA_TNUMBER ? double(lua_tonumber(L, 2)) : 0.0);
  PushScriptWString(L, text.data(), text.size());
  return 1;
}

}  // namespace

void RegisterFrontEndScript(lua_State* L, FrontEnd* frontEnd) {
  ScriptClassOptions options;
  options.objectVariables = true;
  // The game object owns the front end and deletes it, so Lua's garbage collector must not.
  options.deleteOnCollect = false;
  RegisterScriptClass<FrontEnd>(L, "GUI", {g_guiMethods}, options);
  PushScriptObject(L, frontEnd);
  // This comes after the class is registered under the same name, so that the global `GUI` ends up
  // as the object.
  lua_setglobal(L, "GUI");
  lua_pushcfunction(L, PrintStringWithInteger);
  lua_setglobal(L, "WSPrintStringWithInteger");
  lua_pushcfunction(L, PrintStringWithFloat);
  lua_setglobal(L, "WSPrintStringWithFloat");
}

}  // namespace vv

// The script table `Save`: plain functions over the one save flow, with the
// flow's state, result and device-status constants.

#include <cmath>
#include <ctime>

#include "career/CareerScriptArgs.h"
#include "career/SaveFlow.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

using SD = SaveDevice;

// The flow travels as the first upvalue of each closure, put there by RegisterScriptTable. A
// function of this file pushed without that upvalue would dereference null.
SaveFlow& Flow(lua_State* L) { return *static_cast<SaveFlow*>(lua_touserdata(L, lua_upvalueindex(1))); }

int PushInt(lua_State* L, int32_t value) { return career::PushNumber(L, value); }
int PushFlag(lua_State* L, bool value) { return career::PushBool(L, value); }

// A slot as the menus pass it: the nearest whole number, -1 for what is
// not one.
int32_t RoundedSlot(lua_State* L, int arg) {
  // Tests the type first because lua_tonumber would also convert a string such as "2", which must
  // give -1 here.
  if (lua_type(L, arg) != LUA_TNUMBER) return -1;
  const double value = double(lua_tonumber(L, arg));
  // The range test comes before the rounding so that the result fits 32 bits. 2.4 gives 2 and 2.5
  // gives 3, as halves round away from zero; NaN, infinity and 1e9 give -1.
  return std::isfinite(value) && std::fabs(value) < 1e9 ? int32_t(std::lround(value)) : -1;
}

// The count to take is passed as a pointer to a member function, so the counting script functions
// share one test for a missing device, which counts as 0.
int32_t DeviceCount(lua_State* L, int32_t (SD::*count)(int32_t) const) {
  const SD* device = Flow(L).Device();
  return device ? (device->*count)(SD::kPlayer) : 0;
}

// Expects the table on top of the stack. The pushed number moves it to -2 and lua_setfield pops
// the number, so the table is on top again for the next field.
void SetInt(lua_State* L, const char* key, int32_t value) {
  lua_pushnumber(L, lua_Number(value));
  lua_setfield(L, -2, key);
}

// "time": when the slot was saved, in local time, as the menus print it
// ("" when the device cannot tell).
void PushSavedAt(lua_State* L, int64_t savedAt) {
  char text[32] = "";
  const std::time_t at = std::time_t(savedAt);
  std::tm local{};
  // The buffer keeps its empty string when the time is zero or negative or cannot be converted.
  // With a four-digit year the text takes 16 characters and the terminator, well within the 32.
  if (savedAt > 0 && localtime_r(&at, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  lua_pushstring(L, text);
  lua_setfield(L, -2, "time");
}

int GetSaveFlowResult(lua_State* L) { return PushInt(L, Flow(L).GetResult()); }
int GetSaveFlowState(lua_State* L) { return PushInt(L, Flow(L).GetState()); }
int GetSaveFlowDeviceStatus(lua_State* L) { return PushInt(L, Flow(L).GetStatus()); }
int GetSaveGameInfoValid(lua_State* L) { return PushFlag(L, Flow(L).SaveInfoValid()); }
// This is a full tick and not a query: calling it moves the flow on one step, and true means there
// is more to do.
int UpdateSaveFlow(lua_State* L) { return PushFlag(L, Flow(L).Update()); }

int UpdateSaveGameInfo(lua_State* L) {
  // Only starts the flow. The slots are read in later ticks, and GetSaveGameInfoValid tells the
  // script when the list can be used.
  Flow(L).StartGetSaveInfo();
  return 0;
}

int LoadPlayerProfile(lua_State* L) {
  // An argument that is not a usable number reaches the flow as slot -1; nothing is rejected here
  // and no error is raised in the script.
  Flow(L).StartLoadProfile(RoundedSlot(L, 1));
  return 0;
}

int SavePlayerProfile(lua_State* L) {
  Flow(L).StartSaveProfile(RoundedSlot(L, 1));
  return 0;
}

int CheckSaveDevice(lua_State* L) {
  Flow(L).StartCheckDevice();
  return 0;
}

// Shared by the names that scripts may call without any effect, so that such a call does not fail
// on a nil field. It returns no value.
int Nothing(lua_State*) { return 0; }

int SignalDeviceChanged(lua_State* L) {
  if (SD* device = Flow(L).Device()) device->SignalDeviceChanged();
  return 0;
}

int LoadOptions(lua_State* L) {
  Flow(L).StartLoadOptions(false);
  return 0;
}

int SaveOptions(lua_State* L) {
  Flow(L).StartSaveOptions(false);
  return 0;
}

int CheckDeviceState(lua_State* L) { return PushInt(L, Flow(L).CheckDeviceState()); }

// The same refresh and wait as CheckDeviceState, for scripts that do not want the raw state.
int RefreshSaves(lua_State* L) {
  Flow(L).CheckDeviceState();
  return 0;
}

int GetLastError(lua_State* L) {
  const SD* device = Flow(L).Device();
  // A missing device answers as one that is not ready, so scripts need no separate case for it.
  return PushInt(L, device ? device->LastError() : SD::kNotReady);
}

int DeleteSave(lua_State* L) { return PushFlag(L, Flow(L).DeleteSave(ScriptNumberToInt(L, 1, -1))); }

int FormatMemoryCard(lua_State* L) {
  Flow(L).FormatMemoryCard();
  return 0;
}

// Answers 0 whatever the load's start returned, unlike SavePlayerData, which passes the error on.
// A script follows the load through GetSaveStatus and GetLastError.
int LoadPlayerData(lua_State* L) {
  Flow(L).LoadPlayerData(ScriptNumberToInt(L, 1, -2));
  return PushInt(L, 0);
}

int SavePlayerData(lua_State* L) { return PushInt(L, Flow(L).SavePlayerData(ScriptNumberToInt(L, 1, -2))); }
int LoadSystemData(lua_State* L) { return PushInt(L, Flow(L).LoadSystemData()); }
int SaveSystemData(lua_State* L) { return PushInt(L, Flow(L).SaveSystemData()); }
int GetNumExistingSaves(lua_State* L) { return PushInt(L, DeviceCount(L, &SD::GetNumExistingSaves)); }
int GetNumSlots(lua_State* L) { return PushInt(L, DeviceCount(L, &SD::GetNumSlots)); }
int GetNumUsableSlots(lua_State* L) { return PushInt(L, DeviceCount(L, &SD::GetNumUsableSlots)); }
int GetNumFreeSlots(lua_State* L) { return PushInt(L, DeviceCount(L, &SD::GetNumFreeSlots)); }

int GetSaveGameInfo(lua_State* L) {
  const int32_t slot = ScriptNumberToInt(L, 1, -1);
  // The range must be tested before Info, which indexes its array unchecked. An empty slot and a
  // slot number out of range both give nil.
  if (slot < 0 || slot >= SaveFlow::kSlots || !Flow(L).Info(slot).exists) {
    lua_pushnil(L);
    return 1;
  }
  const SaveFlow::SaveInfo& info = Flow(L).Info(slot);
  lua_newtable(L);
  SetInt(L, "slot", info.slot);
  // A slot that exists but could not be read still gets a table, so the menu can list it. It has
  // no "valid" field, which a script reads as nil and so as false.
  if (!info.valid) {
    const std::u16string name = Flow(L).UnreadableName();
    PushScriptWString(L, name.data(), name.size());
    lua_setfield(L, -2, "name");
    SetInt(L, "money", 0);
    SetInt(L, "car", 0);
    SetInt(L, "cups_completed", 1);
    return 1;
  }
  PushScriptWString(L, info.name.data(), info.name.size());
  lua_setfield(L, -2, "name");
  SetInt(L, "difficulty", info.difficulty);
  SetInt(L, "gender", info.gender);
  SetInt(L, "helmet", info.helmet);
  SetInt(L, "suit", info.suit);
  SetInt(L, "money", info.money);
  SetInt(L, "current_car", info.currentCar);
  SetInt(L, "cars_unlocked", info.carsUnlocked);
  SetInt(L, "cars_total", info.carsTotal);
  SetInt(L, "cups_completed", info.cupsCompleted);
  SetInt(L, "current_class", info.currentClass);
  SetInt(L, "progress", info.progress);
  PushSavedAt(L, info.savedAt);
  // Set on this path alone, which makes it the field that tells a full table from the short one
  // above.
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "valid");
  return 1;
}

int GetSaveDeviceInfo(lua_State* L) {
  // The refresh waits for the device, so the sizes below are read once it has finished. Without a
  // device the script still gets the four fields, each 0.
  Flow(L).CheckDeviceState();
  const SD* device = Flow(L).Device();
  lua_newtable(L);
  SetInt(L, "freespace", device ? device->FreeSpace() : 0);
  SetInt(L, "usedspace", device ? device->UsedSpace() : 0);
  SetInt(L, "minrecommended", device ? device->MinRecommendedSpace() : 0);
  SetInt(L, "requiredspace", device ? device->RequiredSpace() : 0);
  return 1;
}

int GetLastSaveSlotUsed(lua_State* L) { return PushInt(L, Flow(L).LastSlotUsed()); }
// The state of the data request, not of the flow: for example 16 after a finished load and 17
// after a finished save.
int GetSaveStatus(lua_State* L) { return PushInt(L, Flow(L).DataRequest()); }

int ResetSaveState(lua_State* L) {
  // Clears the status number alone and leaves the flow untouched, so an old 17 is not taken for
  // the end of the next save.
  Flow(L).ResetDataRequest();
  return 0;
}

// A script function becomes visible by its row here. The C++ name may differ from the script name,
// as the rows sharing Nothing show.
constexpr struct {
  const char* name;
  lua_CFunction function;
} kFunctions[] = {
    {"GetSaveFlowResult", GetSaveFlowResult},
    {"GetSaveFlowState", GetSaveFlowState},
    {"GetSaveFlowDeviceStatus", GetSaveFlowDeviceStatus},
    {"GetSaveGameInfoValid", GetSaveGameInfoValid},
    {"UpdateSaveFlow", UpdateSaveFlow},
    {"UpdateSaveGameInfo", UpdateSaveGameInfo},
    {"LoadPlayerProfile", LoadPlayerProfile},
    {"SavePlayerProfile", SavePlayerProfile},
    {"CheckSaveDevice", CheckSaveDevice},
    {"CheckSaveDeviceNetwork", Nothing},
    {"LaunchDashboard", Nothing},
    {"SetSaveDevicePoll", Nothing},
    {"SignalDeviceChanged", SignalDeviceChanged},
    {"LoadOptions", LoadOptions},
    {"SaveOptions", SaveOptions},
    {"CheckDeviceState", CheckDeviceState},
    {"RefreshSaves", RefreshSaves},
    {"GetLastError", GetLastError},
    {"DeleteSave", DeleteSave},
    {"FormatMemoryCard", FormatMemoryCard},
    {"LoadPlayerData", LoadPlayerData},
    {"SavePlayerData", SavePlayerData},
    {"LoadSystemData", LoadSystemData},
    {"SaveSystemData", SaveSystemData},
    {"GetNumExistingSaves", GetNumExistingSaves},
    {"GetNumSlots", GetNumSlots},
    {"GetNumUsableSlots", GetNumUsableSlots},
    {"GetNumFreeSlots", GetNumFreeSlots},
    {"GetSaveGameInfo", GetSaveGameInfo},
    {"GetSaveDeviceInfo", GetSaveDeviceInfo},
    {"GetLastSaveSlotUsed", GetLastSaveSlotUsed},
    {"GetSaveStatus", GetSaveStatus},
    {"ResetSaveState", ResetSaveState},
};

// Values come from the enums, so scripts that compare by name follow a renumbering. kEndAtOnce has
// no name here.
constexpr struct {
  const char* name;
  int32_t value;
} kConstants[] = {
    {"SAVEFLOW_NONE", SaveFlow::kNone},
    {"SAVEFLOW_GETSAVEINFO", SaveFlow::kGetSaveInfo},
    {"SAVEFLOW_SAVEPLAYERPROFILE", SaveFlow::kSaveProfile},
    {"SAVEFLOW_LOADPLAYERPROFILE", SaveFlow::kLoadProfile},
    {"SAVEFLOW_LOADOPTIONS", SaveFlow::kLoadOptions},
    {"SAVEFLOW_SAVEOPTIONS", SaveFlow::kSaveOptions},
    {"SAVEFLOW_CHECKSAVEDEVICE", SaveFlow::kCheckDevice},
    {"SAVEFLOW_OK", SaveFlow::kOk},
    {"SAVEFLOW_ERROR", SaveFlow::kError},
    {"SAVEFLOW_USER_BACK", SaveFlow::kUserBack},
    {"SAVE_DEVICE_OK", SaveFlow::kDeviceOk},
    {"SAVE_DEVICE_CHANGED", SaveFlow::kDeviceChanged},
    {"SAVE_DEVICE_NOT_ENOUGH_SPACE", SaveFlow::kNotEnoughSpace},
    {"SAVE_DEVICE_NOT_AVAILABLE", SaveFlow::kNotAvailable},
    {"SAVE_DEVICE_UNFORMATTED", SaveFlow::kUnformatted},
};

}  // namespace

// Builds the table and stores it as the global "Save", replacing an earlier one and leaving the
// stack as it was. Each closure holds a bare pointer to this flow, which Lua neither owns nor
// keeps alive, so the flow must outlive every use of the table.
void SaveFlow::RegisterScriptTable(lua_State* L) {
  lua_newtable(L);
  for (const auto& f : kFunctions) {
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, f.function, 1);
    lua_setfield(L, -2, f.name);
  }
  for (const auto& c : kConstants) SetInt(L, c.name, c.value);
  lua_setglobal(L, "Save");
}

}  // namespace vv

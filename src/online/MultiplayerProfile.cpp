/*
 * Reads a player's index and user id from a script table when the object is made, then exposes the
 * object's methods to scripts. Construct builds the online variant, and RegisterScript binds the
 * methods so that calls reach it through the virtual functions.
 */
#include "online/MultiplayerProfile.h"

#include "online/StatisticsList.h"

namespace vv {

// Anything but a table leaves the defaults, index -1 and id 0. Each raw read is popped before the
// next, so a negative tableIndex would stay right too. A first element of 1 gives userIndex_ 0; a
// missing one reads as 0 and gives -1.
MultiplayerProfile::MultiplayerProfile(lua_State* L, int tableIndex) {
  if (!lua_istable(L, tableIndex)) return;
  lua_rawgeti(L, tableIndex, 1);
  userIndex_ = static_cast<int32_t>(lua_tointeger(L, -1)) - 1;
  lua_pop(L, 1);
  lua_rawgeti(L, tableIndex, 2);
  userId_ = StatisticsList::ScriptUserId(L, lua_gettop(L));
  lua_pop(L, 1);
}

int MultiplayerProfile::ScriptUpdate(lua_State* L) {
  // Argument 1 is the object itself, so the milliseconds are argument 2.
  Update(static_cast<int32_t>(luaL_optinteger(L, 2, 0)));
  return 0;
}

int MultiplayerProfile::ScriptGetProfile(lua_State* L) {
  const int before = lua_gettop(L);
  GetProfile(L);
  // The two topmost values it pushed.
  return lua_gettop(L) - before >= 2 ? 2 : lua_gettop(L) - before;
}

void OnlineMultiplayerProfile::GetProfile(lua_State* L) {
  lua_newtable(L);
  // Both results are the same table, so a write through one shows in the other.
  lua_pushvalue(L, -1);
}

namespace {

int Construct(lua_State* L) {
  auto* profile = new OnlineMultiplayerProfile(L, 1);
  PushScriptObject<MultiplayerProfile>(L, profile);
  return 1;
}

}  // namespace

void MultiplayerProfile::RegisterScript(lua_State* L) {
  static ScriptRegistration methods[] = {
      ScriptMethod<&MultiplayerProfile::ScriptUpdate>("Update"),
      ScriptMethod<&MultiplayerProfile::IsReady>("IsReady"),
      ScriptMethod<&MultiplayerProfile::IsValid>("IsValid"),
      ScriptMethod<&MultiplayerProfile::IsFailed>("IsFailed"),
      ScriptMethod<&MultiplayerProfile::Refresh>("Refresh"),
      ScriptMethod<&MultiplayerProfile::ScriptGetProfile>("GetProfile"),
      kScriptListEnd,
  };
  RegisterScriptClass<MultiplayerProfile>(L, "MultiplayerProfile", {methods},
                                          {.objectVariables = true, .constructor = Construct});
}

}  // namespace vv

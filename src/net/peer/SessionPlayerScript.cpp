// The script methods of a session player, offered beside the members of
// its "ReplicatedObject" script value.

#include "game/replication/ReplicationScript.h"
#include "net/peer/SessionPlayer.h"
#include "script/ClassBind.h"

namespace vv {

namespace {

// The player of the script value at index 1; a script argument error for
// anything else.
SessionPlayer* Self(lua_State* L) {
  auto* player = dynamic_cast<SessionPlayer*>(ToReplicatedObject(L, 1));
  if (!player) luaL_typerror(L, 1, "ReplicatedPlayer");
  return player;
}

// nil is false, a number true when not 0, anything else by its truth.
bool Truth(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) return lua_tonumber(L, index) != 0;
  return lua_toboolean(L, index) != 0;
}

int GenerateUserId(lua_State* L) {
  Self(L)->GenerateUserId();
  return 0;
}

int GetVoiceManagerPlayer(lua_State* L) {
  Self(L)->PushVoicePlayer(L);
  return 1;
}

int SetAutoTransmission(lua_State* L) {
  SessionPlayer* player = Self(L);
  if (Truth(L, 2))
    player->flags |= SessionPlayer::kAutoTransmission;
  else
    player->flags &= uint8_t(~SessionPlayer::kAutoTransmission);
  return 0;
}

int SetController(lua_State* L) {
  SessionPlayer* player = Self(L);
  player->SetController(int32_t(luaL_checknumber(L, 2)));
  return 0;
}

int Disconnect(lua_State* L) {
  Self(L)->Disconnect();
  return 0;
}

int IsLocal(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsLocal());
  return 1;
}

int SetReady(lua_State* L) {
  SessionPlayer* player = Self(L);
  player->SetReady(Truth(L, 2));
  return 0;
}

int IsReady(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsReady());
  return 1;
}

int IsReadyStatePending(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsReadyStatePending());
  return 1;
}

ScriptRegistration playerMethods[] = {
    {"GenerateUserId", GenerateUserId, 0},
    {"GetVoiceManagerPlayer", GetVoiceManagerPlayer, 0},
    {"SetAutoTransmission", SetAutoTransmission, 0},
    {"SetController", SetController, 0},
    {"Disconnect", Disconnect, 0},
    {"IsLocal", IsLocal, 0},
    {"SetReady", SetReady, 0},
    {"IsReady", IsReady, 0},
    {"IsReadyStatePending", IsReadyStatePending, 0},
    kScriptListEnd,
};

}  // namespace

void SessionPlayer::AddScriptMethodTables(ScriptRegistration** lists, int& count) {
  ReplicatedPlayer::AddScriptMethodTables(lists, count);
  if (count < kMaxMethodLists) lists[count++] = playerMethods;
}

}  // namespace vv

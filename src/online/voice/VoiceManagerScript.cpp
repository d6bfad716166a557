/*
 * Makes the voice manager and its players callable from Lua. Each bound function checks the object
 * in argument 1, converts the remaining arguments, calls the C++ method and returns how many
 * results it pushed. Scripts get player objects from the manager's GetPlayer and GetPlayerByPort
 * and then call the player functions on them. The two tables near the end tie script names to
 * functions, and RegisterVoiceScriptClasses hands them to the binding layer.
 */
#include "online/voice/VoiceManagerScript.h"

#include <cstring>

#include "game/replication/ReplicatedIds.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoicePlayer.h"
#include "script/ClassBind.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// A script call written with a colon passes the object as argument 1, so the method's own
// arguments start at 2.
VoiceManager* Manager(lua_State* L) { return CheckScriptObject<VoiceManager>(L, 1); }
VoicePlayer* Player(lua_State* L) { return CheckScriptObject<VoicePlayer>(L, 1); }

uint64_t UserIdArgument(lua_State* L, int index) {
  uint64_t userId = 0;
  // Copied with memcpy, which asks nothing of the block's alignment.
  std::memcpy(&userId, CheckIdBlock(L, index, sizeof userId, kUserIdMetatable), sizeof userId);
  return userId;
}

// Scripts count controllers from 1.
int32_t PortArgument(lua_State* L) { return int32_t(ScriptNumberToInt(luaL_checknumber(L, 2))) - 1; }

bool BoolArgument(lua_State* L, int index) { return ScriptValue(L, index).ToBool(); }

int GetPlayer(lua_State* L) {
  VoiceManager* manager = Manager(L);
  // An unknown id gives a null player, which is pushed as nil, so there is one result either way.
  PushVoicePlayer(L, manager->GetPlayer(UserIdArgument(L, 2)));
  return 1;
}

int GetPlayerByPort(lua_State* L) {
  VoiceManager* manager = Manager(L);
  // Controller 1 in a script arrives as port 0.
  PushVoicePlayer(L, manager->GetPlayerByPort(PortArgument(L)));
  return 1;
}

int RecordVoiceMail(lua_State* L) {
  Manager(L)->RecordVoiceMail(PortArgument(L));
  return 0;
}

int PlayVoiceMail(lua_State* L) {
  Manager(L)->PlayVoiceMail(PortArgument(L));
  return 0;
}

int StopVoiceMail(lua_State* L) {
  Manager(L)->StopVoiceMail(PortArgument(L));
  return 0;
}

// Returns the result count, so that a bound function can push its value and return in one
// expression; Boolean does the same.
int Number(lua_State* L, float value) {
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

int Boolean(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

// These four ask virtual methods. The base manager answers 0 for the three numbers and true for
// stopped; a derived one can give real values.
int GetVoiceMailLength(lua_State* L) { return Number(L, Manager(L)->GetVoiceMailLength()); }
int IsVoiceMailStopped(lua_State* L) { return Boolean(L, Manager(L)->IsVoiceMailStopped()); }
int GetVoiceOutputVolume(lua_State* L) { return Number(L, Manager(L)->GetVoiceOutputVolume()); }
int GetVoiceInputVolume(lua_State* L) { return Number(L, Manager(L)->GetVoiceInputVolume()); }

int GetHeadsetConnected(lua_State* L) {
  VoicePlayer* player = Player(L);
  // A banned player counts as having no headset, even while the replicated flag says one is
  // connected.
  return Boolean(L, player->HeadsetConnected() && !player->IsVoiceBanned());
}

int GetVoiceThroughSpeakers(lua_State* L) { return Boolean(L, Player(L)->GetVoiceThroughSpeakers()); }

int SetVoiceThroughSpeakers(lua_State* L) {
  Player(L)->SetVoiceThroughSpeakers(BoolArgument(L, 2));
  return 0;
}

int SetMode(lua_State* L) {
  VoicePlayer* player = Player(L);
  // The player keeps only the low two bits, so a script passing 5 sets mode 1.
  player->SetMode(uint32_t(ScriptNumberToInt(luaL_checknumber(L, 2))));
  return 0;
}

int PlayerIsMuted(lua_State* L) {
  VoicePlayer* player = Player(L);
  // Asks whether the player in argument 1 mutes the user whose id is in argument 2, not the other
  // way round.
  return Boolean(L, player->PlayerIsMuted(UserIdArgument(L, 2)));
}

int SetPlayerMuted(lua_State* L) {
  VoicePlayer* player = Player(L);
  // Read before the branch, so a bad id raises its Lua error before any mute is changed.
  const uint64_t userId = UserIdArgument(L, 2);
  if (BoolArgument(L, 3))
    player->MutePlayer(userId);
  else
    player->UnmutePlayer(userId);
  return 0;
}

int IsTalking(lua_State* L) { return Boolean(L, Player(L)->talking); }
int IsVoiceBanned(lua_State* L) { return Boolean(L, Player(L)->IsVoiceBanned()); }

// The list carries no count; kScriptListEnd marks its end and has to stay the last entry.
ScriptRegistration g_managerMethods[] = {
    {"GetPlayer", GetPlayer, 0},
    {"GetPlayerByPort", GetPlayerByPort, 0},
    {"RecordVoiceMail", RecordVoiceMail, 0},
    {"PlayVoiceMail", PlayVoiceMail, 0},
    {"StopVoiceMail", StopVoiceMail, 0},
    {"GetVoiceMailLength", GetVoiceMailLength, 0},
    {"IsVoiceMailStopped", IsVoiceMailStopped, 0},
    {"GetVoiceOutputVolume", GetVoiceOutputVolume, 0},
    {"GetVoiceInputVolume", GetVoiceInputVolume, 0},
    kScriptListEnd,
};

ScriptRegistration g_playerMethods[] = {
    {"GetHeadsetConnected", GetHeadsetConnected, 0},
    {"GetVoiceThroughSpeakers", GetVoiceThroughSpeakers, 0},
    {"SetVoiceThroughSpeakers", SetVoiceThroughSpeakers, 0},
    {"SetMode", SetMode, 0},
    {"PlayerIsMuted", PlayerIsMuted, 0},
    {"SetPlayerMuted", SetPlayerMuted, 0},
    {"IsTalking", IsTalking, 0},
    {"IsVoiceBanned", IsVoiceBanned, 0},
    kScriptListEnd,
};

}  // namespace

void RegisterVoiceScriptClasses(lua_State* L) {
  RegisterScriptClass<VoiceManager>(L, "VoiceManager", {g_managerMethods}, {.deleteOnCollect = false});
  // Players are built in pool memory and destroyed by DetachPlayer, so a delete by the collector
  // would destroy them a second time.
  RegisterScriptClass<VoicePlayer>(L, "VoiceManagerPlayer", {g_playerMethods}, {.deleteOnCollect = false});
}

void PushVoiceManager(lua_State* L, VoiceManager* manager) { PushScriptObject(L, manager); }

void PushVoicePlayer(lua_State* L, VoicePlayer* player) { PushScriptObject(L, player); }

}  // namespace vv

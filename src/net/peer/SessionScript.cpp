// The script object of the session: the global "Session" of the class
// "SessionClass". Every method takes the session as its self; indices count
// from 1, and one outside the list gives nil. Players, races and the
// session info reach scripts as replicated objects, the chat as a
// "TextChat".

#include <cstring>

#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicationScript.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/TextChat.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"

namespace vv::net {

namespace {

// Also the name under which HasClass looks for the metatable, so registration and that test must
// use the same string.
constexpr const char* kClassName = "SessionClass";
constexpr const char* kGlobal = "Session";
// Indexed by the session's progress value, so the order must follow that enumeration. A new
// progress needs its name at the same position, and the bound in GetProgress must move with it.
constexpr const char* kProgressNames[] = {"IDLE",    "CREATING", "DELETING", "JOINING",
                                          "FAILED",  "STARTING", "SUCCESS",  "NET_ERROR"};

// Argument 1 is the session itself, as in Session:GetPlayer(2), so the script's own arguments
// start at stack index 2.
Session* Self(lua_State* L) { return CheckScriptObject<Session>(L, 1); }

// User ids reach scripts as 8-byte blocks with their own metatable, because a Lua number cannot
// hold every 64-bit value exactly.
uint64_t CheckUserId(lua_State* L, int index) {
  return Session::UserIdOf(CheckIdBlock(L, index, 8, kUserIdMetatable));
}

// The 1 is the number of results Lua takes from the stack, which lets a binding return this call
// directly.
int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

int PushNumber(lua_State* L, int32_t value) {
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

// Entry `index` (from 1) of a list of `count`, nil outside it.
template <class Get>
int PushEntry(lua_State* L, int32_t count, Get get) {
  // With a count of 3, indices 1 to 3 call get, while 0 and 4 push nil without calling it. The
  // getter therefore needs no range test of its own.
  const int32_t index = ScriptValue(L, 2).ToInt();
  PushReplicatedObject(L, index >= 1 && index <= count ? get(index) : nullptr);
  return 1;
}

int CreateSession(lua_State* L) { return PushBool(L, Self(L)->Host()); }

int DeleteSession(lua_State* L) {
  Self(L)->Reset();
  return 0;
}

int JoinSession(lua_State* L) {
  Session* session = Self(L);
  const NetAddressBlock target = NetAddressBlock::Read(CheckIdBlock(L, 2, NetAddressBlock::kSize, kAddressMetatable));
  uint32_t sessionId;
  // Copied rather than read through a cast pointer, so the block's alignment does not matter.
  std::memcpy(&sessionId, CheckIdBlock(L, 3, sizeof sessionId, kSessionIdMetatable), sizeof sessionId);
  session->Join(target, sessionId, Session::kScriptJoinTimeoutMs);
  return 0;
}

int UpdateSession(lua_State* L) {
  Self(L)->Update(0);
  // Scripts get true whatever the update did.
  return PushBool(L, true);
}

int HostIsConnected(lua_State* L) { return PushBool(L, Self(L)->Group().IsHostConnected()); }

int StartRace(lua_State* L) {
  Self(L)->StartRace();
  return 0;
}

int GetRaceStarted(lua_State* L) { return PushBool(L, Self(L)->Flags() & Session::kFlagRaceRunning); }

int GetPlayer(lua_State* L) {
  Session* session = Self(L);
  // Scripts count from 1 and Session::GetPlayer from 0, so script index 1 asks for player 0.
  return PushEntry(L, session->GetNumPlayers(), [session](int32_t i) { return session->GetPlayer(i - 1); });
}

int GetPlayerById(lua_State* L) {
  Session* session = Self(L);
  PushReplicatedObject(L, session->FindPlayerByUserId(CheckUserId(L, 2)));
  return 1;
}

int GetNumPlayers(lua_State* L) { return PushNumber(L, Self(L)->GetNumPlayers()); }

int GetLocalPlayer(lua_State* L) {
  Session* session = Self(L);
  auto& locals = session->LocalPlayers();
  // The lambda keeps a reference to the list, which is sound because PushEntry calls it before
  // returning.
  return PushEntry(L, int32_t(locals.size()), [&locals](int32_t i) { return locals[size_t(i - 1)]; });
}

int GetNumLocalPlayers(lua_State* L) { return PushNumber(L, int32_t(Self(L)->LocalPlayers().size())); }

int UseOldSessionId(lua_State* L) {
  Self(L)->SetOldSessionId(ScriptValue(L, 2).ToBool());
  return 0;
}

int GetProgress(lua_State* L) {
  const int32_t progress = Self(L)->GetProgress();
  // A progress of no name (none is set today) reads as an error.
  lua_pushstring(L, progress >= 0 && progress <= Session::NET_ERROR ? kProgressNames[progress] : "NET_ERROR");
  return 1;
}

int IsHost(lua_State* L) { return PushBool(L, Self(L)->IsHosting()); }
int IsLive(lua_State* L) { return PushBool(L, Self(L)->IsLive()); }
int IsGameSpy(lua_State* L) { return PushBool(L, Self(L)->IsGameSpy()); }

int DeletePlayer(lua_State* L) {
  Session* session = Self(L);
  // Tests the actual type, so a numeric string such as "2" is treated as an object and not as a
  // position. A number is a position from 1.
  if (lua_type(L, 2) == LUA_TNUMBER) {
    session->DeletePlayer(ScriptValue(L, 2).ToInt() - 1);
    return 0;
  }
  ReplicatedObject* player = ToReplicatedObject(L, 2);
  for (int32_t i = 0; player && i < session->GetNumPlayers(); ++i)
    if (session->GetPlayer(i) == player) {
      // The loop ends at the first match, since the deletion may change the list it walks. A null
      // object never enters the loop.
      session->DeletePlayer(i);
      break;
    }
  return 0;
}

int RefreshPoints(lua_State* L) {
  Self(L)->RefreshPoints();
  return 0;
}

int IsGameInvitesEnabled(lua_State* L) {
  Session* session = Self(L);
  ReplicatedSession* state = session->Replicated();
  if (!session->IsLive() || !state) return PushBool(L, false);
  // Free private slots count for the host alone. With 1 of 2 private and 4 of 4 public slots
  // filled, the host gets true and a guest false.
  if (session->IsHosting() && state->FilledPrivateSlots.Get() < state->MaxPrivateSlots.Get()) return PushBool(L, true);
  return PushBool(L, state->FilledPublicSlots.Get() < state->MaxPublicSlots.Get());
}

int KickPlayer(lua_State* L) {
  Session* session = Self(L);
  session->KickPlayer(CheckUserId(L, 2));
  return 0;
}

int UnKickPlayer(lua_State* L) {
  Session* session = Self(L);
  session->UnKickPlayer(CheckUserId(L, 2));
  return 0;
}

int GetInfo(lua_State* L) {
  PushReplicatedObject(L, Self(L)->Replicated());
  return 1;
}

int AddRace(lua_State* L) {
  Session* session = Self(L);
  // A missing or nil index becomes 0, which appends the race. An index of 3 puts the new race in
  // third place and moves the old third one back. The success flag is not passed on to the script.
  session->AddRace(lua_isnoneornil(L, 2) ? 0 : ScriptValue(L, 2).ToInt());
  return 0;
}

// A plain Lua C function has no room for a member pointer, so the operation is a template argument
// and each one gets its own function. The index is passed on counting from 1, and the race methods
// ignore one outside their range.
template <void (Session::*Op)(int32_t)>
int RaceOp(lua_State* L) {
  Session* session = Self(L);
  (session->*Op)(ScriptValue(L, 2).ToInt());
  return 0;
}

int ClearAllRaces(lua_State* L) {
  Self(L)->ClearAllRaces();
  return 0;
}

int GetNumRaces(lua_State* L) { return PushNumber(L, Self(L)->GetNumRaces()); }

int GetRace(lua_State* L) {
  Session* session = Self(L);
  // Session::GetRace counts from 1 itself, so nothing is subtracted here, unlike in GetPlayer.
  return PushEntry(L, session->GetNumRaces(), [session](int32_t i) { return session->GetRace(i); });
}

int Disconnect(lua_State* L) {
  Self(L)->MarkDisconnected();
  return 0;
}

// Asking clears the flag: a second call gives false until the settings change again.
// HasCarClassChanged works the same way.
int HasSessionChanged(lua_State* L) { return PushBool(L, Self(L)->TakeSettingsChanged()); }
int HasCarClassChanged(lua_State* L) { return PushBool(L, Self(L)->TakeCarClassChanged()); }
// Only reads its flag, so repeated calls leave it set.
int NextRaceUpdated(lua_State* L) { return PushBool(L, Self(L)->Flags() & Session::kFlagNextRaceChanged); }

int StartKickVote(lua_State* L) {
  Session* session = Self(L);
  session->StartKickVote(CheckUserId(L, 2));
  return 0;
}

int JoinSessionFromCommandLine(lua_State* L) {
  Self(L)->JoinFromCommandLine();
  return 0;
}

int GetTextChat(lua_State* L) {
  PushScriptObject<TextChat>(L, &Self(L)->GetTextChat());
  return 1;
}

// The strings are the names scripts use and may differ from the function's, as "Update" does. The
// end marker must stay last, because the list carries no length.
ScriptRegistration g_methods[] = {
    {"CreateSession", CreateSession, 0},
    {"DeleteSession", DeleteSession, 0},
    {"JoinSession", JoinSession, 0},
    {"Update", UpdateSession, 0},
    {"HostIsConnected", HostIsConnected, 0},
    {"StartRace", StartRace, 0},
    {"GetRaceStarted", GetRaceStarted, 0},
    {"GetPlayer", GetPlayer, 0},
    {"GetPlayerById", GetPlayerById, 0},
    {"GetNumPlayers", GetNumPlayers, 0},
    {"GetLocalPlayer", GetLocalPlayer, 0},
    {"GetNumLocalPlayers", GetNumLocalPlayers, 0},
    {"UseOldSessionId", UseOldSessionId, 0},
    {"GetProgress", GetProgress, 0},
    {"IsHost", IsHost, 0},
    {"IsLive", IsLive, 0},
    {"IsGameSpy", IsGameSpy, 0},
    {"DeletePlayer", DeletePlayer, 0},
    {"RefreshPoints", RefreshPoints, 0},
    {"IsGameInvitesEnabled", IsGameInvitesEnabled, 0},
    {"KickPlayer", KickPlayer, 0},
    {"UnKickPlayer", UnKickPlayer, 0},
    {"GetInfo", GetInfo, 0},
    {"AddRace", AddRace, 0},
    {"MoveRaceUp", RaceOp<&Session::MoveRaceUp>, 0},
    {"MoveRaceDown", RaceOp<&Session::MoveRaceDown>, 0},
    {"DeleteRace", RaceOp<&Session::DeleteRace>, 0},
    {"ClearAllRaces", ClearAllRaces, 0},
    {"GetNumRaces", GetNumRaces, 0},
    {"GetRace", GetRace, 0},
    {"Disconnect", Disconnect, 0},
    {"HasSessionChanged", HasSessionChanged, 0},
    {"HasCarClassChanged", HasCarClassChanged, 0},
    {"NextRaceUpdated", NextRaceUpdated, 0},
    {"StartKickVote", StartKickVote, 0},
    {"JoinSessionFromCommandLine", JoinSessionFromCommandLine, 0},
    {"GetTextChat", GetTextChat, 0},
    kScriptListEnd,
};

// Keys are looked up in the tables the session offers (a derived session
// may add its own behind the base's), then in the class's.
int SessionIndex(lua_State* L) {
  Session* session = Self(L);
  ScriptRegistration* tables[kMaxMethodLists] = {};
  int count = 0;
  session->AddLuaMethods(tables, count);
  const char* key = lua_tostring(L, 2);
  // A key that is neither a string nor a number has no text and gives nil.
  if (!key) {
    lua_pushnil(L);
    return 1;
  }
  ClassBind::PushMethod(key, tables, L, count);
  if (!lua_isnil(L, -1)) return 1;
  // The nil of the failed look-up is removed, so that the class's tables leave the only result.
  lua_pop(L, 1);
  const ClassBindDescriptor& d = ScriptClassDescriptor<Session>();
  return ClassBind::PushMethod(key, d.methodLists, L, d.methodListCount);
}

// The class keeps no script variables.
int SessionNewIndex(lua_State*) { return 0; }

bool HasClass(lua_State* L) {
  // The descriptor is shared by the program, while the metatable belongs to one Lua state. Both
  // must be there before a session can be pushed into this state.
  if (!ScriptClassDescriptor<Session>().name) return false;
  luaL_getmetatable(L, kClassName);
  const bool registered = lua_istable(L, -1);
  lua_pop(L, 1);
  return registered;
}

}  // namespace

void Session::AddLuaMethods(ScriptRegistration** tables, int& count) {
  // Appends at the caller's count and advances it. A full array is left as it is, so the list is
  // then not offered.
  if (count < kMaxMethodLists) tables[count++] = g_methods;
}

// Needs textChat_ to be set, as it is dereferenced without a test.
TextChat& Session::GetTextChat() { return textChat_->Chat(); }

bool Session::TakeSettingsChanged() {
  const bool changed = (flags_ & kFlagSettingsChanged) != 0;
  SetFlag(kFlagSettingsChanged, false);
  return changed;
}

bool Session::TakeCarClassChanged() {
  const bool changed = (flags2_ & kFlagCarClassChanged) != 0;
  // The complement is computed as an int, hence the cast back to the 8-bit field.
  flags2_ = uint8_t(flags2_ & ~kFlagCarClassChanged);
  return changed;
}

void Session::BindScriptGlobal(bool bind) {
  lua_State* L = ScriptHostBindingState();
  // Does nothing while there is no script state or the class is not registered in it. A session
  // made that early gets its global from RegisterScriptClass instead.
  if (!L || !HasClass(L)) return;
  if (bind)
    PushScriptObject<Session>(L, this);
  else
    lua_pushnil(L);
  lua_setglobal(L, kGlobal);
}

void Session::RegisterScriptClass(lua_State* L, NetContext& context) {
  // The session's owner deletes it, whatever becomes of its script value.
  vv::RegisterScriptClass<Session>(L, kClassName, {}, {.deleteOnCollect = false, .index = SessionIndex, .newIndex = SessionNewIndex});
  TextChat::RegisterScriptClass(L);
  // Covers a session that existed before its class did, for which BindScriptGlobal had to return
  // early. Registration must come first, since the push uses the class.
  if (Session* current = Of(context)) {
    PushScriptObject<Session>(L, current);
    lua_setglobal(L, kGlobal);
  }
}

}  // namespace vv::net

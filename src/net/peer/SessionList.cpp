/*
 * Gives Lua scripts a class for the session list and one global object of it. Each script function
 * takes the list from its first argument, and those that read the selected session return 0, an
 * empty string or nil when nothing is selected. The list and the script class may come into being
 * in either order: the constructor binds the global if the class is there, and otherwise
 * RegisterScriptClass binds it later. The destructor withdraws the global and the context's
 * pointer.
 */
#include "net/peer/SessionList.h"

#include <cstdlib>

#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicationScript.h"
#include "net/NetContext.h"
#include "net/peer/Session.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"

namespace vv::net {

namespace {

constexpr const char* kClassName = "SessionListClass";
constexpr const char* kGlobal = "SessionList";

SessionList* Self(lua_State* L) { return CheckScriptObject<SessionList>(L, 1); }

int GetNumSessions(lua_State* L) {
  lua_pushnumber(L, lua_Number(Self(L)->GetNumSessions()));
  return 1;
}

int SetSessionNum(lua_State* L) {
  SessionList* list = Self(L);
  // Scripts count sessions from 1 and the list from 0, so 1 selects entry 0 and a script's 0
  // arrives as -1.
  list->SetSessionNum(ScriptValue(L, 2).ToInt() - 1);
  return 0;
}

int UpdateList(lua_State* L) {
  lua_pushboolean(L, Self(L)->Update());
  return 1;
}

int Refresh(lua_State* L) {
  Self(L)->Refresh();
  return 0;
}

int IsRefreshCompleted(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsRefreshCompleted());
  return 1;
}

int RefreshConnectionQuality(lua_State* L) {
  Self(L)->RefreshConnectionQuality();
  return 0;
}

int IsRefreshConnectionQualityCompleted(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsRefreshConnectionQualityCompleted());
  return 1;
}

int GetSessionName(lua_State* L) {
  SessionList* list = Self(L);
  const std::u16string name = list->HasSelection() ? list->GetSessionName() : std::u16string();
  PushScriptWString(L, name.data(), name.size());
  return 1;
}

// The selected entry's number, 0 without one.
template <int32_t (SessionList::*Getter)()>
int SelectedNumber(lua_State* L) {
  SessionList* list = Self(L);
  lua_pushnumber(L, list->HasSelection() ? lua_Number((list->*Getter)()) : 0);
  return 1;
}

int GetNetId(lua_State* L) {
  SessionList* list = Self(L);
  if (!list->HasSelection()) {
    // Nil lets a script tell a missing selection from an address block.
    lua_pushnil(L);
    return 1;
  }
  unsigned char id[NetAddressBlock::kSize];
  list->GetNetId().Write(id);
  PushIdBlock(L, id, sizeof id, kAddressMetatable);
  return 1;
}

int GetSessionId(lua_State* L) {
  SessionList* list = Self(L);
  lua_pushnumber(L, list->HasSelection() ? lua_Number(list->GetSessionId()) : 0);
  return 1;
}

// Yields true once the join request is under way, which says nothing yet about the host's answer.
// Without a selection, or when the context holds no Session, the script gets false.
int JoinSession(lua_State* L) {
  SessionList* list = Self(L);
  bool joined = false;
  if (list->HasSelection()) {
    // Address and id are copied before CreateSession runs, so the join uses the selection as it
    // stood at the call.
    const NetAddressBlock target = list->GetNetId();
    const uint32_t sessionId = list->GetSessionId();
    if (list->CreatesSessionOnJoin()) list->CreateSession();
    // The lookup comes after the creation so that a session made just now is the one that joins.
    if (auto* session = dynamic_cast<Session*>(list->Context().session))
      joined = session->Join(target, sessionId, SessionList::kJoinTimeoutMs);
  }
  lua_pushboolean(L, joined);
  return 1;
}

int SetParameter(lua_State* L) {
  SessionList* list = Self(L);
  // Lua raises an error here when argument 2 is neither a string nor a number, so SetParameter is
  // not reached without a name.
  list->SetParameter(luaL_checkstring(L, 2), SessionList::ScriptParameter(L, 3));
  return 0;
}

int GetSessionInfo(lua_State* L) {
  SessionList* list = Self(L);
  PushReplicatedObject(L, list->HasSelection() ? list->GetSessionInfo() : nullptr);
  return 1;
}

int GetCompleteSession(lua_State* L) {
  Self(L)->GetCompleteSession();
  return 0;
}

int IsCurrentSessionComplete(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsCurrentSessionComplete());
  return 1;
}

// The names are what scripts call. The end marker must stay last, as the table carries no length.
ScriptRegistration g_methods[] = {
    {"GetNumSessions", GetNumSessions, 0},
    {"SetSessionNum", SetSessionNum, 0},
    {"Update", UpdateList, 0},
    {"Refresh", Refresh, 0},
    {"IsRefreshCompleted", IsRefreshCompleted, 0},
    {"RefreshConnectionQuality", RefreshConnectionQuality, 0},
    {"IsRefreshConnectionQualityCompleted", IsRefreshConnectionQualityCompleted, 0},
    {"GetSessionName", GetSessionName, 0},
    {"GetTrackNum", SelectedNumber<&SessionList::GetTrackNum>, 0},
    {"GetMaxPublicSlots", SelectedNumber<&SessionList::GetMaxPublicSlots>, 0},
    {"GetMaxPrivateSlots", SelectedNumber<&SessionList::GetMaxPrivateSlots>, 0},
    {"GetPublicFilledSlots", SelectedNumber<&SessionList::GetPublicFilledSlots>, 0},
    {"GetPrivateFilledSlots", SelectedNumber<&SessionList::GetPrivateFilledSlots>, 0},
    {"GetNetId", GetNetId, 0},
    {"GetSessionId", GetSessionId, 0},
    {"JoinSession", JoinSession, 0},
    {"SetParameter", SetParameter, 0},
    {"GetSessionInfo", GetSessionInfo, 0},
    {"GetCompleteSession", GetCompleteSession, 0},
    {"IsCurrentSessionComplete", IsCurrentSessionComplete, 0},
    kScriptListEnd,
};

// Whether the state has the class (a state made before the network's
// registration has none).
bool HasClass(lua_State* L) {
  // The descriptor is not tied to a Lua state, so the metatable is looked up in this one as well.
  // The pop leaves the stack as it was.
  if (!ScriptClassDescriptor<SessionList>().name) return false;
  luaL_getmetatable(L, kClassName);
  const bool registered = lua_istable(L, -1);
  lua_pop(L, 1);
  return registered;
}

}  // namespace

// The newest list becomes the context's current one. Without a script state, binding is left to
// RegisterScriptClass.
SessionList::SessionList(NetContext& context, bool createSessionOnJoin)
    : context_(context), createSessionOnJoin_(createSessionOnJoin) {
  context_.sessionList = this;
  if (lua_State* L = ScriptHostBindingState()) BindGlobal(L);
}

SessionList::~SessionList() {
  // The pointer is cleared only if it still names this list, since a later list may have taken its
  // place.
  if (context_.sessionList == this) context_.sessionList = nullptr;
  if (lua_State* L = ScriptHostBindingState()) {
    lua_pushnil(L);
    lua_setglobal(L, kGlobal);
  }
}

void SessionList::BindGlobal(lua_State* L) {
  if (!HasClass(L)) return;
  PushScriptObject<SessionList>(L, this);
  lua_setglobal(L, kGlobal);
}

void SessionList::RegisterScriptClass(lua_State* L, NetContext& context) {
  // Lua's collector must not delete the list, because its lifetime belongs to the C++ side.
  vv::RegisterScriptClass<SessionList>(L, kClassName, {g_methods}, {.deleteOnCollect = false});
  // Catches up for a list that was constructed before this state had the class.
  if (auto* current = dynamic_cast<SessionList*>(context.sessionList)) current->BindGlobal(L);
}

// Accepts a number or text, because a double cannot hold every 64-bit value: 9007199254740993
// survives as text but is rounded to 9007199254740992 as a number. A value that is neither gives
// 0.
int64_t SessionList::ScriptParameter(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    const double value = lua_tonumber(L, index);
    // Outside the 64-bit range (or not a number at all) the cast means
    // nothing.
    return value > -9.2e18 && value < 9.2e18 ? int64_t(value) : 0;
  }
  const char* text = lua_tostring(L, index);
  if (!text) return 0;
  // Text without a minus sign is read as unsigned, so values above the signed range keep their
  // bits: "18446744073709551615" becomes -1 instead of stopping at the signed maximum.
  if (text[0] == '-') return std::strtoll(text, nullptr, 10);
  return int64_t(std::strtoull(text, nullptr, 10));
}

}  // namespace vv::net

/*
 * Connects the script table `Friends` to whichever FriendsList object is current. Constructing a
 * list makes it current, and the script functions look that pointer up when they are called, so
 * the table can be registered before a list exists and can outlive it. Functions that act on a
 * friend take the `UserId` out of the table the script passes, fetch a fresh record by that id and
 * hand it to the concrete list. Records go back to script through PushFriendTable, which writes
 * that same `UserId` field.
 */
#include "online/FriendsList.h"

#include <cstring>

#include "game/replication/ReplicatedIds.h"
#include "net/NetContext.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoicePlayer.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

FriendsList* current = nullptr;

void SetBool(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, name);
}

// The flag rule of the functions: a number is true when not 0, anything
// else by its truth value.
bool Flag(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) != 0 : lua_toboolean(L, index) != 0;
}

// A user id value: the eight bytes of a user id, or a number.
bool UserIdArg(lua_State* L, int index, int64_t* out) {
  // The size is what marks userdata as a user id; a block of any other length is refused.
  if (lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) == sizeof(int64_t)) {
    std::memcpy(out, lua_touserdata(L, index), sizeof *out);
    return true;
  }
  // A Lua number may not hold every 64-bit id exactly, while the eight-byte form keeps all the
  // bits.
  if (lua_type(L, index) == LUA_TNUMBER) {
    *out = int64_t(lua_tonumber(L, index));
    return true;
  }
  return false;
}

// The record named by the friend table at the index (its `UserId`).
bool FriendArg(lua_State* L, int index, FriendsList& list, FriendRecord* out) {
  if (!lua_istable(L, index)) return false;
  lua_getfield(L, index, "UserId");
  int64_t id = 0;
  const bool has = UserIdArg(L, -1, &id);
  // The id has been copied out by now, so the pop leaves the stack as it was found.
  lua_pop(L, 1);
  return has && list.FindFriend(id, out);
}

// Turns argument 1 into a record and runs f on it. Without a current list, or when the friend is
// no longer in it, f does not run and the script gets no results. The int that f returns is the
// number of Lua results.
template <typename F>
int WithFriend(lua_State* L, F f) {
  FriendsList* list = current;
  FriendRecord record;
  if (!list || !FriendArg(L, 1, *list, &record)) return 0;
  return f(*list, record);
}

// The table's functions.
namespace fn {

int SetUserIndex(lua_State* L) {
  // Script counts users from 1 and the list from 0, so script user 1 becomes index 0. A value that
  // is not a number raises a Lua error, but only while a list exists.
  if (current) current->SetUserIndex(int32_t(luaL_checknumber(L, 1)) - 1);
  return 0;
}
int Enumerate(lua_State*) {
  if (current) current->Enumerate();
  return 0;
}
int EndEnumerate(lua_State*) {
  if (current) current->EndEnumerate();
  return 0;
}
int IsResultsUpdated(lua_State* L) {
  // Reading the flag also clears it: after an update the first call answers true and later ones
  // false until the list sets it again.
  const bool was = current && current->resultsUpdated;
  if (current) current->resultsUpdated = false;
  lua_pushboolean(L, was);
  return 1;
}
int IsResultsReady(lua_State* L) {
  lua_pushboolean(L, current && current->resultsReady);
  return 1;
}
int GetNumFriends(lua_State* L) {
  lua_pushnumber(L, current ? current->GetNumFriends() : 0);
  return 1;
}
int GetFriend(lua_State* L) {
  FriendRecord record;
  // Friends are numbered from 1 in script as well. The range is left to the list's GetFriend,
  // whose false turns into nil here.
  if (!current || !lua_isnumber(L, 1) || !current->GetFriend(int32_t(lua_tonumber(L, 1)) - 1, &record)) {
    lua_pushnil(L);
    return 1;
  }
  current->PushFriendTable(record, L, current->userIndex);
  return 1;
}
int SendInvite(lua_State* L) {
  // The comma expression calls the void method and then yields 0, meaning no Lua results; the
  // other one-line wrappers do the same.
  return WithFriend(L, [L](FriendsList& l, const FriendRecord& f) { return l.SendInvite(f, Flag(L, 2)), 0; });
}
int SendRequest(lua_State* L) {
  if (!current) return 0;
  int64_t id;
  // The exact type is tested because lua_isstring also accepts numbers, and an id given as a
  // number would then be sent as a name.
  if (lua_type(L, 1) == LUA_TSTRING)
    current->SendRequestToName(lua_tostring(L, 1), Flag(L, 2));
  else if (UserIdArg(L, 1, &id))
    current->SendRequestToUser(id, Flag(L, 2));
  return 0;
}
// "NO", "YES" and the third word, exactly; -1 for anything else.
int Answer(lua_State* L, int index, const char* third) {
  // The results 0, 1 and 2 must stay equal to the values of RequestAnswer and InviteAnswer, since
  // they are passed on unchanged.
  const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "";
  if (std::strcmp(text, "NO") == 0) return 0;
  if (std::strcmp(text, "YES") == 0) return 1;
  if (std::strcmp(text, third) == 0) return 2;
  return -1;
}
int AnswerRequest(lua_State* L) {
  return WithFriend(L, [L](FriendsList& l, const FriendRecord& f) {
    const int a = Answer(L, 2, "BLOCK");
    // An unknown word gives -1 and sends nothing, so a misspelt answer does not count as a "NO".
    if (a >= 0) l.AnswerRequest(f, a);
    return 0;
  });
}
int AnswerInvite(lua_State* L) {
  return WithFriend(L, [L](FriendsList& l, const FriendRecord& f) {
    const int a = Answer(L, 2, "REMOVE");
    if (a >= 0) l.AnswerInvite(f, a);
    return 0;
  });
}
int RemoveFriend(lua_State* L) {
  return WithFriend(L, [](FriendsList& l, const FriendRecord& f) { return l.RemoveFriend(f), 0; });
}
int CancelInvite(lua_State* L) {
  return WithFriend(L, [](FriendsList& l, const FriendRecord& f) { return l.CancelInvite(f), 0; });
}
int SameTitle(lua_State* L) {
  // Stays true when there is no list or the friend is not found, because the callback is then
  // skipped. WithFriend's own result count is ignored; the boolean pushed afterwards is the single
  // result.
  bool same = true;
  WithFriend(L, [&same](FriendsList& l, const FriendRecord& f) { return same = l.SameTitle(f), 0; });
  lua_pushboolean(L, same);
  return 1;
}
int JoinGame(lua_State* L) {
  return WithFriend(L, [](FriendsList& l, const FriendRecord& f) { return l.JoinGame(f), 0; });
}
int GetFriendByUserId(lua_State* L) {
  int64_t id;
  FriendRecord record;
  // The order matters: id has no value until UserIdArg has succeeded.
  if (!current || !UserIdArg(L, 1, &id) || !current->FindFriend(id, &record)) {
    lua_pushnil(L);
    return 1;
  }
  current->PushFriendTable(record, L, current->userIndex);
  return 1;
}
int SetFriendToJoin(lua_State* L) {
  return WithFriend(L, [](FriendsList& l, const FriendRecord& f) {
    // The record is copied, so the choice survives even if the list changes before the join
    // happens.
    l.friendToJoin = f;
    l.shouldJoin = true;
    return 0;
  });
}
int CancelFriendJoin(lua_State*) {
  // Only the flag is cleared; the chosen record stays in friendToJoin.
  if (current) current->shouldJoin = false;
  return 0;
}
int ShouldJoinFriend(lua_State* L) {
  lua_pushboolean(L, current && current->shouldJoin);
  return 1;
}
int GetFriendToJoin(lua_State* L) {
  if (!current) {
    lua_pushnil(L);
    return 1;
  }
  // Fetching the friend uses up the request, so ShouldJoinFriend answers false from here on. If no
  // friend was ever chosen, the table describes a default record with user id 0 and an empty name.
  current->shouldJoin = false;
  current->PushFriendTable(current->friendToJoin, L, current->userIndex);
  return 1;
}

}  // namespace fn

}  // namespace

FriendsList::FriendsList() { current = this; }

FriendsList::~FriendsList() {
  // A newer list may have become current in the meantime, and destroying the older one must not
  // clear its pointer.
  if (current == this) current = nullptr;
}

FriendsList* FriendsList::Current() { return current; }

bool FriendsList::IsFriend(int64_t userId) {
  if (!resultsReady) return false;
  const int32_t n = GetNumFriends();
  FriendRecord record;
  for (int32_t i = 0; i < n; ++i)
    if (GetFriend(i, &record) && record.userId == userId) return true;
  return false;
}

void FriendsList::PushFriendTable(const FriendRecord& f, lua_State* L, int32_t index) {
  // This table is left on top of the stack for the caller. Each lua_setfield below pops the value
  // it stores, which is why the table is at -2 every time.
  lua_newtable(L);
  uint8_t id[8];
  std::memcpy(id, &f.userId, sizeof id);
  PushIdBlock(L, id, sizeof id, kUserIdMetatable);
  lua_setfield(L, -2, "UserId");
  const uint8_t session[4] = {};
  PushIdBlock(L, session, sizeof session, kSessionIdMetatable);
  lua_setfield(L, -2, "SessionId");
  // Each byte of the name widened to a unit.
  std::u16string tag(f.name.begin(), f.name.end());
  // The constructor above widens through plain char, which may be signed: byte 0xE9 could become
  // 0xFFE9. Going through unsigned char makes it 0x00E9.
  for (size_t i = 0; i < f.name.size(); ++i) tag[i] = char16_t(static_cast<unsigned char>(f.name[i]));
  PushScriptWString(L, tag.data(), tag.size());
  lua_setfield(L, -2, "GamerTag");
  SetBool(L, "InviteAccepted", false);
  SetBool(L, "InviteRejected", false);
  SetBool(L, "Joinable", f.joinable);
  SetBool(L, "Online", f.online);
  SetBool(L, "ReceivedRequest", f.receivedRequest);
  SetBool(L, "SentRequest", f.sentRequest);
  SetBool(L, "Playing", f.playing);
  SetBool(L, "ReceivedInvite", f.receivedInvite);
  SetBool(L, "SentInvite", f.sentInvite);
  SetBool(L, "Voice", f.voice);
  bool muted = false;
  // The index selects the local player whose mute list is asked. With no VoiceManager, or no
  // player at that port, the friend counts as not muted.
  if (auto* voice = dynamic_cast<VoiceManager*>(NetContext::Program().voiceManager))
    if (VoicePlayer* player = voice->GetPlayerByPort(index)) muted = player->PlayerIsMuted(uint64_t(f.userId));
  SetBool(L, "Muted", muted);
  // The title is looked up only for friends who are online; the others get an empty string, so the
  // field is always present.
  const std::u16string title = f.online ? GetGameTitle(f) : std::u16string();
  PushScriptWString(L, title.data(), title.size());
  lua_setfield(L, -2, "GameTitle");
}

void FriendsList::RegisterScript(lua_State* L) {
  // These strings are the names scripts call, and some are spelled differently from the C++
  // functions. Changing one changes the script interface.
  static const luaL_Reg kFunctions[] = {
      {"SetUserIndex", fn::SetUserIndex},
      {"Enumrate", fn::Enumerate},
      {"EndEnumrate", fn::EndEnumerate},
      {"IsResultsUpdated", fn::IsResultsUpdated},
      {"IsResultsReady", fn::IsResultsReady},
      {"GetNumFriends", fn::GetNumFriends},
      {"GetFriend", fn::GetFriend},
      {"SendInvite", fn::SendInvite},
      {"SendRequest", fn::SendRequest},
      {"AnswerRequest", fn::AnswerRequest},
      {"AnswerInvite", fn::AnswerInvite},
      {"RemoveFriend", fn::RemoveFriend},
      {"CancelInvite", fn::CancelInvite},
      {"SameTitle", fn::SameTitle},
      {"JoinGame", fn::JoinGame},
      {"GetFriendByUserId", fn::GetFriendByUserId},
      {"SetFriendToJoin", fn::SetFriendToJoin},
      {"CancelFriendJoin", fn::CancelFriendJoin},
      {"ShouldJoinFriend", fn::ShouldJoinFriend},
      {"GetFriendToJoin", fn::GetFriendToJoin},
  };
  lua_newtable(L);
  for (const luaL_Reg& f : kFunctions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  static const std::pair<const char*, int32_t> kConstants[] = {{"FRR_SUCCESS", FRR_SUCCESS},
                                                               {"FRR_ALREADY_FRIEND", FRR_ALREADY_FRIEND},
                                                               {"FRR_SELF", FRR_SELF},
                                                               {"FRR_LIST_FULL", FRR_LIST_FULL},
                                                               {"FRR_USER_NOT_FOUND", FRR_USER_NOT_FOUND}};
  for (const auto& [name, value] : kConstants) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
  }
  // This pops the table, leaving the stack as it was on entry; registering again in the same state
  // replaces the earlier table.
  lua_setglobal(L, "Friends");
}

}  // namespace vv

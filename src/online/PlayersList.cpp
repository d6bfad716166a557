/*
 * Keeps a bounded set of records of players met online and sorts them into two views for the
 * script menus: those in the session now and the recent ones. AddPlayer files or renews a record,
 * Update refreshes the records from the session, friends and voice sources, and Rebuild remakes
 * the views once something has marked them stale. Scripts poll IsResultsUpdated, then read the
 * rows by position or by user id. The views hold pointers into the records, so the record storage
 * must not move while they are in use.
 */
#include "online/PlayersList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "game/replication/ReplicatedIds.h"
#include "net/NetContext.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedPlayer.h"
#include "online/FriendsList.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoicePlayer.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

constexpr const char* kClassName = "PlayersList";

uint64_t UserIdOf(const ReplicatedPlayer& p) { return net::Session::UserIdOf(p.UId.Get().data()); }

}  // namespace

// The destructor sets this back to null when the list it names ends, so Program and
// MutedInProgramList don't reach a dead list.
PlayersList* PlayersList::program_ = nullptr;

namespace {
// The lists alive: a script object of a list that is gone reads as gone.
std::vector<PlayersList*>& Live() {
  static std::vector<PlayersList*> live;
  return live;
}
}  // namespace

PlayersList::PlayersList(Sources sources) : sources_(std::move(sources)) {
  Live().push_back(this);
  // Reserving the full capacity keeps the records in place: AddPlayer appends only below
  // kMaxRecords, so the pointers held by the two views survive each append. Raising the limit in
  // one place only would leave them dangling.
  records_.reserve(kMaxRecords);
  currentPlayers_.reserve(kMaxRecords);
  recentPlayers_.reserve(kMaxRecords);
  if (!sources_.session)
    sources_.session = [](std::vector<ReplicatedPlayer*>* players) {
      net::Session* s = net::Session::Current();
      // False means no session at all, which Update treats differently from a session whose player
      // list is empty.
      if (!s) return false;
      for (int32_t i = 0; i < s->GetNumPlayers(); ++i)
        if (ReplicatedPlayer* p = s->GetPlayer(i)) players->push_back(p);
      return true;
    };
  if (!sources_.friends) sources_.friends = [] { return FriendsList::Current(); };
  if (!sources_.voice)
    sources_.voice = [](int32_t index) -> VoicePlayer* {
      auto* voice = dynamic_cast<VoiceManager*>(NetContext::Program().voiceManager);
      return voice ? voice->GetPlayerByPort(index) : nullptr;
    };
  if (!sources_.ownUserId)
    sources_.ownUserId = []() -> uint64_t {
      net::Session* s = net::Session::Current();
      // An id of 0 stands for no known own user; Rebuild then excludes nobody.
      return s ? s->JoiningUserId() : 0;
    };
}

PlayersList::~PlayersList() {
  if (program_ == this) program_ = nullptr;
  Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
}

PlayersList* PlayersList::Program() { return program_; }

PlayersListEntry* PlayersList::FindByUserId(uint64_t userId) {
  for (PlayersListEntry& e : records_)
    if (e.UserId == userId) return &e;
  return nullptr;
}

// Files a player as the newest record. A player already known keeps the record along with its
// Kicked and Muted flags, while the other fields start afresh and the new order number moves the
// player to the front of its view. The views themselves change only at the next Rebuild.
void PlayersList::AddPlayer(ReplicatedPlayer& player) {
  PlayersListEntry made;
  made.Name = player.Name.Get();
  made.UserId = UserIdOf(player);
  made.order = nextOrder_++;
  rebuildNeeded_ = true;
  if (PlayersListEntry* old = FindByUserId(made.UserId)) {
    made.Kicked = old->Kicked;
    made.Muted = old->Muted;
    *old = made;
    return;
  }
  if (records_.size() < kMaxRecords) {
    records_.push_back(made);
  } else {
    // The first hidden record, else the oldest valid one that left the
    // session, else the first.
    PlayersListEntry* victim = nullptr;
    for (PlayersListEntry& e : records_)
      if (e.hidden) {
        victim = &e;
        break;
      }
    if (!victim)
      for (PlayersListEntry& e : records_)
        if (e.valid && !e.InSession && (!victim || e.order < victim->order)) victim = &e;
    if (!victim) victim = &records_.front();
    *victim = made;
  }
  resultsUpdated_ = true;
}

// Refreshes each record, whether or not the list is showing, but asks for friends and the user's
// own voice player only when it is showing or forced. Without a friends list, IsFriend becomes
// false.
void PlayersList::Update(bool force) {
  const bool show = force || listShowing_;
  FriendsList* friends = show ? sources_.friends() : nullptr;
  std::vector<ReplicatedPlayer*> players;
  const bool inSession = sources_.session(&players);
  VoicePlayer* own = show ? sources_.voice(userIndex_) : nullptr;
  for (PlayersListEntry& e : records_) {
    e.IsFriend = friends && friends->IsFriend(int64_t(e.UserId));
    const bool wasInSession = e.InSession;
    const bool wasValid = e.valid;
    ReplicatedPlayer* found = nullptr;
    if (inSession) {
      for (ReplicatedPlayer* p : players)
        if (UserIdOf(*p) == e.UserId) {
          found = p;
          break;
        }
      if (found) {
        e.valid = found->Valid.Get();
        // The name is copied only while the player is valid, so a player object that turns invalid
        // leaves the last good name in the record.
        if (e.valid) e.Name = found->Name.Get();
        e.InSession = true;
        auto* sessionPlayer = dynamic_cast<SessionPlayer*>(found);
        // With no voice player to ask, the three voice flags keep their earlier values.
        if (VoicePlayer* voice = sessionPlayer ? sessionPlayer->GetVoicePlayer() : nullptr) {
          e.HasVoice = voice->HeadsetConnected() && !voice->IsVoiceBanned();
          e.Talking = voice->talking;
          e.VoiceThroughSpeakers = voice->GetVoiceThroughSpeakers();
        }
      }
    } else {
      e.InSession = false;
    }
    if (e.InSession != wasInSession || e.valid != wasValid) rebuildNeeded_ = true;
    // When the player isn't found, valid still holds its last known value. So a record is hidden
    // only if its player was already invalid when last seen, or never became valid; a player last
    // seen valid stays listed.
    if (!found && !e.valid) {
      e.hidden = true;
      rebuildNeeded_ = true;
    }
    if (e.valid && e.hidden) {
      e.hidden = false;
      rebuildNeeded_ = true;
      // Muted is not refreshed in the pass that brings a record back; the next showing pass does
      // that.
      continue;
    }
    // The user's own voice player has the last word on muting: a flag set by SetPlayerMuted is
    // overwritten here if the voice player disagrees. Without that voice player the stored flag
    // stands. A change needs no Rebuild, since muting affects neither view nor order.
    if (own) {
      const bool muted = own->PlayerIsMuted(e.UserId);
      if (muted != e.Muted) resultsUpdated_ = true;
      e.Muted = muted;
    }
  }
  // While the list is not showing, rebuildNeeded_ stays set, so the first showing or forced Update
  // catches up on the changes made meanwhile.
  if (show && rebuildNeeded_) Rebuild();
}

// Splits the visible records between the two views, leaving out the user's own. A record must be
// both in session and valid to count as current; one that fails either test goes to the recent
// players. Orders 3, 7 and 5 come out as 7, 5, 3.
void PlayersList::Rebuild() {
  rebuildNeeded_ = false;
  currentPlayers_.clear();
  recentPlayers_.clear();
  const uint64_t excluded = sources_.ownUserId();
  for (PlayersListEntry& e : records_) {
    if (e.hidden || (excluded != 0 && e.UserId == excluded)) continue;
    (e.InSession && e.valid ? currentPlayers_ : recentPlayers_).push_back(&e);
  }
  auto newestFirst = [](const PlayersListEntry* a, const PlayersListEntry* b) { return a->order > b->order; };
  std::stable_sort(currentPlayers_.begin(), currentPlayers_.end(), newestFirst);
  std::stable_sort(recentPlayers_.begin(), recentPlayers_.end(), newestFirst);
  resultsUpdated_ = true;
}

// Reading clears the flag, so one change is reported to one caller only; a second poller would
// miss it.
bool PlayersList::IsResultsUpdated() { return std::exchange(resultsUpdated_, false); }

bool PlayersList::IsKicked(uint64_t userId) const {
  for (const PlayersListEntry& e : records_)
    if (e.UserId == userId) return e.Kicked;
  return false;
}

// A user without a record is ignored, and no update is signalled to the menus.
void PlayersList::SetKicked(uint64_t userId, bool kicked) {
  if (PlayersListEntry* e = FindByUserId(userId)) e->Kicked = kicked;
}

void PlayersList::SetTriedKickThisRace(uint64_t userId) {
  if (PlayersListEntry* e = FindByUserId(userId)) e->TriedKickThisRace = true;
}

bool PlayersList::TriedKickThisRace(uint64_t userId) const {
  for (const PlayersListEntry& e : records_)
    if (e.UserId == userId) return e.TriedKickThisRace;
  return false;
}

void PlayersList::ClearTriedKickThisRace() {
  for (PlayersListEntry& e : records_) e.TriedKickThisRace = false;
}

// Answers from the program's list, not from whichever list the caller holds; with no such list, or
// no record of the user, the answer is false.
bool PlayersList::MutedInProgramList(uint64_t userId) {
  PlayersListEntry* e = program_ ? program_->FindByUserId(userId) : nullptr;
  return e && e->Muted;
}

// Scripts.

PlayersList* PlayersList::Self(lua_State* L) {
  auto** slot = static_cast<PlayersList**>(luaL_checkudata(L, 1, kClassName));
  // The userdata holds a bare pointer, so its address is looked up among the live lists before
  // anything follows it. luaL_error does not return, which keeps a dead list from reaching the
  // caller.
  if (std::find(Live().begin(), Live().end(), *slot) == Live().end()) luaL_error(L, "PlayersList: the list is gone");
  return *slot;
}

// The userdata refers to the list without owning it: the metatable has no __gc, so collecting the
// script object leaves the list alive. RegisterScript must have run in this state first, or the
// object gets no metatable and Self rejects it.
void PlayersList::PushScriptObject(lua_State* L) {
  *static_cast<PlayersList**>(lua_newuserdata(L, sizeof(PlayersList*))) = this;
  luaL_getmetatable(L, kClassName);
  lua_setmetatable(L, -2);
}

namespace {

bool FlagArg(lua_State* L, int index) { return ScriptValue(L, index).ToBool(); }

void SetBool(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, name);
}

bool UserIdArg(lua_State* L, int index, uint64_t* out) {
  // User ids travel as 8-byte userdata because a Lua number, a double here, cannot hold every
  // 64-bit value exactly. On false, `out` is left untouched.
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(uint64_t)) return false;
  std::memcpy(out, lua_touserdata(L, index), sizeof *out);
  return true;
}

}  // namespace

int PlayersList::ScriptUpdate(lua_State* L) {
  Self(L)->Update(lua_gettop(L) >= 2 && FlagArg(L, 2));
  return 0;
}

int PlayersList::ScriptIsResultsUpdated(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsResultsUpdated());
  return 1;
}

int PlayersList::ScriptSetUserIndex(lua_State* L) {
  // Scripts count users from 1 and the list from 0, so script user 1 becomes index 0.
  Self(L)->SetUserIndex(int32_t(luaL_checknumber(L, 2)) - 1);
  return 0;
}

int PlayersList::ScriptGetNumCurrentPlayers(lua_State* L) {
  lua_pushnumber(L, double(Self(L)->currentPlayers_.size()));
  return 1;
}

int PlayersList::ScriptGetNumRecentPlayers(lua_State* L) {
  lua_pushnumber(L, double(Self(L)->recentPlayers_.size()));
  return 1;
}

// Leaves one new table on top of the stack. GameTitle is set for offline players too, as an empty
// string, so scripts needn't test for nil.
void PlayersList::PushPlayerTable(lua_State* L, PlayersListEntry& e) {
  lua_newtable(L);
  uint8_t id[8];
  std::memcpy(id, &e.UserId, sizeof id);
  PushIdBlock(L, id, sizeof id, kUserIdMetatable);
  lua_setfield(L, -2, "UserId");
  PushScriptWString(L, e.Name.data(), e.Name.size());
  lua_setfield(L, -2, "Name");
  SetBool(L, "InSession", e.InSession);
  SetBool(L, "IsFriend", e.IsFriend);
  SetBool(L, "HasVoice", e.HasVoice);
  SetBool(L, "Talking", e.Talking);
  SetBool(L, "VoiceThroughSpeakers", e.VoiceThroughSpeakers);
  SetBool(L, "Muted", e.Muted);
  SetBool(L, "Online", e.Online);
  SetBool(L, "Playing", e.Playing);
  SetBool(L, "Joinable", e.Joinable);
  SetBool(L, "ReceivedRequest", e.ReceivedRequest);
  SetBool(L, "ReceivedInvite", e.ReceivedInvite);
  SetBool(L, "Kicked", e.Kicked);
  SetBool(L, "TriedKickThisRace", e.TriedKickThisRace);
  const std::u16string title = e.Online ? GetGameTitle(e) : std::u16string();
  PushScriptWString(L, title.data(), title.size());
  lua_setfield(L, -2, "GameTitle");
}

int PlayersList::ScriptGetPlayerInfo(lua_State* L) {
  PlayersList* self = Self(L);
  PlayersListEntry* e = nullptr;
  uint64_t id;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const double n = lua_tonumber(L, 2);
    const size_t current = self->currentPlayers_.size();
    // Positions run through the current players and on into the recent ones: with 3 current and 2
    // recent, 4 gives index 3, the first recent player, and 6 gives nil. The range is tested on
    // the double, before the cast, so negative, huge and NaN values never become an index.
    if (n >= 1 && n <= double(current + self->recentPlayers_.size())) {
      const size_t i = size_t(n) - 1;
      e = i < current ? self->currentPlayers_[i] : self->recentPlayers_[i - current];
    }
  } else if (UserIdArg(L, 2, &id)) {
    // A lookup by id searches all records, so it also finds hidden ones and the user's own, which
    // have no position.
    e = self->FindByUserId(id);
  }
  if (!e) {
    lua_pushnil(L);
    return 1;
  }
  self->PushPlayerTable(L, *e);
  return 1;
}

int PlayersList::ScriptSetPlayerMuted(lua_State* L) {
  PlayersList* self = Self(L);
  uint64_t id;
  if (!UserIdArg(L, 2, &id)) return 0;
  if (PlayersListEntry* e = self->FindByUserId(id)) {
    // Lua counts the number 0 as true, so numbers are compared with 0 themselves: 0 unmutes and 1
    // mutes.
    const bool muted = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3) != 0 : lua_toboolean(L, 3) != 0;
    e->Muted = muted;
  }
  return 0;
}

int PlayersList::ScriptInit(lua_State* L) {
  Self(L)->Init();
  return 0;
}

int PlayersList::ScriptDeInit(lua_State* L) {
  Self(L)->DeInit();
  return 0;
}

int PlayersList::ScriptSetListShowing(lua_State* L) {
  PlayersList* self = Self(L);
  self->listShowing_ = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) != 0 : lua_toboolean(L, 2) != 0;
  return 0;
}

void PlayersList::RegisterScript(lua_State* L) {
  static const luaL_Reg kMethods[] = {
      {"Update", ScriptUpdate},
      {"IsResultsUpdated", ScriptIsResultsUpdated},
      {"SetUserIndex", ScriptSetUserIndex},
      {"GetNumCurrentPlayers", ScriptGetNumCurrentPlayers},
      {"GetNumRecentPlayers", ScriptGetNumRecentPlayers},
      {"GetPlayerInfo", ScriptGetPlayerInfo},
      {"SetPlayerMuted", ScriptSetPlayerMuted},
      {"Init", ScriptInit},
      {"DeInit", ScriptDeInit},
      {"SetListShowing", ScriptSetListShowing},
  };
  // The metatable is stored in the registry under the class name, where Self and PushScriptObject
  // look it up. The methods go into a separate table set as __index, and the final pop leaves the
  // stack as it was.
  luaL_newmetatable(L, kClassName);
  lua_newtable(L);
  for (const luaL_Reg& m : kMethods) {
    lua_pushcfunction(L, m.func);
    lua_setfield(L, -2, m.name);
  }
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

}  // namespace vv

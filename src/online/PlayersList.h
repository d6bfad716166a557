#pragma once

// The players met in online sessions: those of the current session (the
// current players) and those seen before (the recent players), 32 records
// in all. The lobby menus show it, mute players and see who is talking;
// the session reads it for kicked players and for the one kick vote per
// race against a player. The online-service manager owns one; scripts see
// it as an object of the class "PlayersList" (Online.GetPlayersList()).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/peer/SessionServices.h"
#include "online/OnlineSessionParts.h"
#include "script/ClassBindCpp.h"
#include "script/Lua.h"

namespace vv {

class ReplicatedPlayer;
class FriendsList;
class VoicePlayer;

struct PlayersListEntry {
  std::u16string Name;
  uint64_t UserId = 0;
  bool InSession = false;
  bool IsFriend = false;
  bool HasVoice = false;
  bool Talking = false;
  bool VoiceThroughSpeakers = false;
  bool Muted = false;
  bool valid = false;
  bool hidden = false;
  bool Kicked = false;
  bool TriedKickThisRace = false;
  uint32_t order = 0;
  // Always false in this program.
  bool Playing = false, Joinable = false, Online = false, ReceivedRequest = false, ReceivedInvite = false;
};

class PlayersList : public ClassBindCpp, public net::SessionPlayersList, public OnlineKickFlags {
 public:
  static constexpr size_t kMaxRecords = 32;

  // What the list reads of the world; null functions: the program's
  // current session, friends list and voice manager.
  struct Sources {
    // The session's players in order; false when no current session.
    std::function<bool(std::vector<ReplicatedPlayer*>* players)> session;
    std::function<FriendsList*()> friends;
    // The voice player of a local user index, null when none.
    std::function<VoicePlayer*(int32_t userIndex)> voice;
    // This machine's own user id, left out of both lists; 0 when none.
    std::function<uint64_t()> ownUserId;
  };
  explicit PlayersList(Sources sources = {});
  ~PlayersList() override;

  // The program's list (the online-service manager's), null without one.
  static PlayersList* Program();
  void SetProgram() { program_ = this; }

  virtual void Update(bool force);
  virtual void AddPlayer(ReplicatedPlayer& player);
  virtual std::u16string GetGameTitle(const PlayersListEntry&) { return u""; }
  virtual void Init() {}
  virtual void DeInit() {}
  virtual bool IsResultsUpdated();

  // The first record with that user id, listed or not; null when none.
  PlayersListEntry* FindByUserId(uint64_t userId);
  void SetUserIndex(int32_t n) {
    userIndex_ = n;
    Update(false);
  }
  void SetListShowing(bool showing) { listShowing_ = showing; }
  const std::vector<PlayersListEntry*>& CurrentPlayers() const { return currentPlayers_; }
  const std::vector<PlayersListEntry*>& RecentPlayers() const { return recentPlayers_; }
  const std::vector<PlayersListEntry>& Records() const { return records_; }

  // The session's and the online session's views of the flags.
  bool IsKicked(uint64_t userId) const override;
  void SetTriedKickThisRace(uint64_t userId) override;
  bool TriedKickThisRace(uint64_t userId) const override;
  void ClearTriedKickThisRace() override;
  void AddSessionPlayer(ReplicatedPlayer& player) override { AddPlayer(player); }
  void SetKicked(uint64_t userId, bool kicked) override;
  void Update() override { Update(false); }
  // The voice manager's question: the user's record is muted.
  static bool MutedInProgramList(uint64_t userId);

  // The class "PlayersList" in a script state, and the list's object.
  static void RegisterScript(lua_State* L);
  void PushScriptObject(lua_State* L);

 private:
  void Rebuild();
  void PushPlayerTable(lua_State* L, PlayersListEntry& e);
  static int ScriptUpdate(lua_State* L);
  static int ScriptIsResultsUpdated(lua_State* L);
  static int ScriptSetUserIndex(lua_State* L);
  static int ScriptGetNumCurrentPlayers(lua_State* L);
  static int ScriptGetNumRecentPlayers(lua_State* L);
  static int ScriptGetPlayerInfo(lua_State* L);
  static int ScriptSetPlayerMuted(lua_State* L);
  static int ScriptInit(lua_State* L);
  static int ScriptDeInit(lua_State* L);
  static int ScriptSetListShowing(lua_State* L);
  static PlayersList* Self(lua_State* L);

  static PlayersList* program_;
  Sources sources_;
  std::vector<PlayersListEntry*> currentPlayers_;
  std::vector<PlayersListEntry*> recentPlayers_;
  std::vector<PlayersListEntry> records_;
  int32_t userIndex_ = 0;
  uint64_t excludedUserId_ = 0;
  uint32_t nextOrder_ = 0;
  bool rebuildNeeded_ = true;
  bool listShowing_ = false;
  bool resultsUpdated_ = false;
};

}  // namespace vv

// The players list over a session the test lays out: players added as
// their user ids change, current and recent by the session's Valid, the
// places it has (32), and the script class.

#include "online/PlayersList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "net/NetworkIdMetatables.h"
#include "net/replication/ReplicatedPlayer.h"
#include "online/FriendsList.h"
#include "script/Lua.h"

namespace vv {
namespace {

// A friends list of fixed ids, ready or not.
struct FixedFriends : FriendsList {
  // The record for place i carries ids[i] as its user id. FindFriend fails for every id, so a
  // test's friends can be reached only by walking GetNumFriends and GetFriend.
  std::vector<int64_t> ids;
  void Enumerate() override {}
  void EndEnumerate() override {}
  void SendInvite(const FriendRecord&, bool) override {}
  void SendRequestToUser(int64_t, bool) override {}
  void SendRequestToName(const std::string&, bool) override {}
  void AnswerRequest(const FriendRecord&, int32_t) override {}
  void AnswerInvite(const FriendRecord&, int32_t) override {}
  void RemoveFriend(const FriendRecord&) override {}
  void CancelInvite(const FriendRecord&) override {}
  bool SameTitle(const FriendRecord&) override { return true; }
  void JoinGame(const FriendRecord&) override {}
  std::u16string GetGameTitle(const FriendRecord&) override { return u""; }
  // Sets only userId and leaves the rest of the record as the caller had it. An index below zero
  // or past the end returns false with the record untouched.
  bool GetFriend(int32_t i, FriendRecord* out) override {
    if (i < 0 || size_t(i) >= ids.size()) return false;
    out->userId = ids[size_t(i)];
    return true;
  }
  int32_t GetNumFriends() override { return int32_t(ids.size()); }
  bool FindFriend(int64_t, FriendRecord*) override { return false; }
};

// The sources capture the fixture itself, so a test can change the session, the friends or the own
// id at any point and a later call into the list sees it. The list is the last member and so is
// destroyed first, while the players and friends it was given still exist.
class PlayersListTest : public testing::Test {
 protected:
  PlayersListTest() {
    PlayersList::Sources sources;
    // False means there is no session at all, which differs from a session with nobody in it: that
    // one returns true and appends nothing.
    sources.session = [this](std::vector<ReplicatedPlayer*>* out) {
      if (!sessionExists) return false;
      for (auto* p : inSession) out->push_back(p);
      return true;
    };
    sources.friends = [this] { return &friends; };
    sources.voice = [](int32_t) { return nullptr; };
    sources.ownUserId = [this] { return ownId; };
    list = std::make_unique<PlayersList>(sources);
  }
  // Makes a player and nothing more: the test must still put it in inSession, add it to the list,
  // or both. Each player is allocated on its own, so references and the pointers in inSession stay
  // valid while the vector grows.
  ReplicatedPlayer& Player(uint64_t id, bool valid, const char16_t* name = u"P") {
    players.push_back(std::make_unique<ReplicatedPlayer>());
    ReplicatedPlayer& p = *players.back();
    std::array<uint8_t, 8> bytes;
    // The bytes are copied in the machine's own order, and FindByUserId(7) has to find the player
    // made with 7, so the list must read them back in that same order.
    std::memcpy(bytes.data(), &id, 8);
    p.UId.Set(bytes);
    p.Valid.Set(valid);
    p.Name.Set(name);
    return p;
  }
  size_t Current() const { return list->CurrentPlayers().size(); }
  size_t Recent() const { return list->RecentPlayers().size(); }

  bool sessionExists = true;
  // The tests number their players from 1, so 0 leaves no player counted as this machine's own.
  uint64_t ownId = 0;
  std::vector<ReplicatedPlayer*> inSession;
  std::vector<std::unique_ptr<ReplicatedPlayer>> players;
  FixedFriends friends;
  std::unique_ptr<PlayersList> list;
};

TEST_F(PlayersListTest, APlayerIsRecentUntilValidThenCurrentThenRecentAfterTheSession) {
  ReplicatedPlayer& bob = Player(7, false, u"Bob");
  inSession = {&bob};
  list->AddPlayer(bob);
  EXPECT_EQ(Current(), 0u);  // nothing before the first rebuild
  list->Update(true);
  EXPECT_EQ(Current(), 0u);
  EXPECT_EQ(Recent(), 1u);
  // Only the replicated field changes here. The player isn't added again, so it is the next Update
  // that must notice it.
  bob.Valid.Set(true);
  list->Update(true);
  EXPECT_EQ(Current(), 1u);
  EXPECT_EQ(Recent(), 0u);
  // The record was seen valid while the session lasted, so losing the session moves it to the
  // recent players instead of hiding it.
  sessionExists = false;
  list->Update(true);
  EXPECT_EQ(Current(), 0u);
  EXPECT_EQ(Recent(), 1u);
  EXPECT_EQ(list->FindByUserId(7)->Name, u"Bob");
}

// Differs from the first rebuild of the test above only in that inSession stays empty. An invalid
// player in the session is shown as recent, one outside it is hidden, yet its record is kept and
// can still be found.
TEST_F(PlayersListTest, NeverValidAndNotInTheSessionIsHidden) {
  ReplicatedPlayer& gone = Player(8, false);
  list->AddPlayer(gone);
  list->Update(true);
  EXPECT_EQ(Current() + Recent(), 0u);
  ASSERT_NE(list->FindByUserId(8), nullptr);
  EXPECT_TRUE(list->FindByUserId(8)->hidden);
}

TEST_F(PlayersListTest, UnshownAndUnforcedNothingIsRebuiltAndNobodyIsAFriend) {
  friends.ids = {7};
  friends.resultsReady = true;
  ReplicatedPlayer& bob = Player(7, true);
  inSession = {&bob};
  list->AddPlayer(bob);
  list->Update(false);
  EXPECT_EQ(Current(), 0u);
  EXPECT_FALSE(list->FindByUserId(7)->IsFriend);
  // Showing the list is enough to make an unforced Update rebuild. The same call with false did
  // nothing three lines earlier.
  list->SetListShowing(true);
  list->Update(false);
  EXPECT_EQ(Current(), 1u);
  EXPECT_TRUE(list->FindByUserId(7)->IsFriend);
  // Not before the friends list is ready.
  friends.resultsReady = false;
  // The friend ids still hold 7, so the flag is cleared because of resultsReady alone.
  list->Update(false);
  EXPECT_FALSE(list->FindByUserId(7)->IsFriend);
}

TEST_F(PlayersListTest, AddingAgainKeepsKickedAndMutedAndMakesTheMostRecent) {
  ReplicatedPlayer& a = Player(1, true);
  ReplicatedPlayer& b = Player(2, true);
  inSession = {&a, &b};
  list->AddPlayer(a);
  list->AddPlayer(b);
  list->SetKicked(1, true);
  list->FindByUserId(1)->Muted = true;
  list->SetTriedKickThisRace(1);
  EXPECT_TRUE(list->IsKicked(1));
  EXPECT_TRUE(list->TriedKickThisRace(1));
  // The second add carries over Kicked and Muted but drops TriedKickThisRace, and it moves the
  // player to the newest place. The record is looked up afresh afterwards instead of through a
  // reference taken before.
  list->AddPlayer(a);
  const PlayersListEntry& again = *list->FindByUserId(1);
  EXPECT_TRUE(again.Kicked);
  EXPECT_TRUE(again.Muted);
  EXPECT_FALSE(again.TriedKickThisRace);
  list->Update(true);
  ASSERT_EQ(Current(), 2u);
  // Player 2 was added after player 1, so without the second add of player 1 this place would hold
  // 2.
  EXPECT_EQ(list->CurrentPlayers()[0]->UserId, 1u);  // newest first
  // This machine's own player is in neither list.
  ownId = 2;
  // Player 2 is still valid and in the session, so only the matching own id can bring the count
  // from 2 to 1.
  list->AddPlayer(b);
  list->Update(true);
  EXPECT_EQ(Current(), 1u);
}

TEST_F(PlayersListTest, AThirtyThirdPlayerReplacesAHiddenRecordFirstElseTheOldestWhoLeft) {
  for (uint64_t id = 1; id <= 32; ++id) {
    ReplicatedPlayer& p = Player(id, true);
    inSession.push_back(&p);
    list->AddPlayer(p);
  }
  list->Update(true);
  // While the session lasts everyone is in it: the first record goes.
  ReplicatedPlayer& p33 = Player(33, true);
  inSession.push_back(&p33);
  // All 32 places are taken, with no record hidden and nobody gone from the session, so the choice
  // falls to the first record, player 1, although that player is still in the session.
  list->AddPlayer(p33);
  EXPECT_EQ(list->FindByUserId(1), nullptr);
  list->Update(true);
  // The session over, the oldest valid player goes; player 2 came back
  // last, so player 3 is the oldest.
  sessionExists = false;
  list->Update(true);
  // inSession[1] is player 2, as the ids start at 1. Adding it again gives it a new record in the
  // newest place, which leaves player 3 as the oldest.
  list->AddPlayer(*inSession[1]);
  list->AddPlayer(Player(34, true));
  EXPECT_NE(list->FindByUserId(2), nullptr);
  EXPECT_EQ(list->FindByUserId(3), nullptr);
  // Never seen valid: hidden, and a hidden record goes before any other
  // (player 2, whose new record was never valid, is the first of them).
  list->AddPlayer(Player(40, false));  // in place of player 4
  EXPECT_EQ(list->FindByUserId(4), nullptr);
  // With no session, this rebuild hides the records of 2, 34 and 40, none of which was seen valid
  // since it was added. Until it runs they aren't marked hidden, which is why adding 40 took the
  // place of 4 and not of 2.
  list->Update(true);
  EXPECT_TRUE(list->FindByUserId(34)->hidden);
  EXPECT_TRUE(list->FindByUserId(40)->hidden);
  // Player 5 is the oldest who left, but hidden records go first, and 2 comes before 34 and 40
  // among them. One add frees one place, so 34 stays.
  list->AddPlayer(Player(41, true));
  EXPECT_EQ(list->FindByUserId(2), nullptr);  // added again: never valid since
  EXPECT_NE(list->FindByUserId(34), nullptr);
  EXPECT_NE(list->FindByUserId(5), nullptr);
  EXPECT_EQ(list->Records().size(), 32u);
}

TEST_F(PlayersListTest, TheScriptClass) {
  ReplicatedPlayer& bob = Player(7, true, u"Bob");
  inSession = {&bob};
  list->AddPlayer(bob);
  lua_State* L = luaL_newstate();
  // The script needs tostring from the base library and insert and concat from the table library,
  // so just these two are opened.
  for (lua_CFunction open : {luaopen_base, luaopen_table}) {
    lua_pushcfunction(L, open);
    lua_call(L, 0, 0);
  }
  RegisterIdMetatables(L);
  PlayersList::RegisterScript(L);
  list->PushScriptObject(L);
  lua_setglobal(L, "players");
  // The count is 0 before the first rebuild. IsResultsUpdated answers true once and then false, so
  // reading it clears it. GetPlayerInfo takes either a place counted from 1 or a user id, and
  // gives nil for place 2 as there is one player.
  const char* script = R"(
    local out = {}
    table.insert(out, players:GetNumCurrentPlayers())
    table.insert(out, tostring(players:IsResultsUpdated()))
    table.insert(out, tostring(players:IsResultsUpdated()))
    players:Update(1)
    table.insert(out, players:GetNumCurrentPlayers())
    local p = players:GetPlayerInfo(1)
    table.insert(out, tostring(p.InSession) .. tostring(p.Muted) .. tostring(p.GameTitle ~= nil))
    table.insert(out, tostring(players:GetPlayerInfo(2)))
    players:SetPlayerMuted(p.UserId, 1)
    table.insert(out, tostring(players:GetPlayerInfo(p.UserId).Muted))
    return table.concat(out, ",")
  )";
  ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
  // The string belongs to the Lua state, so it is compared before lua_close.
  EXPECT_STREQ(lua_tostring(L, -1), "0,true,false,1,truefalsetrue,nil,true");
  lua_close(L);
}

}  // namespace
}  // namespace vv

// The players list against a real online session of two machines in one
// process (each with its own network context, online services and list):
// a host reporting to a started lobby and a joiner, both logged in, so
// that every player's user id is its profile id. Each machine's list
// holds the other machine's player as a current player and leaves its
// own out.

#include <gtest/gtest.h>

#include <memory>

#include "OnlineMachines.h"
#include "core/LittleEndian.h"
#include "net/peer/SessionPlayer.h"
#include "online/PlayersList.h"

namespace vv {
namespace {

using test::Lobby;
using test::OnlineHost;

// A presence login of a fixed profile.
struct Profile : net::SessionPresence {
  explicit Profile(int32_t id) : profile(id) {}
  bool LoggedIn() const override { return true; }
  int32_t ProfileId() const override { return profile; }
  int32_t profile;
};

// One machine's players list, reading that machine's session alone.
std::unique_ptr<PlayersList> ListOf(net::Session& session) {
  PlayersList::Sources sources;
  sources.session = [&session](std::vector<ReplicatedPlayer*>* out) {
    for (int32_t i = 0; i < session.GetNumPlayers(); ++i)
      if (ReplicatedPlayer* p = session.GetPlayer(i)) out->push_back(p);
    return true;
  };
  sources.friends = [] { return nullptr; };
  sources.voice = [](int32_t) { return nullptr; };
  sources.ownUserId = [&session] { return session.JoiningUserId(); };
  return std::make_unique<PlayersList>(sources);
}

void UseServices(net::Session& session, PlayersList& list, Profile& presence) {
  net::SessionServices services;
  services.playersList = &list;
  services.presence = &presence;
  session.SetServices(services);
}

class PlayersListSession : public ::testing::Test {
 protected:
  void TearDown() override { ReplicationScope::MakeCurrent(nullptr); }
};

// The listed record of that user on a list, with its place.
const PlayersListEntry* Listed(const std::vector<PlayersListEntry*>& list, uint64_t userId) {
  for (const PlayersListEntry* e : list)
    if (e->UserId == userId) return e;
  return nullptr;
}

TEST_F(PlayersListSession, EachMachineListsTheOtherMachinesPlayerAsCurrentAndNotItsOwn) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base);
  // A machine of the same kind that joins instead, reporting nothing.
  OnlineHost joiner(lobby.base, "", 0, nullptr, false);
  Profile hostLogin(100001), joinerLogin(100002);
  auto hostList = ListOf(*host.session);
  auto joinerList = ListOf(*joiner.session);
  UseServices(*host.session, *hostList, hostLogin);
  UseServices(*joiner.session, *joinerList, joinerLogin);
  ASSERT_TRUE(host.Hosted());

  {
    ReplicationScope::Use use(joiner.context.replication);
    const uint32_t sessionId = LoadLE32(host.State().SessionId.Get().data());
    ASSERT_TRUE(joiner.session->Join(GetLocalAddressBlock(host.context), sessionId,
                                     net::Session::kScriptJoinTimeoutMs));
  }
  // Ticks both until `done`; the cap only bounds a hang (the join ends by
  // its own time-out).
  auto tickBoth = [&](auto done, int ms = 60000) {
    const auto end = test::Clock::now() + std::chrono::milliseconds(ms);
    while (test::Clock::now() < end) {
      host.Tick();
      joiner.Tick();
      hostList->Update(true);
      joinerList->Update(true);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(tickBoth([&] { return joiner.session->GetProgress() != net::Session::JOINING; }));
  ASSERT_EQ(joiner.session->GetProgress(), net::Session::SUCCESS);
  // The players of both machines carry their profile ids.
  ASSERT_TRUE(tickBoth(
      [&] {
        return Listed(hostList->CurrentPlayers(), 100002) && Listed(joinerList->CurrentPlayers(), 100001);
      }))
      << "host lists " << hostList->CurrentPlayers().size() << "+" << hostList->RecentPlayers().size()
      << ", joiner lists " << joinerList->CurrentPlayers().size() << "+" << joinerList->RecentPlayers().size();
  EXPECT_EQ(host.session->FindPlayerIndex(100001), 0);
  EXPECT_GE(joiner.session->FindPlayerIndex(100001), 0);

  for (auto [list, own, other, session] :
       {std::tuple{hostList.get(), 100001u, 100002u, host.session.get()},
        std::tuple{joinerList.get(), 100002u, 100001u, joiner.session.get()}}) {
    SCOPED_TRACE(own);
    // Its own player is left out of both lists (though the list may
    // remember it), and nobody is only recent.
    EXPECT_EQ(list->CurrentPlayers().size(), 1u);
    EXPECT_TRUE(list->RecentPlayers().empty());
    EXPECT_FALSE(Listed(list->RecentPlayers(), own));
    const PlayersListEntry* e = Listed(list->CurrentPlayers(), other);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->InSession);
    EXPECT_TRUE(e->valid);
    EXPECT_FALSE(e->hidden);
    EXPECT_FALSE(e->Kicked);
    EXPECT_FALSE(e->TriedKickThisRace);
    EXPECT_FALSE(e->IsFriend);
    EXPECT_FALSE(e->Muted);
    EXPECT_EQ(e->Name, session->FindPlayerByUserId(other)->Name.Get());
    // The session reads kicked flags from the same records.
    list->SetKicked(other, true);
    EXPECT_TRUE(list->IsKicked(other));
    list->SetKicked(other, false);
  }
}

}  // namespace
}  // namespace vv

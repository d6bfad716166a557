// The presence connection where it meets the network: the user id of the
// join request, the session the status describes, and the moments an
// online session refreshes the status.
#include "online/PresenceServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../net/NetTestUtil.h"
#include "OnlineTestContext.h"
#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "game/flow/RaceData.h"
#include "game/replication/ReplicationScope.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedSession.h"
#include "online/OnlineServiceManager.h"
#include "online/OnlineSession.h"
#include "online/RaceResultReport.h"

namespace vv {
namespace {

namespace l = lobby;
namespace p = platform;

// A service that grants what it is asked, answering inside Process as the
// kit does, and keeps every status it is sent.
class GrantingService : public p::PresenceOperations {
 public:
  struct Status {
    uint32_t status;
    std::string text, location;
  };
  std::vector<Status> statuses;
  // The pending answers read this when they run, not when they were asked for, so a test can
  // change it between a logout and the next login.
  int32_t profileId = 100001;

  void SetErrorCallback(ErrorCallback) override {}
  // The queue is moved out before the answers run, so an answer that asks for something else adds
  // to an empty due_ and waits for the next Process instead of growing the vector being walked.
  void Process() override {
    auto due = std::move(due_);
    due_.clear();
    for (auto& answer : due) answer();
  }
  int NewUser(const std::string&, const std::string&, const std::string&, bool, ProfileCallback done) override {
    return Later([this, done] { done(0, profileId, std::string(30, 'A')); });
  }
  int Connect(const std::string&, const std::string&, l::PresenceSecretKind, const std::string&, bool,
              ProfileCallback done) override {
    return Later([this, done] { done(0, profileId, ""); });
  }
  void Disconnect() override {}
  int UserNicks(const std::string&, l::PresenceSecretKind, const std::string&, bool, NicksCallback) override {
    return 1;
  }
  int CheckEmail(const std::string&, FoundCallback) override { return 1; }
  int NewProfile(const std::string&, ProfileCallback) override { return 1; }
  int RegisterUniqueNick(const std::string&, ResultCallback) override { return 1; }
  int SetPassword(const std::string&, const std::string&, bool, ResultCallback) override { return 1; }
  void SetStatus(uint32_t status, const std::string& text, const std::string& location) override {
    statuses.push_back({status, text, location});
  }
  void SetInvitableProducts(const std::vector<uint32_t>&) override {}
  int IssueToken(ResultCallback) override { return 1; }
  void RevokeTokens(const std::string&) override {}

 private:
  // Returns 0 at once and leaves the callback for Process, so a caller cannot get its answer
  // inside the call that asked. Answers run in the order they were asked for.
  int Later(std::function<void()> answer) {
    due_.push_back(std::move(answer));
    return 0;
  }
  std::vector<std::function<void()>> due_;
};

// The program's connection over a granting service, logged in or not, and
// the program's services as they were before the test.
class ProgramPresence {
 public:
  // The default services and the session source are read before the test installs anything, since
  // the destructor puts these two back.
  ProgramPresence() : services_(net::Session::DefaultServices()), source_(PresenceConnection::SessionSource()) {
    madeStore = &store_;
    madeQueue = &queue_;
    // The maker captures nothing and reads the static members, so they must be set before Acquire
    // runs it. It gives the service to the connection and keeps a plain pointer in made, through
    // which the test can still read the statuses.
    PresenceConnection::Install([]() {
      auto service = std::make_unique<GrantingService>();
      made = service.get();
      return new PresenceConnection(std::move(service), madeStore, madeQueue, "/nonexistent/accounts.dat");
    });
    connection = PresenceConnection::Acquire();
    service = made;
  }
  // The connection is released first, while the store and queue it was given still exist. Clearing
  // the maker keeps a later Acquire from using madeStore and madeQueue, which point into this
  // object.
  ~ProgramPresence() {
    PresenceConnection::Release();
    PresenceConnection::Install(nullptr);
    net::Session::SetDefaultServices(services_);
    PresenceConnection::SetSessionSource(source_);
    queue_.Shutdown();
  }
  // Two answers are needed, so Process runs twice: the first delivers the new account's profile,
  // which SetCurrentProfile(0) then selects, and the second delivers the login. A failed ASSERT
  // ends this method but not the test that called it.
  void LogIn() {
    connection->CreateAccount("ann@example.com", "Ann", "pw", false);
    connection->Process();
    connection->SetCurrentProfile(0);
    connection->Login();
    connection->Process();
    ASSERT_TRUE(connection->LoggedIn());
  }
  // Needs at least one status sent: back() on an empty vector is undefined.
  const GrantingService::Status& LastStatus() const { return service->statuses.back(); }

  PresenceConnection* connection = nullptr;
  GrantingService* service = nullptr;

 private:
  static inline GrantingService* made = nullptr;
  static inline AccountStore* madeStore = nullptr;
  static inline MessageQueue* madeQueue = nullptr;
  AccountStore store_;
  MessageQueue queue_;
  net::SessionServices services_;
  PresenceSessionSource* source_;
};

// A network context of the test's own with free ports.
struct TestNet : test::OnlineTestContext {
  TestNet() {
    context.gamePort = test::FreeUdpPort();
    context.broadcastPort = test::FreeUdpPort();
  }
};

uint64_t RequestUserId(const net::Session& session) {
  unsigned char request[net::PeerGroup::kJoinRequestSize];
  session.BuildJoinRequest(request);
  return net::Session::UserIdOf(request + net::Session::kRequestUsers);
}

TEST(PresenceServices, TheJoinRequestNamesTheLoggedInProfile) {
  ProgramPresence presence;
  // Called after ProgramPresence is made. The other way round, the presence services would be
  // saved as the earlier ones and stay installed after the test.
  InstallPresenceServices();
  TestNet net;
  {
    net::Session session(net.context);
    // Read once the session has made the machine's id.
    const uint64_t lanId = net::Session::LanUserId(net.context);
    EXPECT_EQ(RequestUserId(session), lanId);
    presence.LogIn();
    // The same session now gives another id, so the id has to be looked up for each request and
    // not fixed when the session is made.
    EXPECT_EQ(RequestUserId(session), 100001u);
    presence.connection->Logout();
    EXPECT_EQ(RequestUserId(session), lanId);
  }
  // A profile id with the top bit set goes out sign-extended.
  presence.service->profileId = -2;
  // The account made by LogIn is still in the store, so Login alone is enough. In 32 bits -2 is
  // 0xFFFFFFFE, and widening it without the sign would give 0x00000000FFFFFFFE.
  presence.connection->Login();
  presence.connection->Process();
  net::Session session(net.context);
  EXPECT_EQ(RequestUserId(session), 0xFFFFFFFFFFFFFFFEull);
}

// A hosted session whose address block and id the test sets.
void HostWith(net::Session& session, NetContext& context) {
  ReplicationScope::Use use(context.replication);
  ASSERT_TRUE(session.Host());
  net::NetAddressBlock block;
  block.id = 7;
  // The status writes the first entry in dotted form and the second as plain numbers. On a
  // little-endian machine the bytes 192, 168, 0, 2 read as 0x0200A8C0, which is 33597632, and port
  // 23756, 0x5CCC, with its bytes swapped is 0xCC5C, 52316.
  block.entries[0] = {{10, 0, 0, 5}, 23756};
  block.entries[1] = {{192, 168, 0, 2}, 23756};
  session.Replicated()->NetworkId.Set(net::Session::AddressBytes(block));
  std::array<uint8_t, 4> id{};
  StoreLE32(id.data(), 9);
  session.Replicated()->SessionId.Set(id);
}

// Logged in, with the status describing the test's network.
class PresenceStatus : public testing::Test {
 protected:
  void SetUp() override {
    presence.LogIn();
    PresenceConnection::SetSessionSource(&source);
  }
  ProgramPresence presence;
  TestNet net;
  SessionPresenceSource source{net.context};
};

TEST_F(PresenceStatus, TheStatusDescribesTheNetworksSession) {
  auto session = std::make_unique<net::Session>(net.context);
  // Made but neither hosted nor joined: not a session to name yet.
  presence.connection->RefreshStatus();
  EXPECT_EQ(presence.LastStatus().location, "velvane2ps2");
  EXPECT_EQ(presence.LastStatus().status, 1u);

  HostWith(*session, net.context);
  // Called on the connection directly, the refresh sends at once, so the result is read without a
  // Process.
  presence.connection->RefreshStatus();
  EXPECT_EQ(presence.LastStatus().location, "velvane2ps2://10.0.0.5:23756/33597632/52316/7/9");
  EXPECT_EQ(presence.LastStatus().status, 2u);
  EXPECT_EQ(presence.LastStatus().text, "Playing (Velvane 2 PS2)");

  session.reset();
  presence.connection->RefreshStatus();
  EXPECT_EQ(presence.LastStatus().location, "velvane2ps2");
  EXPECT_EQ(presence.LastStatus().text, "Online (Velvane 2 PS2)");
}

TEST_F(PresenceStatus, AnOnlineSessionRefreshesAtItsThreeMoments) {
  OnlineServiceManager manager(net.context, OnlineServiceManager::Setup{});
  MessageQueue messages;
  auto session = std::make_unique<OnlineSession>(net.context, manager, &messages, ProgramOnlineSessionParts());
  HostWith(*session, net.context);
  const size_t atLogin = presence.service->statuses.size();

  // Each moment asks; the status goes at the connection's next processing.
  session->OnPublicAddress(p::HostToNet32(0x0A000006u), 23757);
  EXPECT_EQ(presence.service->statuses.size(), atLogin);
  presence.connection->Process();
  ASSERT_EQ(presence.service->statuses.size(), atLogin + 1);
  EXPECT_EQ(presence.LastStatus().location,
            "velvane2ps2://10.0.0.5:23756/33597632/52316/" + std::to_string(p::HostToNet32(0x0A000006u)) + "/" +
                std::to_string(p::HostToNet16(23757)) + "/7/9");

  // A true argument asks for no refresh, so the count stays put through a Process; false asks for
  // one.
  session->OnJoinFinished(true);
  presence.connection->Process();
  EXPECT_EQ(presence.service->statuses.size(), atLogin + 1);
  session->OnJoinFinished(false);
  presence.connection->Process();
  EXPECT_EQ(presence.service->statuses.size(), atLogin + 2);

  // Asked for while it is being destroyed, the status shows it gone.
  session.reset();
  presence.connection->Process();
  ASSERT_EQ(presence.service->statuses.size(), atLogin + 3);
  EXPECT_EQ(presence.LastStatus().location, "velvane2ps2");
  EXPECT_EQ(presence.LastStatus().status, 1u);
  // Shut down last, since the session was given a pointer to this queue.
  messages.Shutdown();
}

TEST(RaceResultReport, TheLocalPrimaryPlayersPlaceAndPoints) {
  struct Case {
    const char* name;
    int32_t result, position, points;
    bool primaryMarked;
    int expectedPosition;  // 0: nothing to report
    int expectedPoints;
  } cases[] = {
      {"finished", RESULT_FINISHED, 3, 6, true, 3, 6},
      {"no player marked primary: the first local", RESULT_FINISHED, 2, 8, false, 2, 8},
      {"aborted", RESULT_ABORTED, 1, 10, true, 0, 0},
      {"no result", RESULT_NONE, 1, 10, true, 0, 0},
      {"no place", RESULT_FINISHED, 0, 10, true, 0, 0},
      {"a place past 32", RESULT_FINISHED, 33, 10, true, 0, 0},
      {"points held to 1000", RESULT_FINISHED, 32, 5000, true, 32, 1000},
      {"negative points held to 0", RESULT_FINISHED, 1, -4, true, 1, 0},
  };
  for (const Case& c : cases) {
    RaceData race{};
    // Slot 0 is a remote player, slots 2 and 5 local ones: 5 is the
    // primary one when marked, else 2 is the first.
    race.playerInfo[0].Type = PLAYERTYPE_REMOTE;
    race.playerInfo[2].Type = PLAYERTYPE_LOCAL;
    race.playerInfo[5].Type = PLAYERTYPE_LOCAL;
    race.playerInfo[5].Primary = c.primaryMarked;
    const int slot = c.primaryMarked ? 5 : 2;
    race.postRace.Result = c.result;
    // Slot 0 holds a believable place 1 with 99 points, so picking the remote player shows up as
    // wrong numbers. The local slot not chosen keeps place 0, which would report nothing.
    race.postRace.PlayerPosition[0] = 1;
    race.postRace.RacePoints[0] = 99;
    race.postRace.PlayerPosition[slot] = c.position;
    race.postRace.RacePoints[slot] = c.points;
    const std::optional<LadderResult> got = LocalLadderResult(race);
    // An empty result is compared as 0 and 0. Place 33 ends there, while place 32 with 5000 points
    // is still reported, its points cut to 1000.
    EXPECT_EQ(got ? got->position : 0, c.expectedPosition) << c.name;
    EXPECT_EQ(got ? got->points : 0, c.expectedPoints) << c.name;
  }
  RaceData nobody{};
  // The race is finished and slot 0 has a valid place, so the missing local player is the reason
  // left for an empty result.
  nobody.postRace.Result = RESULT_FINISHED;
  nobody.postRace.PlayerPosition[0] = 1;
  EXPECT_FALSE(LocalLadderResult(nobody)) << "no local player";
}

}  // namespace
}  // namespace vv

// Query and reporting's store work on a worker lane of its own store
// connection, as the server runs it: rows written in order with the
// stop that removes them, and the cookies a tick collects handed back.

#include "QueryReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>

#include "LobbyProcess.h"
#include "LobbyTestStore.h"
#include "StoreWorker.h"
#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {
namespace {

namespace p = platform;

class QueryReportServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(false, folder_.path)) << db_.error;
    worker_ = std::make_unique<StoreWorker>(*db_.store);
    std::string error;
    ASSERT_TRUE(worker_->Start(1, [this](std::string* why) { return OpenSqliteStore(folder_.path, why); }, &error))
        << error;
  }
  // A lane held by a failed case lets go.
  void TearDown() override { Release(); }
  // Holds the lane until Release: the jobs behind it wait.
  void HoldLane() {
    worker_->Submit(
        0,
        [this](LobbyStore&) {
          std::unique_lock<std::mutex> hold(lock_);
          released_.wait(hold, [this] { return open_; });
        },
        [] {});
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    released_.notify_all();
  }
  // Runs completions until the lane has nothing left (20 s at most).
  void Settle() {
    bool done = false;
    worker_->Submit(0, [](LobbyStore&) {}, [&done] { done = true; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end) {
      p::PollEntry e{worker_->Descriptor(), true};
      p::PollSockets(&e, 1, 50);
      worker_->RunFinished();
    }
    ASSERT_TRUE(done);
  }
  // Heartbeat and answer from `from`: listed here. The challenge answered.
  Challenge List(QueryReportService& service, const p::Ipv4Endpoint& from, uint32_t instance) {
    Heartbeat h{instance, 1, kGameName, {}};
    h.values.keys = {{1, "Ann's game"}};
    const std::vector<unsigned char> heartbeat = WriteHeartbeat(h);
    std::vector<QueryReportService::Outgoing> out;
    service.OnDatagram(heartbeat.data(), heartbeat.size(), from, &out);
    ChallengeDatagram c;
    EXPECT_TRUE(out.size() == 1 && ReadChallenge(out[0].bytes.data(), out[0].bytes.size(), &c));
    AnswerDatagram a{instance, 1, HeartbeatDigest(heartbeat.data(), heartbeat.size()), {}};
    a.mac = AnswerMac(kGameKey, c.challenge, instance, 1, a.digest);
    const std::vector<unsigned char> answer = WriteAnswer(a);
    out.clear();
    service.OnDatagram(answer.data(), answer.size(), from, &out);
    EXPECT_EQ(out.size(), 1u) << "listed";
    return c.challenge;
  }
  bool Stored(const LobbyStore::ListingKey& key) {
    LobbyStore::Listing row;
    bool found = false;
    EXPECT_TRUE(db_.store->LoadListing(key, &row, &found));
    return found;
  }

  test::TempFolder folder_;
  test::LobbyTestStore db_;
  std::unique_ptr<StoreWorker> worker_;
  std::mutex lock_;
  std::condition_variable released_;
  bool open_ = false;
};

TEST_F(QueryReportServiceTest, AStopWhileItsRowIsBeingWrittenLeavesNoRow) {
  int64_t now = 1'000'000;
  QueryReportService service(*db_.store, "here", 45000, [&now] { return now; }, worker_.get());
  const p::Ipv4Endpoint host{p::HostToNet32(0x7f000001u), p::HostToNet16(5000)};
  const LobbyStore::ListingKey key{0x7f000001u, 5000, 7};
  const Challenge proof = List(service, host, 7);
  HoldLane();
  service.Flush();
  EXPECT_TRUE(service.Writing());
  // The loop goes on meanwhile: the host stops.
  const std::vector<unsigned char> stop = WriteStop({7, StopMac(kGameKey, proof, 7)});
  std::vector<QueryReportService::Outgoing> out;
  service.OnDatagram(stop.data(), stop.size(), host, &out);
  EXPECT_FALSE(service.Holds(key));
  Release();
  Settle();
  EXPECT_FALSE(service.Writing());
  EXPECT_FALSE(Stored(key)) << "the batch under way wrote the row again after its removal";

  // A listing that stays is written, once the batch is back.
  const LobbyStore::ListingKey other{0x7f000001u, 5001, 8};
  List(service, {p::HostToNet32(0x7f000001u), p::HostToNet16(5001)}, 8);
  service.Flush();
  Settle();
  EXPECT_TRUE(Stored(other));
}

TEST_F(QueryReportServiceTest, CookiesATickCollectsComeBackOnceItsWorkIsDone) {
  int64_t now = 1'000'000;
  QueryReportService service(*db_.store, "here", 45000, [&now] { return now; }, worker_.get());
  const LobbyStore::ListingKey key{0x7f000001u, 5000, 7};
  ASSERT_TRUE(db_.store->PostNatCookie("here", key, 0xC0FFEE));
  ASSERT_TRUE(db_.store->PostNatCookie("elsewhere", key, 0xBAD));
  HoldLane();
  std::vector<QueryReportService::Outgoing> out;
  service.Tick(&out);
  EXPECT_TRUE(out.empty()) << "the store has not been read yet";
  // A second tick while the first one's reads wait asks nothing more.
  service.Tick(&out);
  Release();
  Settle();
  service.TakeReady(&out);
  ASSERT_EQ(out.size(), 1u);
  NatCookieDatagram cookie;
  ASSERT_TRUE(ReadNatCookie(out[0].bytes.data(), out[0].bytes.size(), &cookie));
  EXPECT_EQ(cookie.cookie, 0xC0FFEEu);
  EXPECT_EQ(cookie.instance, 7u);
  EXPECT_EQ(out[0].to.port, p::HostToNet16(5000));
  out.clear();
  service.TakeReady(&out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vv::lobby

// Transports on real UDP sockets on 127.0.0.1, each with a network context
// and a transport thread of its own, talking through the impairment relay.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetRelay.h"
#include "TransportSim.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"

namespace vv {
namespace {

namespace p = platform;
using Clock = std::chrono::steady_clock;
using test::Changes;

struct Peer {
  Peer(int32_t peerId, uint16_t frontPort) : id(peerId) {
    line.Parse(("-public_addr=127.0.0.1:" + std::to_string(frontPort)).c_str());
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.adapters = [] { return p::Adapters{}; };
    context.sockets.Startup();
    socket = p::UdpSocket(false, false);
    EXPECT_TRUE(p::BindIpv4(socket, {p::HostToNet32(0x7f000001u), 0}));
    EXPECT_TRUE(p::LocalEndpoint(socket, &real));
    transport = std::make_unique<net::NetTransport>(context, &socket, nullptr);
    transport->SetOwnPeer(peerId, peerId == 1);
    thread = std::thread([this] {
      while (!stop) transport->Update();
    });
  }
  ~Peer() {
    Halt();
    transport.reset();
    p::CloseSocket(socket);
    context.sockets.Shutdown();
  }
  void Halt() {
    stop = true;
    if (transport) transport->Wake();
    if (thread.joinable()) thread.join();
  }
  // What the peer group does every network tick.
  void Tick() {
    if (stop) return;
    {
      std::lock_guard<std::recursive_mutex> hold(transport->Lock());
      transport->ComputeRoutes();
      transport->MarkAllSendDue();
    }
    transport->Wake();
  }
  net::NetConnection* To(int32_t peer) { return transport->Find(peer); }

  int32_t id;
  CommandLine line;
  NetContext context;
  p::SocketHandle socket = p::kNoSocket;
  p::Ipv4Endpoint real;
  std::unique_ptr<net::NetTransport> transport;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// Peers 1..n behind the relay, each linked to every other through it, the
// links sealed as a session's are.
struct World {
  explicit World(int n, const tools::Impairment& impairment = {}) {
    EXPECT_TRUE(relay.Open(n, 20261215));
    relay.SetImpairment(impairment);
    for (int i = 0; i < n; ++i) {
      peers.push_back(std::make_unique<Peer>(i + 1, relay.FrontPort(i)));
      relay.SetPeer(i, peers.back()->real);
    }
    relay.Start();
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        if (a != b) Link(a, b);
  }
  ~World() {
    relay.Stop();
    peers.clear();
  }
  void Link(int a, int b) {
    const net::NetAddressBlock block = GetLocalAddressBlock(peers[size_t(b)]->context);
    EXPECT_EQ(peers[size_t(a)]->transport->AddConnection(2000, block, b + 1, nullptr, nullptr,
                                                         peers[size_t(b)]->transport->PublicKey()),
              b + 1);
  }
  Peer& operator[](int i) { return *peers[size_t(i)]; }

  // Runs network ticks of 20 ms until done() or the time is up; `each` is
  // called every tick (the game thread's work).
  template <class Done>
  bool Until(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      for (auto& peer : peers) peer->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  bool Established(int a, int b) {
    std::lock_guard<std::recursive_mutex> hold((*this)[a].transport->Lock());
    net::NetConnection* c = (*this)[a].To(b + 1);
    return c && c->Established();
  }

  tools::NetRelay relay;
  std::vector<std::unique_ptr<Peer>> peers;
};


// Takes every record the peer has; the numbers of "object changes" from
// `from` are appended to `got`, and loss notices counted.
// A loss notice's connection, as its transport saw it when it gave up.
struct Loss {
  int notices = 0;
  // How long the peer had been silent by the transport's own clock.
  int32_t silentMs = -1;
  // What was left of the time-out, which counts at most a second a pass.
  int32_t timeLeftMs = 0;
};

void Collect(Peer& peer, int32_t from, std::vector<uint32_t>& got, Loss* loss = nullptr) {
  int32_t id = 0;
  net::NetAddressBlock block;
  std::lock_guard<std::recursive_mutex> hold(peer.transport->Lock());
  while (const unsigned char* r = peer.transport->PopReceived(&id, &block)) {
    if (r[0] == net::kRecordObjectChanges && id == from) got.push_back(LoadLE32(r + 2));
    if (r[0] == net::kRecordConnectionLost && loss) {
      ++loss->notices;
      // The connection stays listed until the next record is asked for.
      if (const net::NetConnection* c = peer.To(id)) {
        loss->silentMs = c->Age() - c->LastHeardAge();
        loss->timeLeftMs = c->TimeLeft();
      }
    }
  }
}

TEST(RelayedTransport, ThousandReliableRecordsCrossALossyRelayOnceEachInOrder) {
  tools::Impairment bad;
  bad.drop = 0.2;
  bad.duplicate = 0.1;
  bad.reorder = 0.1;
  bad.minDelayMs = 0;
  bad.maxDelayMs = 40;
  World w(2, bad);
  ASSERT_TRUE(w.Until([&] { return w.Established(0, 1) && w.Established(1, 0); }, 10000));

  constexpr uint32_t kRecords = 1000;
  std::vector<uint32_t> got, ignored;
  uint32_t queued = 0;
  const auto start = Clock::now();
  const bool done = w.Until(
      [&] {
        for (int i = 0; i < 2 && queued < kRecords; ++i) w[0].transport->Send(2, Changes(queued++).data(), true);
        Collect(w[1], 1, got);
        Collect(w[0], 2, ignored);
        return got.size() >= kRecords;
      },
      90000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(done) << got.size() << " records in " << seconds << " s";
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
  w.Until([] { return false; }, 300);
  Collect(w[1], 1, got);
  EXPECT_EQ(got.size(), kRecords);

  std::lock_guard<std::recursive_mutex> hold(w[1].transport->Lock());
  net::NetConnection* ba = w[1].To(1);
  ASSERT_NE(ba, nullptr);
  EXPECT_FALSE(ba->Closed());
  const tools::RelayCounts c = w.relay.Counts();
  EXPECT_GT(c.dropped, 0u);
  EXPECT_GT(c.duplicated, 0u);
  EXPECT_GT(c.reordered, 0u);
  std::printf("[ relay    ] %u records in %.1f s; %u datagrams, %u reliable blocks; relay dropped %llu of %llu\n",
              kRecords, seconds, ba->PacketSequence(), ba->ReliableSequence(), (unsigned long long)c.dropped,
              (unsigned long long)c.received);
}

// At 20 % loss the flow control lets about ten datagrams a second through,
// so the 8-bit numbers wrap at lighter loss: records of 200 bytes fill a
// reliable block each, and 800 of them run the block numbers round three
// times and the datagram numbers at least once. The deadlines are far above
// a quiet machine's few seconds: the flow control paces by wall-clock time,
// and a loaded machine runs fewer ticks in it.
TEST(RelayedTransport, SequenceNumbersWrapThroughTheRelay) {
  tools::Impairment rough;
  rough.drop = 0.02;
  rough.duplicate = 0.1;
  rough.reorder = 0.1;
  rough.maxDelayMs = 40;
  World w(2, rough);
  ASSERT_TRUE(w.Until([&] { return w.Established(0, 1) && w.Established(1, 0); }, 10000));
  // Paced by the loss alone, not by the floor capacity of 8,192 bytes/s.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::recursive_mutex> hold(w[i].transport->Lock());
    w[i].transport->SetModes(false, false);
  }

  constexpr uint32_t kRecords = 800;
  std::vector<uint32_t> got, ignored;
  uint32_t queued = 0;
  const bool done = w.Until(
      [&] {
        for (int i = 0; i < 4 && queued < kRecords; ++i) {
          std::vector<unsigned char> record = Changes(queued++);
          record.resize(200, 0x5A);
          record[1] = uint8_t(record.size() - 2);
          w[0].transport->Send(2, record.data(), true);
        }
        Collect(w[1], 1, got);
        Collect(w[0], 2, ignored);
        return got.size() >= kRecords;
      },
      90000);
  ASSERT_TRUE(done) << got.size() << " records";
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);

  std::lock_guard<std::recursive_mutex> hold(w[1].transport->Lock());
  net::NetConnection* ba = w[1].To(1);
  ASSERT_NE(ba, nullptr);
  EXPECT_GE(ba->ReliableSequence(), 3u * 256u);
  EXPECT_GE(ba->PacketSequence(), 256u);
  EXPECT_GT(w.relay.Counts().duplicated, 0u);
}

// The time-out runs from when the peer was last heard, by the transport's
// own clock: a loaded machine's late passes and the test's late polls may
// deliver the notice later on the wall clock, but never before 5 s of
// silence, and at the first pass that counts them.
TEST(RelayedTransport, StoppedPeerGivesExactlyOneLossNoticeWhenItsTimeOutRunsOut) {
  World w(2);
  ASSERT_TRUE(w.Until([&] { return w.Established(0, 1) && w.Established(1, 0); }, 10000));
  std::vector<uint32_t> got;
  w.Until([] { return false; }, 200);
  Collect(w[0], 2, got);
  w[1].Halt();
  const auto stopped = Clock::now();
  Loss loss;
  ASSERT_TRUE(w.Until(
      [&] {
        Collect(w[0], 2, got, &loss);
        return loss.notices > 0;
      },
      30000));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
  EXPECT_GE(ms, 4000);
  EXPECT_GE(loss.silentMs, net::NetConnection::kTimeoutMs);
  EXPECT_LT(loss.timeLeftMs, 0);
  EXPECT_GE(loss.timeLeftMs, -net::NetConnection::kLongestTimeoutStepMs);
  w.Until([] { return false; }, 500);
  Collect(w[0], 2, got, &loss);
  EXPECT_EQ(loss.notices, 1);
  EXPECT_EQ(w[0].transport->IndexOf(2), -1);
}

TEST(RelayedTransport, RecordsOfABlockedPairGoThroughTheThirdPeer) {
  tools::Impairment none;
  World w(3, none);
  w.relay.Block(0, 1);
  auto relayed = [&] {
    std::lock_guard<std::recursive_mutex> hold(w[0].transport->Lock());
    std::lock_guard<std::recursive_mutex> hold1(w[1].transport->Lock());
    return w[0].To(2)->RelayPeerId() == 3 && w[1].To(1)->RelayPeerId() == 3;
  };
  ASSERT_TRUE(w.Until(relayed, 15000));
  std::vector<uint32_t> got;
  Collect(w[1], 1, got);
  for (uint32_t i = 0; i < 20; ++i) w[0].transport->Send(2, Changes(i).data(), true);
  const auto sent = Clock::now();
  ASSERT_TRUE(w.Until(
      [&] {
        Collect(w[1], 1, got);
        return got.size() >= 20;
      },
      3000));
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count(), 3000);
  for (uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
  EXPECT_GT(w.relay.Counts().blocked, 0u);
}

// Through 0-40 ms of jitter each way the client's clock settles within ten
// milliseconds and stays there.
TEST(RelayedTransport, ClientNetworkClockFollowsTheHostWithin10Ms) {
  tools::Impairment jitter;
  jitter.maxDelayMs = 40;
  World w(2, jitter);
  NetContext& client = w[1].context;
  w[1].transport->SetTimeEchoCallback([&client](const unsigned char* record, int32_t peer) {
    if (peer == 1) client.clock->Sync(record);
  });
  ASSERT_TRUE(w.Until([&] { return w.Established(0, 1) && w.Established(1, 0); }, 10000));
  // Offset between the two clocks read back to back; a read that the
  // scheduler split is taken again.
  auto offset = [&](int32_t* out) {
    for (int tries = 0; tries < 20; ++tries) {
      w[0].context.clock->Update();
      const uint32_t host = w[0].context.clock->NetworkTime();
      client.clock->Update();
      const uint32_t mine = client.clock->NetworkTime();
      w[0].context.clock->Update();
      if (w[0].context.clock->NetworkTime() - host > 1) continue;
      *out = int32_t(mine - host);
      return true;
    }
    return false;
  };
  int32_t d = 0;
  ASSERT_TRUE(w.Until([&] { return client.clock->Stable() && offset(&d) && d >= -10 && d <= 10; }, 20000)) << d;
  for (int i = 0; i < 10; ++i) {
    w.Until([] { return false; }, 200);
    ASSERT_TRUE(offset(&d));
    EXPECT_LE(std::abs(d), 10);
  }
}

}  // namespace
}  // namespace vv

#include "net/Network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "NetTestUtil.h"

#include "FatalTrap.h"
#include "core/Timer.h"
#include "net/NetContext.h"
#include "net/NetworkParts.h"
#include "net/NetworkScript.h"
#include "net/NetworkService.h"
#include "net/transport/PacketBuffer.h"

namespace vv {
namespace {

// A millisecond clock the test moves by hand.
std::atomic<uint32_t> nowMs{1000};
const TimerClock kHandClock{0, [] { return uint64_t(nowMs.load()); }};

struct HandClock {
  HandClock() { SetTimerClock(&kHandClock); }
  ~HandClock() { SetTimerClock(nullptr); }
};

// Records the elapsed times it is ticked with; may hold the tick until let go.
struct RecordingPart : NetTickPart {
  void Update(int32_t elapsedMs) override {
    inside = true;
    while (hold) std::this_thread::yield();
    elapsed.push_back(elapsedMs);
    inside = false;
  }
  std::vector<int32_t> elapsed;
  std::atomic<bool> hold{false};
  std::atomic<bool> inside{false};
};

struct Session : NetSessionPart {
  void Update(int32_t) override {}
  void Reset() override { resets++; }
  bool Idle() const override { return idleAfter >= 0 && ++asked > idleAfter; }
  int resets = 0;
  int idleAfter = 0;  // -1: never
  mutable int asked = 0;
};

// Parts the manager deletes, each writing its name into one list as it goes.
std::vector<std::string>* g_gone = nullptr;
struct GoneSession : Session {
  explicit GoneSession(int* resetsOut = nullptr, int* askedOut = nullptr) : resetsOut(resetsOut), askedOut(askedOut) {}
  ~GoneSession() override {
    if (resetsOut) *resetsOut = resets;
    if (askedOut) *askedOut = asked;
    g_gone->push_back("session");
  }
  int* resetsOut;
  int* askedOut;
};
struct GonePart : RecordingPart {
  explicit GonePart(std::string name) : name(std::move(name)) {}
  ~GonePart() override { g_gone->push_back(name); }
  std::string name;
};

using test::WaitFor;

TEST(Network, TickRunsAtMostEvery20MsAndTheTimeAccumulates) {
  HandClock clock;
  NetContext context;
  RecordingPart peers, sessionList;
  Session session;
  RecordingPart voice;
  context.peerGroup = &peers;
  context.sessionList = &sessionList;
  context.voiceManager = &voice;
  Network network(context);
  nowMs += 20;
  network.Update();
  nowMs += 15;
  network.Update();  // too soon: nothing
  nowMs += 10;
  network.Update();
  EXPECT_EQ(peers.elapsed, (std::vector<int32_t>{20, 25}));
  EXPECT_EQ(sessionList.elapsed, peers.elapsed);
  EXPECT_TRUE(voice.elapsed.empty());  // the voice manager runs with a session
  context.session = &session;
  nowMs += 20;
  network.Update();
  EXPECT_EQ(voice.elapsed, (std::vector<int32_t>{20}));
  // Not the manager's to delete.
  context.session = nullptr;
  context.sessionList = nullptr;
}

TEST(Network, ACallWhileTheUpdateThreadTicksReturnsAtOnce) {
  HandClock clock;
  NetContext context;
  RecordingPart peers;
  peers.hold = true;
  context.peerGroup = &peers;
  Network network(context);
  nowMs += 100;
  ASSERT_TRUE(network.CreateUpdateThread());
  ASSERT_TRUE(WaitFor([&] { return peers.inside.load(); }));
  network.Update();  // the thread is inside the tick: this one must not wait
  EXPECT_EQ(network.TicksRun(), 1);
  peers.hold = false;
  network.DeleteUpdateThread();
  EXPECT_EQ(peers.elapsed.size(), 1u);
}

TEST(Network, OneUpdateThreadAtATimeAndTheManagerStopsItsOwn) {
  NetContext context;
  RecordingPart peers;
  context.peerGroup = &peers;
  auto network = std::make_unique<Network>(context);
  network->DeleteUpdateThread();  // none runs: nothing happens
  EXPECT_FALSE(network->UpdateThreadRunning());
  ASSERT_TRUE(network->CreateUpdateThread());
  ASSERT_TRUE(network->CreateUpdateThread());
  ASSERT_TRUE(WaitFor([&] { return network->TicksRun() >= 3; }));
  // Two threads would tick twice as often; one gives about one tick
  // per 20 ms of the timer. The sleep is measured, since a loaded machine
  // oversleeps and the ticks follow the time that really passed.
  int before = network->TicksRun();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double sleptMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(network->TicksRun() - before, static_cast<int>(sleptMs / 20.0) + 2);
  network.reset();  // stops the thread first
  size_t ticks = peers.elapsed.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(peers.elapsed.size(), ticks);
}

TEST(Network, AnUpdateThreadThatCannotStartIsReportedAndTheMainLoopStillTicks) {
  HandClock clock;
  NetContext context;
  RecordingPart peers;
  context.peerGroup = &peers;
  Network network(context);
  network.SetThreadStarter([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(network.CreateUpdateThread());
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("network update thread could not be made"), std::string::npos) << report;
  EXPECT_FALSE(network.UpdateThreadRunning());
  network.DeleteUpdateThread();  // nothing to stop
  for (int frame = 0; frame < 3; ++frame) {
    nowMs += 20;
    network.Update();
  }
  EXPECT_EQ(peers.elapsed, (std::vector<int32_t>{20, 20, 20}));
  // Once threads can be made again the next mode load gets its thread.
  network.SetThreadStarter([](std::function<void()> work) { return std::thread(std::move(work)); });
  EXPECT_TRUE(network.CreateUpdateThread());
  EXPECT_TRUE(network.UpdateThreadRunning());
}

NetContext* releaseContext = nullptr;

TEST(Network, ReleaseWaitsForTheSessionOnlyWithOnlineServicesAndAtMostFiveSeconds) {
  NetContext context;
  releaseContext = &context;
  Network::Install([]() -> Network* { return new Network(*releaseContext); });
  RecordingPart online;
  std::vector<std::string> gone;
  g_gone = &gone;
  // Whether the release waited shows in how often it asked the session;
  // the wall clock bounds only the five seconds' give-up, and from above
  // only as far as a loaded machine cannot stretch it (two of them).
  struct Case {
    bool online, session;
    int idleAfter;
    int resets, asked;
    double minSeconds, maxSeconds;
  } cases[] = {
      {false, true, -1, 0, 0, 0, 4.9},   // no online services: at once
      {true, false, -1, 0, 0, 0, 4.9},   // no session: at once
      {true, true, 3, 1, 4, 0.05, 4.9},  // the session leaves after three looks
      {true, true, -1, 1, -1, 4.9, 9.9}, // it never leaves: given up after 5 s
  };
  for (const Case& c : cases) {
    int resets = 0, asked = 0;
    auto* session = new GoneSession(&resets, &asked);
    session->idleAfter = c.idleAfter;
    context.onlineServices = c.online ? &online : nullptr;
    context.session = session;
    if (!c.session) {
      context.session = nullptr;
      delete session;
    }
    ASSERT_NE(Network::Acquire(), nullptr);
    auto start = std::chrono::steady_clock::now();
    ReleaseNetwork();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Network::Instance(), nullptr);
    EXPECT_EQ(context.session, nullptr);
    EXPECT_EQ(resets, c.resets);
    if (c.asked >= 0 && c.session) {
      EXPECT_EQ(asked, c.asked);
    }
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
  }
  context.onlineServices = nullptr;
  g_gone = nullptr;
  Network::Install(nullptr);
}

// A game quitting while it hosts or has joined: the session's players give
// their voice back and its peer group's receive thread stops before the
// voice manager and the network's memory go.
TEST(Network, TheManagerDeletesTheListThenTheSessionThenTheVoiceThenTheMemory) {
  NetContext context;
  std::vector<std::string> gone;
  g_gone = &gone;
  Network::SetVoiceMaker([](NetContext&) -> std::unique_ptr<NetTickPart> { return std::make_unique<GonePart>("voice"); });
  {
    Network network(context);
    context.session = new GoneSession;
    context.sessionList = new GonePart("list");
    ASSERT_NE(network.VoiceManager(), nullptr);
  }
  EXPECT_EQ(gone, (std::vector<std::string>{"list", "session", "voice"}));
  EXPECT_EQ(context.session, nullptr);
  EXPECT_EQ(context.sessionList, nullptr);
  EXPECT_FALSE(context.pools.Ready());
  Network::SetVoiceMaker(nullptr);
  g_gone = nullptr;
}

TEST(Network, ScriptsReadAndClearTheFlagSetWhenANetworkRaceIsLeft) {
  NetContext context;
  releaseContext = &context;
  Network::Install([]() -> Network* { return new Network(*releaseContext); });
  ASSERT_NE(Network::Acquire(), nullptr);
  lua_State* L = luaL_newstate();
  Network::Instance()->RegisterScriptClasses(L);
  const auto ask = [&] {
    EXPECT_EQ(luaL_dostring(L, "return Network:GetShouldExitSession()"), 0) << lua_tostring(L, -1);
    bool value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
  };
  EXPECT_FALSE(ask());
  NetworkService().SetShouldExitSession();  // the game flow leaving the race
  EXPECT_TRUE(ask());
  EXPECT_TRUE(ask());  // reading leaves it set
  ASSERT_EQ(luaL_dostring(L, "Network:SetShouldExitSession(true)"), 0);
  EXPECT_FALSE(ask());  // the setter only clears, whatever it is given
  NetworkService().SetShouldExitSession();
  ReleaseNetwork();
  EXPECT_FALSE(ask());  // no manager: nothing to leave
  lua_close(L);
  Network::Install(nullptr);
}

// A session list publishes itself in the context from its base class's
// constructor and withdraws in its base class's destructor, as the real
// lists do; making and deleting it here takes a while (the real ones make
// and release a peer group, with its sockets and thread). The update
// thread ticks while a mode loads, when the menus' scripts start and stop
// searches: it must never tick a list that is half made or half gone (a
// LAN search's game once died there of a pure virtual call).
std::atomic<int> g_halfMadeTicks{0}, g_wholeTicks{0};
struct PublishedList : NetTickPart {
  explicit PublishedList(NetContext& context) : context(context) { context.sessionList = this; }
  ~PublishedList() override {
    if (context.sessionList == this) context.sessionList = nullptr;
  }
  void Update(int32_t) override { ++(whole ? g_wholeTicks : g_halfMadeTicks); }
  NetContext& context;
  std::atomic<bool> whole{false};
};
struct SlowList : PublishedList {
  explicit SlowList(NetContext& context) : PublishedList(context) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * Network::kTickMs));
    whole = true;
  }
  ~SlowList() override {
    whole = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * Network::kTickMs));
  }
};

TEST(Network, TheUpdateThreadNeverTicksASessionListTheScriptsAreMakingOrDeleting) {
  NetContext context;
  releaseContext = &context;
  const NetworkScriptMakers saved = ScriptMakers();
  ScriptMakers().lanSessionList = [](NetContext& c) -> NetTickPart* { return new SlowList(c); };
  Network::Install([]() -> Network* { return new Network(*releaseContext); });
  ASSERT_NE(Network::Acquire(), nullptr);
  lua_State* L = luaL_newstate();
  Network::Instance()->RegisterScriptClasses(L);
  ASSERT_TRUE(Network::Instance()->CreateUpdateThread());
  for (int search = 0; search < 4; ++search) {
    ASSERT_EQ(luaL_dostring(L, "Network:StartSearchLanSessions()"), 0) << lua_tostring(L, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * Network::kTickMs));
  }
  // A loaded machine may give the thread no core for the searches' ticks:
  // the last list stays until the thread has ticked a whole one.
  for (int waited = 0; g_wholeTicks.load() == 0 && waited < 60000; waited += Network::kTickMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(Network::kTickMs));
  ASSERT_EQ(luaL_dostring(L, "Network:StopSearchSessions()"), 0) << lua_tostring(L, -1);
  Network::Instance()->DeleteUpdateThread();
  EXPECT_EQ(g_halfMadeTicks.load(), 0);
  EXPECT_GT(g_wholeTicks.load(), 0) << "the thread ticked the lists while they were whole";
  EXPECT_EQ(context.sessionList, nullptr);
  ReleaseNetwork();
  lua_close(L);
  Network::Install(nullptr);
  ScriptMakers() = saved;
}

TEST(NetworkPools, SetUpOnceWithFixedPoolsAndTwoHeaps) {
  NetContext context;
  NetworkPools& pools = context.pools;
  EXPECT_TRUE(pools.IsNetworkHeapLow());  // nothing set up: no room
  Network network(context);
  ASSERT_TRUE(pools.Ready());
  void* player = pools.replicatedPlayers.Alloc();
  BinnedHeap& heap = pools.NetworkHeap();
  EXPECT_EQ(heap.BlockSize() >= NetworkPools::kNetworkHeapSize - 16, true);
  void* kept = heap.AllocLocked(100);
  size_t top = heap.TopSize();
  pools.Setup();  // a second set-up changes nothing
  EXPECT_EQ(&pools.NetworkHeap(), &heap);
  EXPECT_EQ(heap.TopSize(), top);
  EXPECT_EQ(pools.replicatedPlayers.BlockCount(), 1u);
  heap.FreeLocked(kept);
  pools.replicatedPlayers.Free(player);

  // Exhausted pools: the transport's give null, a ninth player is fatal.
  std::vector<net::PacketBuffer*> taken;
  for (size_t i = 0; i < NetworkPools::kDataBlocks; ++i) taken.push_back(net::PacketBuffer::Alloc(*pools.Packets(), {}));
  EXPECT_NE(taken.back(), nullptr);
  EXPECT_EQ(net::PacketBuffer::Alloc(*pools.Packets(), {}), nullptr);
  for (net::PacketBuffer* b : taken) b->Release();
  EXPECT_EQ(pools.Packets()->LiveBuffers(), 0u);
  for (ObjectPool* pool : {&pools.replicatedPlayers, &pools.voicePlayers}) {
    for (size_t i = 0; i < 8; ++i) ASSERT_NE(pool->Alloc(), nullptr);
    EXPECT_FATAL(pool->Alloc(), "Out of poolmememory!");
  }
  EXPECT_EQ(pools.connections.ItemsPerBlock(), 12u);
}

TEST(NetworkPools, HeapIsLowBelowThirtyAndVeryLowBelowTenKilobytes) {
  NetContext context;
  Network network(context);
  BinnedHeap& heap = context.pools.NetworkHeap();
  EXPECT_FALSE(network.IsNetworkHeapLow());
  std::vector<void*> blocks;
  while (heap.TopSize() >= NetworkPools::kHeapLow) blocks.push_back(heap.AllocLocked(4096));
  EXPECT_TRUE(network.IsNetworkHeapLow());
  EXPECT_FALSE(network.IsNetworkHeapVeryLow());
  while (heap.TopSize() >= NetworkPools::kHeapVeryLow) blocks.push_back(heap.AllocLocked(1024));
  EXPECT_TRUE(network.IsNetworkHeapVeryLow());
  for (void* b : blocks) heap.FreeLocked(b);
}

}  // namespace
}  // namespace vv

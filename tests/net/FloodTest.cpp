// Floods against the real sockets of two in-process machines sharing a
// session: random bytes, valid headers with random records, every record
// type with random and boundary lengths, header lengths too large and too
// small, in the name of unknown and of known machines, to each game port
// and each broadcast port. Neither machine crashes, a chat line still
// arrives within a second, and no network tick works longer than 100 ms
// (its processor time: on a loaded machine a tick's wall time also counts
// the time other processes held the core).

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <time.h>

#include "FloodDatagrams.h"
#include "PropertyDbTestUtil.h"
#include "SessionMachine.h"
#include "core/LittleEndian.h"
#include "core/PropertyDbFile.h"
#include "net/peer/TextChat.h"
#include "net/transport/DatagramHeader.h"
#include "net/transport/NetTransport.h"
#include "platform/Sockets.h"

namespace vv {
namespace {

using Clock = std::chrono::steady_clock;
using test::SessionMachine;

using test::FloodFor;
using test::kDatagramsPerPort;

// Datagrams the kernel dropped at a full receive buffer of the UDP socket
// bound to `port` (for failure messages: a flood that starves a receiver
// shows here).
uint64_t KernelDrops(uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, field;
    fields >> slot >> local;
    if (local.size() < 5 || local.substr(local.size() - 5) != wanted) continue;
    while (fields >> field) {
    }
    return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// The calling thread's processor time.
int64_t ThreadProcessorMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string Describe(SessionMachine& from, SessionMachine& to) {
  net::NetTransport& t = from.session->Group().Transport();
  std::lock_guard<std::recursive_mutex> hold(t.Lock());
  const net::NetConnection* c = t.FindByMachine(to.session->Group().Transport().OwnMachineId());
  if (!c) {
    return "; no connection to machine " + std::to_string(to.session->Group().Transport().OwnMachineId()) + " of " +
           std::to_string(t.ConnectionCount()) + ", first to " +
           (t.ConnectionCount() ? std::to_string(t.ConnectionAt(0)->MachineId()) + " closed " +
                                      std::to_string(t.ConnectionAt(0)->Closed())
                                : std::string("-"));
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "; connection %d: closed %d, outstanding %d (first sent %d times), window base %u, reliable %u, "
                "packets %u, time left %d",
                int(c->PeerId()), int(c->Closed()), c->OutstandingCount(),
                c->OutstandingCount() ? int(c->OutstandingSends(0)) : 0, c->Window().Base(), c->ReliableSequence(),
                c->PacketSequence(), int(c->TimeLeft()));
  return text;
}

TEST(Flood, NeitherMachineFallsOverAndChatStillArrives) {
  test::LoadDbSource("GameFlow = { PreRace = { Countdown = int(3) } }");
  {
    SessionMachine host, member;
    std::vector<SessionMachine*> all{&host, &member};
    {
      ReplicationScope::Use use(host.context.replication);
      ASSERT_TRUE(host.session->Host());
      host.State().MaxPublicSlots.Set(4);
      host.Primary()->SetReady(true);
    }
    ASSERT_TRUE(test::JoinAndReady(host, member, all));

    const uint32_t hostMachine = host.session->Group().Transport().OwnMachineId();
    const uint32_t memberMachine = member.session->Group().Transport().OwnMachineId();
    const auto say = [&](std::u16string_view text) {
      ReplicationScope::Use use(host.context.replication);
      const auto& uid = host.Primary()->UId.Get();
      net::TextChat::UserId id;
      std::copy(uid.begin(), uid.end(), id.begin());
      host.session->GetTextChat().AddLocalLine(id, text);
    };
    // Before the flood a line arrives.
    say(u"hello");
    ASSERT_TRUE(test::TickAll(all, [&] { return member.session->GetTextChat().LineCount() == 1; }, 2000));
    const std::vector<uint32_t> known{hostMachine, memberMachine};
    struct Target {
      uint16_t port;
      uint32_t receiver;
    };
    const Target targets[] = {{host.context.GamePort(), hostMachine},
                              {member.context.GamePort(), memberMachine},
                              {host.context.BroadcastPort(), hostMachine},
                              {member.context.BroadcastPort(), memberMachine}};
    // Building 80,000 datagrams takes seconds under the sanitizers, more
    // beside a busy game process: the machines tick meanwhile, as a game's
    // network tick would, or their links time out (5 s without a datagram)
    // before the flood begins.
    std::vector<std::vector<std::vector<uint8_t>>> floods;
    std::atomic<bool> built{false};
    std::thread builder([&] {
      for (size_t t = 0; t < std::size(targets); ++t)
        floods.push_back(FloodFor(targets[t].receiver, known, uint32_t(1234 + t)));
      built = true;
    });
    test::TickAll(all, [&] { return built.load(); }, 120000);
    builder.join();
    ASSERT_TRUE(member.session->Group().IsHostConnected());

    std::atomic<bool> done{false};
    Clock::time_point floodEnd{};
    const uint64_t dropsBefore = KernelDrops(host.context.GamePort()) + KernelDrops(member.context.GamePort());
    std::thread flooder([&] {
      platform::SocketHandle s = platform::UdpSocket(false, false);
      platform::BindIpv4(s, {0, 0});
      for (int n = 0; n < kDatagramsPerPort; ++n) {
        for (size_t t = 0; t < std::size(targets); ++t) {
          const auto& d = floods[t][size_t(n)];
          platform::SendToEndpoint(s, d.data(), int(d.size()),
                                   {platform::HostToNet32(0x7F000001), platform::HostToNet16(targets[t].port)});
        }
        if (n % 256 == 0) std::this_thread::yield();
      }
      platform::CloseSocket(s);
      floodEnd = Clock::now();
      done = true;
    });

    // Tick both machines while the flood runs; midway, the host says
    // something and the member must hear it within a second.
    int64_t longestTickMs = 0, longestTickWallMs = 0;
    size_t leastHeap = SIZE_MAX;
    bool hostLost = false, memberLost = false;
    const auto tick = [&] {
      for (SessionMachine* m : all) leastHeap = std::min(leastHeap, m->context.pools.NetworkHeap().TopSizeLocked());
      hostLost = hostLost || !host.session->Group().IsPeerConnected(member.session->Group().OwnId());
      memberLost = memberLost || !member.session->Group().IsPeerConnected(1);
      for (SessionMachine* m : all) {
        const auto start = Clock::now();
        const int64_t processorStart = ThreadProcessorMs();
        m->Tick();
        longestTickMs = std::max(longestTickMs, ThreadProcessorMs() - processorStart);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        longestTickWallMs = std::max<int64_t>(longestTickWallMs, ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const auto floodStart = Clock::now();
    while (Clock::now() - floodStart < std::chrono::milliseconds(200)) tick();
    const uint32_t heard = member.session->GetTextChat().LineCount();
    say(u"still here");
    const auto said = Clock::now();
    Clock::time_point arrived{};
    while (!done || Clock::now() - said < std::chrono::seconds(2)) {
      tick();
      if (arrived == Clock::time_point{} && member.session->GetTextChat().LineCount() > heard) arrived = Clock::now();
      if (done && arrived != Clock::time_point{}) break;
    }
    flooder.join();
    const auto floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(floodEnd - floodStart).count();
    const uint64_t drops =
        KernelDrops(host.context.GamePort()) + KernelDrops(member.context.GamePort()) - dropsBefore;
    ASSERT_NE(arrived, Clock::time_point{})
        << "the chat line never arrived; the flood took " << floodMs << " ms, the game sockets' buffers dropped "
        << drops << " datagrams, the member is " << (member.session->Group().IsHostConnected() ? "" : "not ")
        << "connected to the host" << Describe(host, member) << Describe(member, host) << "; least network heap "
        << leastHeap << ", lost: host " << hostLost << ", member " << memberLost;
    RecordProperty("floodMs", int(floodMs));
    RecordProperty("kernelDrops", int(drops));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(arrived - said).count(), 1000);
    EXPECT_LT(longestTickMs, 100) << "processor ms; the longest tick's wall time was " << longestTickWallMs << " ms";
    RecordProperty("longestTickMs", int(longestTickMs));
    RecordProperty("longestTickWallMs", int(longestTickWallMs));
    // Both are still in the session.
    for (int i = 0; i < 20; ++i) tick();
    EXPECT_TRUE(member.session->Group().IsHostConnected());
    EXPECT_EQ(member.session->GetProgress(), net::Session::SUCCESS);
  }
  ReplicationScope::MakeCurrent(nullptr);
  FreePropertyDb();
}

}  // namespace
}  // namespace vv

// Three peer groups on real sockets, every datagram between them crossing
// the impairment relay, their channel carrying records in bursts.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetRelay.h"
#include "NetTestUtil.h"
#include "RelayedPeers.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv {
namespace {

namespace p = platform;
using Clock = std::chrono::steady_clock;

// A record of the channel's traffic: its sender, its number among the
// sender's, and how many records of each member the sender had delivered
// when it sent it.
struct Stamp {
  int32_t from;
  uint32_t number;
  uint32_t seen[4];
};

struct Member {
  Member(int32_t id, uint16_t front, uint16_t lan) : id(id) {
    test::PutBehindRelay(context, line, front, lan);
    group = net::PeerGroup::Acquire(context);
    group->SetOwnId(id);
    group->SetHost(id == 1);
    group->MessageListeners().push_back({&Member::Heard, this});
  }
  ~Member() { group->Release(); }

  static void Heard(const unsigned char* record, int32_t sender, const net::NetAddressBlock&, void* user) {
    auto* self = static_cast<Member*>(user);
    if (record[0] != net::kRecordObjectChanges || record[1] != 4 * 6) return;
    Stamp s{int32_t(LoadLE32(record + 2)), LoadLE32(record + 6), {}};
    for (int i = 0; i < 4; ++i) s.seen[i] = LoadLE32(record + 10 + 4 * i);
    if (s.from != sender) ++self->wrongOrigin;
    self->got.push_back(s);
    ++self->delivered[size_t(sender)];
  }
  void SendNext() {
    unsigned char record[2 + 24] = {net::kRecordObjectChanges, 24};
    StoreLE32(record + 2, uint32_t(id));
    StoreLE32(record + 6, sent++);
    for (int i = 0; i < 4; ++i) StoreLE32(record + 10 + 4 * i, delivered[size_t(i)]);
    ASSERT_TRUE(group->Channel().Send(record));
  }

  int32_t id;
  CommandLine line;
  NetContext context;
  net::PeerGroup* group;
  uint32_t sent = 0;
  uint32_t delivered[4] = {};
  int wrongOrigin = 0;
  std::vector<Stamp> got;
};

TEST(GroupChannelRelay, ThreeMembersDeliverEachOthersBurstsOnceInCausalOrder) {
  tools::NetRelay relay;
  ASSERT_TRUE(relay.Open(3, 20261216));
  relay.SetImpairment(test::LossyLinks());
  const uint16_t lan = test::FreeUdpPort();
  std::vector<std::unique_ptr<Member>> m;
  for (int i = 0; i < 3; ++i) {
    m.push_back(std::make_unique<Member>(i + 1, relay.FrontPort(i), lan));
    ASSERT_TRUE(m.back()->group->Bound());
    relay.SetPeer(i, {p::HostToNet32(0x7f000001u), p::HostToNet16(m.back()->group->BoundGamePort())});
  }
  relay.Start();
  test::ConnectAll({{m[0]->group, &m[0]->context, 1}, {m[1]->group, &m[1]->context, 2},
                    {m[2]->group, &m[2]->context, 3}});
  for (auto& a : m) {
    for (int i = 1; i <= 3; ++i) a->group->Members().Add(i == a->id, i == 1, i);
    a->group->Channel().EndCatchUp();
  }

  constexpr uint32_t kRecords = 500;
  auto finished = [&] {
    for (auto& a : m)
      if (a->got.size() < 2 * kRecords) return false;
    return true;
  };
  const auto end = Clock::now() + std::chrono::seconds(40);
  int tick = 0;
  while (!finished() && Clock::now() < end) {
    // Bursts: every member sends 25 records every tenth tick.
    if (tick++ % 10 == 0)
      for (auto& a : m)
        for (int i = 0; i < 25 && a->sent < kRecords; ++i) a->SendNext();
    for (auto& a : m) a->group->Update(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  relay.Stop();
  for (auto& a : m) {
    SCOPED_TRACE(a->id);
    ASSERT_EQ(a->got.size(), 2 * kRecords);
    EXPECT_EQ(a->wrongOrigin, 0);
    uint32_t next[4] = {};
    uint32_t delivered[4] = {};
    for (const Stamp& s : a->got) {
      ASSERT_NE(s.from, a->id);
      // Each member's records once and in the order sent ...
      ASSERT_EQ(s.number, next[size_t(s.from)]++);
      // ... and after everything its sender had delivered before it, as
      // far as it was not this member's own.
      for (int32_t k = 1; k <= 3; ++k)
        if (k != a->id && k != s.from) {
          ASSERT_GE(delivered[size_t(k)], s.seen[size_t(k)]) << s.from << "/" << s.number;
        }
      ++delivered[size_t(s.from)];
    }
  }
  std::printf("[ channel  ] relay dropped %llu, duplicated %llu of %llu datagrams\n",
              (unsigned long long)relay.Counts().dropped, (unsigned long long)relay.Counts().duplicated,
              (unsigned long long)relay.Counts().received);
}

}  // namespace
}  // namespace vv

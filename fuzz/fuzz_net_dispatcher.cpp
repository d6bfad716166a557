// Whatever the peers of a network race send into this machine's race-event
// turns. The input is a run of entries: a selector byte, a length byte and
// that many bytes of payload. The record's type is 116 + (selector mod 16);
// selector bits 4 and 5 pick its sender (machine 2, machine 3, a machine
// without a stream, or machine 2 with machine 3 named as its relay first);
// bit 6 breaks the sender's connection before the record arrives; bit 7
// lets the race clock run on by the payload's first byte x 10 ms. Now and
// then this machine posts a race event of its own. After every entry the
// dispatcher's fixed bounds are checked and its delivered messages read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzTarget.h"
#include "core/BinnedHeap.h"
#include "core/MessageIds.h"
#include "net/peer/PeerMessageDispatcher.h"

namespace {

namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

struct Link : n::DispatcherLink {
  void SendTo(int32_t, const unsigned char* record) override { sent += size_t(record[1]) + 2; }
  bool IsConnected(int32_t peerId) override { return peerId == 1 || (peerId >= 0 && peerId < 4 && connected[peerId]); }
  void Drop(int32_t peerId) override {
    if (peerId >= 0 && peerId < 4) connected[peerId] = false;
  }
  void LeaveGroup(const char*) override { left = true; }
  int32_t OwnPeerId() override { return 1; }
  bool connected[4] = {true, true, true, true};
  bool left = false;
  size_t sent = 0;
};

void Check(n::PeerMessageDispatcher& d) {
  for (int i = 0; i < d.StreamCount(); ++i) {
    const n::PeerStream& s = *d.StreamAt(i);
    if (s.history.SlotsInUse() < 1 || s.history.SlotsInUse() > n::TurnHistory::kMostInUse) std::abort();
    for (uint32_t turn = s.history.OldestTurn(); turn <= s.history.TicksRecorded(); ++turn)
      if (s.history.Turn(turn).size() > n::TurnHistory::kSlotCapacity) std::abort();
    if (s.subscriberCount < 0 || s.subscriberCount > n::PeerStream::kMostSubscribers) std::abort();
  }
  vv::Message m;
  while (d.NextMessage(m)) {
    const bool raceEvent = m.id >= 6000 && m.id <= 6999 && !n::PeerMessageDispatcher::StaysLocal(m.id);
    if (!raceEvent && m.id != vv::EVENT_NETWORK_PEER_DEPARTED) std::abort();
  }
}

void Begin(n::PeerMessageDispatcher& d) {
  for (int32_t id = 1; id <= 3; ++id) d.AddPeer(id);
  d.Start();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    // Two turns of machine 2 with an event, a subscription from machine 3
    // and a relayed turn of machine 3 through machine 2.
    Bytes a = {0x0E, 11, 7, 0x20, 3, 0, 0, 0x75, 0x17, 1, 0, 0, 0, 0x00, 14, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0x80, 60, 0x00, 14, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x17, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    Bytes b = {0x39, 4, 3, 0, 0, 0, 0x3E, 11, 1, 0, 1, 0, 0, 0x71, 0x17, 0, 0, 0, 0, 0x30, 14, 0, 0, 0, 0, 0, 0, 0,
               0, 0, 0, 0, 0, 0xFF, 0x0F, 0x3A, 0, 0xD0, 200};
    Bytes c = {0x4D, 8, 3, 0, 0, 0, 0xF4, 1, 0, 0, 0x01, 0, 0x80, 255, 0x80, 255, 0x02, 0};
    return std::vector<Bytes>{a, b, c};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::BinnedHeap* heap = [] {
    auto* h = new vv::BinnedHeap(true, false);
    h->Init(1 << 18);
    return h;
  }();
  Link link;
  {
    n::PeerMessageDispatcher d(link, *heap);
    Begin(d);
    int32_t now = 0;
    size_t at = 0;
    uint32_t own = 0;
    while (at + 2 <= size) {
      const uint8_t selector = data[at];
      const size_t length = data[at + 1];
      at += 2;
      if (length > size - at) break;
      auto record = std::make_unique<unsigned char[]>(length + 2);
      record[0] = uint8_t(116 + (selector & 15));
      record[1] = uint8_t(length);
      std::memcpy(record.get() + 2, data + at, length);
      at += length;

      const int choice = (selector >> 4) & 3;
      const int32_t senders[] = {2, 3, 9, 2};
      const int32_t sender = senders[choice];
      if (choice == 3) {
        // Machine 2 announces that machine 3's turns follow, from turn 0.
        const unsigned char begins[10] = {125, 8, 3, 0, 0, 0, 0, 0, 0, 0};
        d.OnRecord(begins, 2);
      }
      if ((selector & 0x40) && sender < 4) link.connected[sender] = false;
      d.OnRecord(record.get(), sender);
      if (choice == 3) {
        const unsigned char ends[2] = {126, 0};
        d.OnRecord(ends, 2);
      }
      if ((own++ & 3) == 0) {
        vv::Message m;
        m.id = 6005 + int32_t(own % 50);
        m.argument = int32_t(own);
        m.player = now;
        d.Handle(m);
      }
      if (selector & 0x80) now += 10 * (length > 0 ? record[2] : 1);
      d.Update(now);
      Check(d);
      if (!d.Enabled()) {
        link = Link();
        now = 0;
        Begin(d);
      }
    }
  }
  return 0;
}

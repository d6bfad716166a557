// Whatever the other members put on the group channel, and whatever
// arrives on the LAN broadcast port. The input is a run of entries: a
// selector byte, a length byte and that many bytes. Selector bit 7 makes
// the bytes a broadcast record (type 24 or 25 by bit 0) for the peer
// group; otherwise the bytes are a channel record of type 35 + (selector
// mod 9) from member 2, member 3 or a machine that is no member, and bits 5
// and 6 drop the connections of members 2 and 3 before the channel's update.
// The channel (member 1 of three) is drained after each entry and sends a
// record of its own now and then. Each record sits in a buffer of exactly
// its size, so a read past it is caught, and the channel's fixed limits are
// checked after every entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzNetContext.h"
#include "FuzzTarget.h"
#include "net/NetContext.h"
#include "net/peer/MessageChannel.h"
#include "net/peer/PeerGroup.h"

namespace {

namespace p = vv::platform;
namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

struct Link : n::ChannelLink {
  void SendTo(int32_t, const unsigned char* record) override { sent += size_t(record[1]) + 2; }
  bool IsConnected(int32_t peerId) override { return peerId == 1 || connected[peerId & 3]; }
  void Drop(int32_t peerId) override { connected[peerId & 3] = false; }
  void LeaveGroup(const char*) override { left = true; }
  bool connected[4] = {true, true, true, true};
  bool left = false;
  size_t sent = 0;
};

// One peer group for the whole run, on ports the system picks.
n::PeerGroup& Group() {
  static vv::NetContext* context = vv::fuzz::NewLoopbackContext();
  static n::PeerGroup* group = [] {
    n::PeerGroup* g = n::PeerGroup::Acquire(*context);
    g->SetOwnId(1);
    g->SetHost(true);
    g->SetAnswerSearches(true);
    return g;
  }();
  return *group;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    // A two-part block from member 2, its acknowledgement from member 3, a
    // dependency and a search.
    Bytes a = {0x00, 8, 0, 2, 46, 4, 1, 2, 3, 4, 0x00, 6, 0, 1, 46, 2, 5, 6, 0x02, 5, 0, 2, 0, 0, 0,
               0x43, 5, 0, 2, 0, 0, 0, 0x06, 17, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    Bytes b = {0x80, 12, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x81, 14, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 'h', 'i'};
    Bytes c = {0x24, 8, 0, 2, 40, 1, 3, 46, 1, 9, 0x03, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    return std::vector<Bytes>{a, b, c};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  n::PeerGroup& group = Group();
  n::MemberList members;
  Link link;
  n::MessageChannel channel(members, link);
  members.Add(true, true, 1);
  members.Add(false, false, 2);
  members.Add(false, false, 3);
  channel.EndCatchUp();

  size_t at = 0;
  uint32_t own = 0;
  while (at + 2 <= size && !link.left) {
    const uint8_t selector = data[at];
    const size_t length = data[at + 1];
    at += 2;
    if (length > size - at) break;
    auto record = std::make_unique<unsigned char[]>(length + 2);
    record[1] = uint8_t(length);
    std::memcpy(record.get() + 2, data + at, length);
    at += length;
    if (selector & 0x80) {
      record[0] = (selector & 1) ? 25 : 24;
      group.HandleLanRecord(record.get(), {p::HostToNet32(0x7f000001u), p::HostToNet16(9)});
      continue;
    }
    record[0] = uint8_t(35 + (selector & 0x1F) % 9);
    const int32_t senders[] = {2, 3, 7};
    channel.Receive(record.get(), senders[(selector >> 3) % 3]);
    if (selector & 0x20) link.connected[2] = false;
    if (selector & 0x40) link.connected[3] = false;
    int32_t origin = 0;
    while (const unsigned char* r = channel.NextDelivered(&origin)) {
      if (origin != 2 && origin != 3) std::abort();
      volatile unsigned char touch = r[size_t(r[1]) + 1];
      (void)touch;
    }
    if ((own++ & 3) == 0) {
      const unsigned char mine[4] = {46, 2, uint8_t(own), 0};
      channel.Send(mine, (own & 8) ? 2 : -1);
    }
    channel.Update();
    if (channel.DeliverableCount() > n::MessageChannel::kCapacity) std::abort();
    for (int i = 0; i < members.Count(); ++i)
      if (channel.HeldBlocks(*members.At(i)) > n::BlockRing::kSlots - 1) std::abort();
  }
  return 0;
}

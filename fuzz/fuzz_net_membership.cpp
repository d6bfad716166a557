// Whatever the host, a member or a stranger sends of the membership
// records, into a host and into a joiner in any join state. The input's
// first byte picks the joiner's state (mod 7); then come entries of a
// selector byte, a length byte and that many bytes. The selector's low
// four bits pick the record type among 7, 8, 9, 10, 19, 47 to 51 and 59;
// bits 4 and 5 the sender (the host, member 2, a stranger, no connection);
// bit 6 the receiving machine (host or joiner); bit 7 runs a tick after it.
// Every address a record names is put on 127.0.0.0/8 first, so that no
// datagram leaves the machine. Each record sits in a buffer of exactly its
// size, and the queue and member list are checked against their bounds
// after every entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzNetContext.h"
#include "FuzzTarget.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/Membership.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/NetRecordCatalogue.h"

namespace {

namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

constexpr uint8_t kTypes[] = {7, 8, 9, 10, 19, 47, 48, 49, 50, 51, 59};

// A machine's context and peer group live for the whole run (making them
// is slow); the group is reset before every input.
struct Machine {
  explicit Machine(int i) : context(vv::fuzz::KeptLoopbackContext(i)), group(&vv::fuzz::KeptPeerGroup(i)) {}
  void Admit() { group->JoinJudges().push_back({&Machine::Accept, nullptr}); }
  static void Accept(const unsigned char*, bool* accept, void*) { *accept = true; }

  vv::NetContext& context;
  n::PeerGroup* group = nullptr;
};

// The address entries of a block at `at` moved onto the loopback network.
void Loopback(unsigned char* record, size_t size, size_t at) {
  for (size_t k = 0; k < n::NetAddressBlock::kEntries; ++k)
    if (at + 4 + 6 * k < size) record[at + 4 + 6 * k] = 127;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    // A join request on the host, then its member's acknowledgement; an own
    // id, a member entry and the admission on a joiner in state 1.
    // The request carries a joiner's public key, each member entry and the
    // added peer one of their own.
    static const unsigned char seed[n::kSealKeySize] = {'J'};
    const n::SealKeyPair keys = n::SealKeyPair::FromSeed(seed);
    auto key = [&](Bytes& record) { record.insert(record.end(), keys.publicKey, keys.publicKey + n::kSealKeySize); };
    Bytes a = {0, 0x40 | 0x30, 117};
    a.resize(a.size() + 85, 0);
    key(a);
    a.push_back(0x98);
    a.push_back(0);
    Bytes b = {1, 0x01, 40, 3, 0, 0, 0, 1, 0, 0, 0};
    key(b);
    b.insert(b.end(), {0x04, 65});
    const size_t entry = b.size();
    b.resize(b.size() + 33, 0);
    b[entry] = 1;
    key(b);
    b.insert(b.end(), {0x82, 0, 0x05, 112});
    b.resize(b.size() + 80, 0);
    key(b);
    return std::vector<Bytes>{a, b};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Machine host(0), joiner(1);
  vv::fuzz::ResetKeptPeerGroups();
  host.Admit();
  joiner.Admit();
  host.group->SetOwnId(1);
  host.group->SetHost(true);
  host.group->Members().Add(true, true, 1);
  host.group->Members().Add(false, false, 2);

  // A joiner asking a host that never answers, put in the state the input
  // names with what it would know by then.
  const int32_t state = data[0] % 7;
  n::NetAddressBlock silent;
  const n::NetEndpoint at = {{127, 0, 0, 1}, 9};
  silent.Set(0x5151, &at, 1);
  unsigned char request[n::PeerGroup::kJoinRequestSize] = {7, n::PeerGroup::kJoinRequestSize - 2};
  joiner.group->Join(silent, 1, 60000, request);
  if (state >= n::PeerGroup::kOwnIdAssigned) {
    joiner.group->SetOwnId(3);
    joiner.group->Protocol().Queue().Push(n::MembershipOp::kOwnIdAssigned, 3);
  }
  if (state >= n::PeerGroup::kMemberListReceived) {
    joiner.group->Members().Add(false, true, 0);
    joiner.group->Members().Add(false, false, 2);
    joiner.group->Members().Add(true, false, 3);
  }
  joiner.group->SetState(state);

  size_t pos = 1;
  while (pos + 2 <= size) {
    const uint8_t selector = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    const size_t bytes = length + 2;
    auto record = std::make_unique<unsigned char[]>(bytes);
    record[0] = kTypes[(selector & 0x0F) % sizeof kTypes];
    record[1] = uint8_t(length);
    std::memcpy(record.get() + 2, data + pos, length);
    pos += length;
    if (record[0] == n::kRecordJoinRequest) Loopback(record.get(), bytes, 2);
    if (record[0] == n::kRecordMemberEntry || record[0] == n::kRecordAddPeer) Loopback(record.get(), bytes, 6);

    Machine& target = (selector & 0x40) ? joiner : host;
    const int32_t senders[] = {target.group->HostId(), 2, 9, -1};
    const int32_t sender = senders[(selector >> 4) & 3];
    n::NetAddressBlock from;
    from.Set(0x7070 + uint32_t(selector), &at, 1);
    {
      vv::ReplicationScope::Use use(target.context.replication);
      target.group->Protocol().Dispatch(record.get(), sender, from);
    }
    if (selector & 0x80) target.group->Update(20);

    for (Machine* m : {&host, &joiner}) {
      if (m->group->Protocol().Queue().Count() > n::MembershipQueue::kRoom) std::abort();
      if (m->group->Members().Count() > n::MembershipOp::kMaxIds + 1) std::abort();
      if (m->group->Channel().DeliverableCount() > n::MessageChannel::kCapacity) std::abort();
    }
  }
  return 0;
}

// What a joiner, a member or a stranger may send a session: join requests
// into the host's admission (the judge, then the committed addition that
// makes the players), record 7 into the host's membership, the host's
// answer (52) into a joiner waiting for it, and voice records (22) into
// the host. The input's first byte sets the host's public and private
// slots; then come entries of a selector byte, a length byte and that many
// bytes. The selector's low two bits pick the kind (request, 7, 52, 22);
// bits 4 and 5 the sender (the host, peer 2, a stranger, no connection);
// bit 7 runs a tick after it. Each record sits in a buffer of exactly its
// size; every address a request names is put on 127.0.0.0/8 first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzNetContext.h"
#include "FuzzTarget.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/Membership.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedSession.h"

namespace {

namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

void Loopback(unsigned char* record, size_t size) {
  for (size_t k = 0; k < n::NetAddressBlock::kEntries; ++k)
    if (2 + 4 + 6 * k < size) record[2 + 4 + 6 * k] = 127;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    // A request of one user, admitted and committed; a session answer and
    // a voice record to forward.
    Bytes a = {0x74, 0x00, 117};
    a.resize(a.size() + 117, 0);
    a[2 + 28 + 1] = 1;
    a[2 + 29 + 1] = 0x42;
    a.insert(a.end(), {0x83, 0});
    Bytes b = {0x33, 0x02, 11, 1, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    Bytes c = {0x20, 0x03, 13};
    c.resize(c.size() + 13, 0);
    c[3 + 8] = 0x0c;
    return std::vector<Bytes>{a, b, c};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vv::MessageQueue messages;
  vv::NetContext& hostContext = vv::fuzz::KeptLoopbackContext(0);
  vv::NetContext& joinerContext = vv::fuzz::KeptLoopbackContext(1);
  vv::fuzz::ResetKeptPeerGroups();
  auto host = std::make_unique<n::Session>(hostContext, &messages);
  auto joiner = std::make_unique<n::Session>(joinerContext, &messages);
  {
    vv::ReplicationScope::Use use(hostContext.replication);
    host->Host();
    host->Replicated()->MaxPublicSlots.Set(data[0] & 15u);
    host->Replicated()->MaxPrivateSlots.Set(data[0] >> 4);
    host->Group().Members().Add(false, false, 2);
  }
  {
    // A joiner waiting for a host that never answers.
    n::NetAddressBlock silent;
    const n::NetEndpoint at = {{127, 0, 0, 1}, 9};
    silent.Set(0x5151, &at, 1);
    joiner->Join(silent, 0, 60000);
  }

  size_t pos = 1;
  while (pos + 2 <= size) {
    const uint8_t selector = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    const int kind = selector & 3;
    const int32_t senders[] = {1, 2, 9, -1};
    const int32_t sender = senders[(selector >> 4) & 3];
    // A join request is always read as 119 bytes: what the input lacks is
    // zero.
    const size_t bytes = kind <= 1 ? std::max<size_t>(length + 2, n::PeerGroup::kJoinRequestSize) : length + 2;
    auto record = std::make_unique<unsigned char[]>(bytes);
    std::memset(record.get(), 0, bytes);
    const uint8_t types[] = {7, 7, n::Session::kRecordSessionAnswer, n::Session::kRecordVoice};
    record[0] = types[kind];
    record[1] = uint8_t(std::min<size_t>(bytes - 2, 255));
    std::memcpy(record.get() + 2, data + pos, length);
    pos += length;

    switch (kind) {
      case 0: {
        vv::ReplicationScope::Use use(hostContext.replication);
        bool accept = false;
        for (auto& judge : host->Group().JoinJudges()) judge.callback(record.get(), &accept, judge.user);
        if (accept)
          for (auto& added : host->Group().PeerAddedListeners()) added.callback(2 + (selector >> 4 & 3), added.user);
        break;
      }
      case 1: {
        Loopback(record.get(), bytes);
        n::NetAddressBlock from;
        const n::NetEndpoint at = {{127, 0, 0, 1}, 9};
        from.Set(0x7070 + uint32_t(selector), &at, 1);
        vv::ReplicationScope::Use use(hostContext.replication);
        host->Group().Protocol().Dispatch(record.get(), sender, from);
        break;
      }
      case 2: {
        vv::ReplicationScope::Use use(joinerContext.replication);
        joiner->OnMessage(record.get(), sender);
        break;
      }
      default: {
        vv::ReplicationScope::Use use(hostContext.replication);
        host->OnMessage(record.get(), sender);
        break;
      }
    }
    if (selector & 0x80) {
      host->Update(20);
      joiner->Update(20);
    }
    if (host->GetNumPlayers() > n::Session::kMaxPlayers) std::abort();
  }
  joiner.reset();
  host.reset();
  messages.Shutdown();
  return 0;
}

// What the LAN lobby hears: answers to a LAN search (record 25, the search
// header and then any summary bytes) into the LAN session list, and race
// starts (record 53) from any peer into a host and into a member. Entries
// of a selector byte, a length byte and that many bytes: the selector's low
// bit picks the kind, bits 4 and 5 the sender of a race start (the host,
// peer 2, a stranger, no connection), bit 6 ends the search and bit 7 runs
// a tick. Each record sits in a buffer of exactly its size.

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
#include "net/peer/LanSession.h"
#include "net/peer/LanSessionList.h"
#include "net/peer/PeerGroup.h"
#include "platform/Sockets.h"

namespace {

namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

constexpr size_t kSearchHeader = 12;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    Bytes answer = {0xc0, 20};
    answer.resize(answer.size() + 20, 0);
    Bytes start = {0x81, 18, 0x2c, 0x01, 0xea, 0x07, 12, 0, 3, 0, 16, 0, 7, 0, 30, 0, 15, 0, 250, 0};
    return std::vector<Bytes>{answer, start};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::MessageQueue messages;
  vv::NetContext& listContext = vv::fuzz::KeptLoopbackContext(0);
  vv::NetContext& sessionContext = vv::fuzz::KeptLoopbackContext(1);
  vv::fuzz::ResetKeptPeerGroups();
  auto list = std::make_unique<n::LanSessionList>(listContext, false, &messages);
  auto session = std::make_unique<n::LanSession>(sessionContext, &messages);
  {
    vv::ReplicationScope::Use use(sessionContext.replication);
    session->Host();
    session->AddRace();
  }
  n::PeerGroup& group = *n::PeerGroup::Of(listContext);
  // A member of a session whose host is peer 1, beside the list.
  auto member = std::make_unique<n::LanSession>(listContext, &messages);
  group.SetHostId(1);

  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint8_t selector = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    if ((selector & 1) == 0) {
      // The peer group hands over answers whose header is whole.
      const size_t bytes = 2 + kSearchHeader + length;
      auto record = std::make_unique<unsigned char[]>(bytes);
      std::memset(record.get(), 0, bytes);
      record[0] = 25;
      record[1] = uint8_t(std::min<size_t>(bytes - 2, 255));
      std::memcpy(record.get() + 2 + kSearchHeader, data + pos, length);
      const vv::platform::Ipv4Endpoint from{};
      vv::ReplicationScope::Use use(listContext.replication);
      for (auto& listener : group.SearchResultListeners())
        listener.callback(bytes, record.get() + 2 + kSearchHeader, from, listener.user);
      if (list->GetNumSessions() > int32_t(n::LanSessionList::kMaxEntries)) std::abort();
    } else {
      auto record = std::make_unique<unsigned char[]>(length + 2);
      record[0] = n::Session::kRecordRaceStart;
      record[1] = uint8_t(length);
      std::memcpy(record.get() + 2, data + pos, length);
      const int32_t senders[] = {1, 2, 9, -1};
      const int32_t sender = senders[(selector >> 4) & 3];
      {
        vv::ReplicationScope::Use use(sessionContext.replication);
        session->OnMessage(record.get(), sender);
      }
      vv::ReplicationScope::Use use(listContext.replication);
      member->OnMessage(record.get(), sender);
    }
    pos += length;
    if (selector & 0x40) {
      vv::ReplicationScope::Use use(listContext.replication);
      for (auto& done : group.SearchDoneListeners()) done.callback(0, done.user);
    }
    if (selector & 0x80) {
      vv::ReplicationScope::Use use(sessionContext.replication);
      session->Update(20);
    }
  }
  {
    vv::ReplicationScope::Use use(listContext.replication);
    for (int32_t i = 0; i < list->GetNumSessions(); ++i) {
      list->SetSessionNum(i);
      list->GetTrackNum();
      list->GetSessionName();
    }
  }
  member.reset();
  session.reset();
  list.reset();
  messages.Shutdown();
  return 0;
}

// Voice state records (22) as peers send them, through a hosting session's
// record routing into the voice manager: the host's local player, and a
// remote player of peer 2, each with a voice player attached. Entries of
// the input are a sender byte (its low two bits pick the host, peer 2, a
// stranger or no connection) and a record [type][length][payload] that
// lies whole inside the input, as the transport's record reader
// guarantees; the type is forced to 22. Only the remote player's flags may
// change; the local player's never do.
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
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoicePlayer.h"

namespace {

class Manager : public vv::VoiceManager {};

using Bytes = std::vector<uint8_t>;

Bytes Entry(uint8_t sender, uint64_t userId, uint8_t flags) {
  Bytes r{sender, 22, 13};
  r.resize(3 + 13);
  std::memcpy(&r[3], &userId, 8);
  r[11] = flags;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    Bytes both = Entry(1, 0x0202, 3);
    const Bytes local = Entry(0, 0x0101, 0x0F);
    both.insert(both.end(), local.begin(), local.end());
    return std::vector<Bytes>{Entry(1, 0x0202, 1), Entry(0, 0x0202, 2), both};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::MessageQueue messages;
  vv::NetContext& context = vv::fuzz::KeptLoopbackContext(0);
  vv::net::PeerGroup::Reset({&vv::fuzz::KeptPeerGroup(0)});
  Manager manager;
  auto host = std::make_unique<vv::net::Session>(context, &messages);
  vv::net::SessionServices services = host->Services();
  services.voice = &manager;
  host->SetServices(services);
  vv::SessionPlayer* remote = nullptr;
  {
    vv::ReplicationScope::Use use(context.replication);
    host->Host();
    host->Group().Members().Add(false, false, 2);
    remote = vv::SessionPlayer::Create(context);
    remote->UId.Set({2, 2, 0, 0, 0, 0, 0, 0});
    remote->PeerId.Set(2);
    remote->VoiceInfo.Set(new vv::ReplicatedVoiceInfo);
    host->Replicated()->Players.PushBack(remote);
    remote->AttachVoicePlayer();
  }
  vv::VoicePlayer* local = manager.GetPlayerByPort(0);
  if (local) {
    local->userId = 0x0101;
    local->SetHeadsetConnected(false);
    local->SetVoiceThroughSpeakers(false);
  }
  for (size_t pos = 0; pos + 3 <= size;) {
    const int32_t senders[] = {1, 2, 9, -1};
    const int32_t sender = senders[data[pos] & 3];
    const size_t length = size_t(data[pos + 2]) + 2;
    if (pos + 1 + length > size) break;
    std::vector<unsigned char> record(data + pos + 1, data + pos + 1 + length);
    record[0] = vv::net::Session::kRecordVoice;
    pos += 1 + length;
    vv::ReplicationScope::Use use(context.replication);
    host->OnMessage(record.data(), sender);
  }
  if (local && (local->HeadsetConnected() || local->GetVoiceThroughSpeakers())) std::abort();
  {
    vv::ReplicationScope::Use use(context.replication);
    remote->DetachVoicePlayer();
    host.reset();
  }
  messages.Shutdown();
  return 0;
}

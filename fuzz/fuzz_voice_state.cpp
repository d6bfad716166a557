// Voice state records (22) as the session hands them to the voice manager:
// a run of records [type][length][payload], each whole inside the input as
// the transport's record reader guarantees. Only a record of exactly its
// size that names a remote player may change that player's flags; the
// local player never changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "online/voice/VoiceManager.h"
#include "online/voice/VoicePlayer.h"

namespace {

class Manager : public vv::VoiceManager {};

std::vector<uint8_t> VoiceRecord(uint64_t userId, uint8_t flags) {
  std::vector<uint8_t> r{22, 13};
  r.resize(15);
  std::memcpy(&r[2], &userId, 8);
  r[10] = flags;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    std::vector<std::vector<uint8_t>> seeds = {VoiceRecord(2, 3), VoiceRecord(1, 1)};
    std::vector<uint8_t> two = VoiceRecord(3, 2);
    const std::vector<uint8_t> next = VoiceRecord(2, 0x0D);
    two.insert(two.end(), next.begin(), next.end());
    seeds.push_back(two);
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Manager manager;
  vv::VoicePlayer local(1, 0, true), remote(2, -1, false), other(3, -1, false);
  remote.peerId = other.peerId = 2;
  manager.AddLocalPlayer(&local);
  manager.AddRemotePlayer(&remote);
  manager.AddRemotePlayer(&other);
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = size_t(data[at + 1]) + 2;
    if (at + length > size) break;
    manager.OnVoiceRecord(data + at, 2);
    manager.OnVoiceStateMessage(data + at, length);
    at += length;
  }
  if (local.HeadsetConnected() || local.GetVoiceThroughSpeakers()) std::abort();
  return 0;
}

// Race records from any peer into a network race's data exchange with
// three participants: this machine drives participant 1, peers 3 and 4
// drive participants 2 and 3 (remote controllers, whose queues take the
// car states). The race-begin record (57) is the race's own and must be
// passed over here. Each step takes a sender byte, a type byte
// (an index into the race's record types; the high bit toggles single
// focus on participant 2 first, the next bit runs a frame), a length byte
// and that many payload bytes, as long as the input has them. Every record
// sits in an allocation of exactly its own size, so a read past it is
// caught; the stunt buffer never holds more than its capacity and a remote
// controller's queue never more than its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "RaceDataFakes.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "net/race/NetworkRaceData.h"
#include "net/race/RemotePlayerController.h"
#include "net/race/RemotePlayerLink.h"

namespace {

class ControllerLink : public vv::RemotePlayerLink {
 public:
  PeerState Lookup(int32_t) const override { return PeerState::kLive; }
  int32_t StartGridSlots() const override { return 0; }
  bool StartGridSlot(int32_t, vv::Vector3&, vv::Matrix4&) const override { return false; }
  vv::PhysicsWorld* World() const override { return nullptr; }
};

constexpr uint8_t kTypes[] = {57, 103, 104, 107, 108, 109, 110, 111, 112, 113, 114};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Steps as this target reads them (sender, type index, length, payload),
  // each from the machine that may send it: peer 3 drives participant 2,
  // peer 4 participant 3. Stunt chunks for participant 2 watched alone,
  // with frames run between them; then lights, a rag-doll removed, a wheel
  // off and the turn over.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    using Bytes = std::vector<uint8_t>;
    const Bytes stunt = {3, 0x80 | 8, 5, 0x01, 9, 8, 7, 6, 3, 0x40 | 8, 3, 0x81, 1, 2,
                         3, 6, 3, 1, 0xaa, 0xbb, 3, 0x40 | 7, 3, 1, 0xaa, 0xbb};
    Bytes others = {4, 2, 20, 2, 0, 0, 0, 0};
    for (uint8_t i = 1; i <= 15; ++i) others.push_back(i);
    others.insert(others.end(), {4, 4, 1, 2, 3, 0x40 | 5, 2, 1, 3, 3, 10, 0});
    return std::vector<Bytes>{stunt, others};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv;
  Player::race.rulesKind = GR_STUNT;
  ControllerLink controllerLink;
  Player local(1);
  RemotePlayerController second(2, controllerLink), third(3, controllerLink);
  local.networkId = 11;
  second.networkId = 12;
  third.networkId = 13;
  FakeLink link;
  link.replicated = {{11, 2}, {12, 3}, {13, 4}};
  FakeRecordings recordings;
  LocalRaceSession race;
  race.AddParticipant(local);
  race.AddViewParticipant(local);
  race.AddParticipant(second);
  race.AddParticipant(third);
  NetworkRaceData exchange(race, link, recordings);

  int32_t raceTime = 0;
  size_t at = 0;
  while (size - at >= 3) {
    const int32_t sender = data[at];
    const uint8_t selector = data[at + 1];
    const size_t length = data[at + 2];
    at += 3;
    if (selector & 0x80) {
      race.singleFocus = !race.singleFocus;
      race.focusPlayer = race.singleFocus ? 2 : 0;
    }
    if (selector & 0x40) {
      raceTime += 10;
      second.Update(raceTime, 10);
      second.UpdateAfterStep();
    }
    if (length > size - at) break;
    std::vector<uint8_t> record(2 + length);
    record[0] = kTypes[(selector & 0x3f) % sizeof kTypes];
    record[1] = uint8_t(length);
    std::copy(data + at, data + at + length, record.begin() + 2);
    at += length;
    // The record's own allocation: the exchange may read it and no further.
    exchange.OnPeerMessage(record.data(), sender);
    if (exchange.StuntBuffer().Size() > StuntFrameAssembler::kCapacity) std::abort();
    if (second.QueuedCount() > RemotePlayerController::kQueueRoom) std::abort();
  }
  Player::race.rulesKind = 0;
  return 0;
}

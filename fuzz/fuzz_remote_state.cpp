// Car-state records from a peer into a remote participant, between frames:
// each step takes one byte (a frame of that many ms when odd, else a
// record) and, for a record, the next whole record of bytes. Whatever the
// stamps, the queue stays within its room and a correction ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzTarget.h"
#include "core/LittleEndian.h"
#include "net/race/RemotePlayerController.h"
#include "net/race/RemotePlayerLink.h"

namespace {

class Link : public vv::RemotePlayerLink {
 public:
  PeerState state = PeerState::kLive;
  PeerState Lookup(int32_t) const override { return state; }
  int32_t StartGridSlots() const override { return 0; }
  bool StartGridSlot(int32_t, vv::Vector3&, vv::Matrix4&) const override { return false; }
  vv::PhysicsWorld* World() const override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Records stamped 20 ms apart between frames of 21 ms (the byte 43),
  // one of them late; then the peer's connection is lost (the byte 255).
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    using vv::RemotePlayerController;
    std::vector<uint8_t> seed;
    for (int32_t time : {20, 40, 30, 60, 80}) {
      RemotePlayerController::Record r{};
      r[0] = vv::PlayerNetworkRecord::kMessageType;
      r[1] = vv::PlayerNetworkRecord::kRestLength;
      vv::StoreLE32(r.data() + RemotePlayerController::kTimeAt, uint32_t(time));
      r[RemotePlayerController::kSteeringRateAt] = 128;
      seed.push_back(0);
      seed.insert(seed.end(), r.begin(), r.end());
      seed.push_back(43);
    }
    seed.push_back(255);
    return std::vector<std::vector<uint8_t>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vv::RemotePlayerController;
  Link link;
  RemotePlayerController controller(2, link);
  int32_t raceTime = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t op = data[at++];
    if (op & 1) {
      const int32_t frame = op >> 1;
      raceTime += frame;
      if (op == 0xff) link.state = Link::PeerState::kConnectionLost;
      controller.Update(raceTime, frame);
      controller.UpdateAfterStep();
    } else {
      if (size - at < RemotePlayerController::Record{}.size()) break;
      controller.ReceiveState(data + at);
      at += RemotePlayerController::Record{}.size();
    }
    if (controller.QueuedCount() > RemotePlayerController::kQueueRoom) std::abort();
  }
  return 0;
}

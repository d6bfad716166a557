// Car-state records from a peer into a remote participant, between frames:
// each step takes one byte (a frame of that many ms when odd, else a
// record) and, for a record, the next whole record of bytes. Whatever the
// stamps, the queue stays within its room and a correction ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

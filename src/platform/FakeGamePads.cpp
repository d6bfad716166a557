/*
 * Makes in-memory gamepads for the caller to own and keeps a list of plain pointers to those still
 * alive. Start-button presses go through that list into a pad's raw state, where the next poll
 * finds them.
 */
#include "platform/FakeGamePads.h"

#include <algorithm>
#include <string>

#include "platform/FakeGameDevice.h"

namespace vv::platform {

namespace {

// The pads made here that still live, in the order made.
std::vector<FakeGameDevice*>& LivePads() {
  static std::vector<FakeGameDevice*> pads;
  return pads;
}

std::vector<DefaultAssignment> PadAssignments() {
  // The driving genre's actions: 0 steer, 2 accelerate, 3 brake, 5 nitro,
  // 6 change view, 11 pause.
  return {{0, true, 0, 0}, {2, true, 5, -10000}, {3, true, 4, -10000}, {5, false, 1, 0}, {6, false, 3, 0},
          {11, false, kFakePadStartButton, 0}};
}

}  // namespace

std::vector<std::unique_ptr<GameDevice>> OpenFakePads(int count, int limit) {
  std::vector<std::unique_ptr<GameDevice>> pads;
  static const char* const kNames[kMaxFakePads] = {"FAKE PAD 1", "FAKE PAD 2", "FAKE PAD 3", "FAKE PAD 4"};
  // The cap also keeps `i` inside `kNames`. A count of 6 with a limit of 2 makes two pads; zero or
  // less makes none.
  const int made = std::min({count, limit, kMaxFakePads});
  for (int i = 0; i < made; ++i) {
    auto pad = std::make_unique<FakeGameDevice>(DeviceKind::kGamepad, 0, kNames[i], uint8_t(0xF0 + i));
    pad->defaults = PadAssignments();
    // Without this the list would keep a dangling pointer. Erasing moves later pads down, so pad 2
    // becomes pad 1 once pad 0 is gone.
    pad->onDestroyed = [](FakeGameDevice* gone) {
      auto& live = LivePads();
      live.erase(std::remove(live.begin(), live.end(), gone), live.end());
    };
    LivePads().push_back(pad.get());
    pads.push_back(std::move(pad));
  }
  return pads;
}

bool SetFakePadStart(int pad, bool down) {
  auto& live = LivePads();
  if (pad < 0 || pad >= int(live.size())) return false;
  live[size_t(pad)]->raw.buttons[kFakePadStartButton] = down ? kButtonDown : 0;
  return true;
}

}  // namespace vv::platform

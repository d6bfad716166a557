#pragma once

// The race HUD's crash bonuses, shown one after another: the first on
// screen, the rest waiting. Each shows at least 200 ms while others wait;
// the last stays 1500 ms and fades over its last 375 ms, its icons popping
// in one after another. Entries hold phrase pointers of the phrase table,
// never copies. Also the lap message, the one message of the centre bar
// that ranks its kinds.

#include <cstdint>

namespace vv {

struct Message;
class RaceHud;

class HudMessageQueue {
 public:
  static constexpr int kCapacity = 16;
  static constexpr int32_t kShortestMs = 200, kLastMs = 1500, kFadeFromMs = 1125;

  struct Entry {
    const char16_t* text = nullptr;
    int32_t icons = 0;
    int32_t start = 0;
  };

  // A bonus message (6011-6015, 6017) at the HUD's last draw time; when
  // the queue was empty it comes on screen at once, timed from the
  // participant's race time. Nothing with bonuses switched off or a full
  // queue.
  static void AddGameEvent(RaceHud& hud, const Message& message);
  // The next message on screen from `time`.
  static void Pop(RaceHud& hud, int32_t time);
  // The message on screen at the virtual point (x, y) at race time t.
  static void Draw(RaceHud& hud, float x, float y, int32_t t);
  // The lap message of a kind (1 lap time, 2 fastest lap, 3 record lap):
  // a lower kind than the one shown is ignored.
  static void SetPriorityMessage(RaceHud& hud, int32_t kind, int32_t value, int32_t t);

  // The opacity of a sole message at its age (1 until 1125 ms).
  static float Fade(int count, int32_t age);
};

}  // namespace vv

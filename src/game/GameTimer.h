#pragma once

// The game object's timer: it measures its own wall-clock time, or, while it
// follows another timer (the network race's shared clock), passes on that
// timer's deltas. Its total carries on across each switch, so the game's
// time neither jumps nor steps back when a race starts or leaves the shared
// clock.

#include <cstdint>

#include "core/Timer.h"

namespace vv {

class GameTimer : public Timer {
 public:
  int32_t Update() override;
  void Reset() override;
  void SetTotal(int32_t ms) override { total_ = ms; }
  int32_t GetTotal() const override { return total_; }
  float GetDeltaSeconds() const override { return deltaSeconds_; }
  int32_t GetDeltaMs() const override { return deltaMs_; }

  // From the next update on the deltas come from `source` (null: this
  // timer's own clock again). The source is not owned and must outlive
  // the following.
  void Follow(Timer* source) { source_ = source; }
  Timer* Source() const { return source_; }

 private:
  Timer* source_ = nullptr;
  int32_t total_ = 0;
  int32_t deltaMs_ = 0;
  float deltaSeconds_ = 0.0f;
};

}  // namespace vv

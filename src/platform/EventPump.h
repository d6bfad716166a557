#pragma once

// The main thread's event queue of the window system, read one event at a
// time as the program's own Event. Every queued event comes out as one
// Event (kOther for those the program has no use for), so a caller that
// stops after one event leaves the rest queued.

#include "platform/Event.h"

namespace vv::platform {

class EventPump {
 public:
  // Takes the next queued event; false when the queue is empty.
  static bool Poll(Event* out);
  // Waits for the next event up to timeoutMs (no limit when negative);
  // false when none came in time or the queue failed.
  static bool Wait(Event* out, int timeoutMs);
};

}  // namespace vv::platform

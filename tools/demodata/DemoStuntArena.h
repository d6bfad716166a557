#pragma once

// The two demo stunt arenas: the derby arena's round floor with a launch
// ramp in front of the first start place, the events' targets laid out
// beyond it along the way the car faces (towards -x), and on the second
// arena the ten bowling pins. The targets are named points of the stage's
// dummy file "data/dummies.qed"; the pins are dynamic objects standing on
// their first local axis.

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "core/Vector3.h"

namespace vv::demo {

struct DemoStuntDummy {
  std::string name;
  Vector3 position;
  // The disk targets' centres carry their normal (Orientation.y).
  bool hasUp = false;
  Vector3 up{};
};

// The named points of the arena's events (none for a track that is not a
// stunt arena).
std::vector<DemoStuntDummy> DemoStuntDummies(const DemoTrack& track);
// The dummy file: a global table `Dummies`; false with the reason when the
// text does not run back into as many entries.
bool DemoStuntDummyText(const DemoTrack& track, std::string& text, std::string& error);

// Where the bowling pins stand (arena 2), head pin first.
std::vector<Vector3> DemoBowlingPinSpots();
// A pin's half extents along its own axes: its length on the first.
inline constexpr float kDemoPinHalfLength = 0.6f;
inline constexpr float kDemoPinHalfWidth = 0.15f;

}  // namespace vv::demo

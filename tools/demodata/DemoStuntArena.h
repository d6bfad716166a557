#pragma once

// The demo stunt arenas: the derby arena's round floor with a launch ramp
// in front of the first start place and the events' targets laid out
// beyond it along the way the car faces (towards -x). Every stunt kind has
// its own stage on one of the two arenas: the arena's target points (the
// stage's dummy file "data/dummies.qed"; the game reads the first stage's
// of each arena) and the kind's things: its props (dynamic objects named
// as the stunt rules find them: stones, dart fields, cards, puppets on
// sledges, pins, hoops, the goalkeeper doll, the breakdown's scoring pads)
// and its fixed pieces (the conveyor belts, the bat, goal posts, boards).

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "core/Matrix4.h"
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

// A prop of a stunt kind: its instance name, its object table in
// "data/global/dynamics/dynamic_objects.qed" and where it stands.
struct DemoStuntProp {
  std::string name;
  const char* script;
  Matrix4 placement;
};
std::vector<DemoStuntProp> DemoStuntProps(const DemoTrack& track);

// A fixed box of a stunt kind in the collision mesh: centre, unit axes
// (the box's x and z; y is up), half extents, the top's ground and the
// sides'.
struct DemoStuntBox {
  Vector3 centre, axisX, axisZ, half;
  uint8_t top, sides;
};
std::vector<DemoStuntBox> DemoStuntBoxes(const DemoTrack& track);
// The high-jump bar's two uprights, just outside the ends of its plane and
// half a metre above its top (none without the bar's dummies): solid, so
// the driver and the cameras meet them as they see them.
std::vector<DemoStuntBox> DemoHighJumpUprights(const std::vector<DemoStuntDummy>& dummies);

// A basketball hoop's ring: its radius (the baskets' edge points lie on
// it) and where its centre lies from the hoop prop's pivot, the middle of
// its board.
inline constexpr float kDemoHoopRim = 0.8f;
inline constexpr Vector3 kDemoHoopRimAt{0.85f, -0.4f, 0.0f};

// Where the bowling pins stand (arena 2), head pin first.
std::vector<Vector3> DemoBowlingPinSpots();
// A pin's half extents along its own axes: its length on the first.
inline constexpr float kDemoPinHalfLength = 0.6f;
inline constexpr float kDemoPinHalfWidth = 0.15f;

}  // namespace vv::demo

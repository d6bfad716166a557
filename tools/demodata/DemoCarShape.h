#pragma once

// A car body from a short shape description: the demo cars other than the
// first are each a "shape.lua" of numbers (lengths, heights, where the
// cabin starts and ends, the seat, how tough the parts are), and this turns
// one into the sources BuildDemoCar takes: body.model with the body, cabin,
// glass, lights and every part the crash code moves, panels.ini, body.ini
// and lights.ini. The shapes differ in their numbers, never in code.
//
// Coordinates are the car model's: x right, y up from the ground, z forward
// from the middle of the wheelbase, metres.

#include <cstdint>
#include <string>
#include <vector>

#include "DemoCar.h"

namespace vv::demo {

struct CarShape {
  float wheelbase = 0, frontOverhang = 0, rearOverhang = 0;
  float width = 0, track = 0, wheelRadius = 0, tireHalfWidth = 0;
  // Heights: the underside, the top of the doors, the roof, the bumper
  // ends of the hood and of the tail.
  float floor = 0, beltline = 0, roof = 0, noseHeight = 0, tailHeight = 0;
  // The foot of the windscreen and of the rear window, the roof's front
  // and rear edges, and how much narrower the roof is on each side.
  float cabinFront = 0, cabinRear = 0, roofFront = 0, roofRear = 0, tumblehome = 0;
  float seat[3] = {0, 0, 0};  // the driver's hips (the database's DriverLoc)
  bool bed = false;           // an open load bed behind the cabin
  bool rollBar = false;       // a hoop over the roof
  float toughness = 1;        // scales the force the parts take
  // The paint of skin1, skin2 and skinai1 to skinai4 (ARGB), and the
  // livery's stripe colour.
  std::vector<uint32_t> paints;
  uint32_t stripe = 0xFFF0F0F0;
};

// Reads and checks a shape description: a value missing, not finite or out
// of order (a roof under the beltline, a cabin longer than the car) is an
// error naming the key and the value.
bool ReadCarShape(const std::string& text, const std::string& file, CarShape& out, std::string& error);

// The sources of a car of this shape, with a pair of wipers at the foot of
// its windscreen that sweep over the glass however steep it stands.
DemoCarSources CarBodySources(const CarShape& shape);

}  // namespace vv::demo

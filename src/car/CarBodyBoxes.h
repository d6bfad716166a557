#pragma once

// A car's body.ini: the corners of its three collision boxes (the whole
// body, its bottom and its top) in the model's coordinates.

#include <string>

#include "core/Vector3.h"

namespace vv {

// How far from the model's origin a corner may lie, in metres: further is
// no car, and a box of such a size would reach across the track.
inline constexpr float kMaxBodyCorner = 20.0f;

// The six corners CollisionFullMin, CollisionFullMax, CollisionBottomMin,
// CollisionBottomMax, CollisionTopMin and CollisionTopMax (a key that is
// missing reads as the origin). False, with nothing stored, when the file is
// missing, fails while it runs or holds a coordinate that is no number or
// lies past kMaxBodyCorner (that one with a message naming the file and
// key): the caller then sizes the boxes from the body mesh. A file that
// passes a data script's budget is fatal.
bool ReadCarBodyBoxes(const std::string& path, Vector3 corners[6]);

}  // namespace vv

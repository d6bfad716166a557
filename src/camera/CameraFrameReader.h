#pragma once

// The parse steps of the camera table's frame arrays (AnimationFrames,
// PositionFrames, TargetFrames, ZoomFrames) and of its Area: each reads the
// keys of one array into plain values with raw reads only, so that a data
// file's metatables never run, and refuses what cannot give its keys:
// an array with fewer than n entries, an entry that is not a table or lacks
// its vector, a vector or number that is not finite, a type that the kind
// does not have. Nothing past an array is read. The components' readers
// build from what these give.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/CameraBuilder.h"
#include "core/Vector3.h"

struct lua_State;

namespace vv {

struct CameraFrameKeys {
  std::vector<Vector3> points;   // CarPosition, Position or Offset
  std::vector<float> values;     // Time or FOV (degrees)
  std::vector<float> distances;  // VirtualDistance
};

// A zoom key's FOV and VirtualDistance when the entry leaves them out.
inline constexpr float kDefaultZoomFov = 90.0f;
inline constexpr float kDefaultVirtualDistance = 10.0f;

// `frames` is the stack slot of the array (any value: a missing array has
// no entries).
bool ParseAnimationFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error);
bool ParsePositionFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error);
bool ParseTargetFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error);
bool ParseZoomFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error);
// TrackerData: nothing for type 1; for type 2 the Stiffness vector (required),
// MinGround (1) and ClampGround (0.3), in the order of SetCarTrackerParams.
bool ParseTrackerData(lua_State* L, int data, int type, CarTrackerParams& out, std::string& error);
bool ParseArea(lua_State* L, int area, std::vector<std::array<float, 2>>& out, std::string& error);

}  // namespace vv

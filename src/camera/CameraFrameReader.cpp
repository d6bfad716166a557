/*
 * Turns Lua tables into camera components in two stages. The Parse functions check a table and
 * copy it into plain vectors, stopping at the first error; the Read functions then pass those keys
 * to the CameraBuilder, type first and keys after. Since parsing ends before anything is built, a
 * bad entry leaves the camera's existing component in place. Target and zoom differ for an invalid
 * type: there the old component is removed and the read still fails.
 */
#include "camera/CameraFrameReader.h"

#include <algorithm>
#include <cmath>

#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "script/RawTableReader.h"

namespace vv {

namespace {

// One frame array being read: every failure names the array and the entry.
struct FrameArray {
  RawTableReader raw;
  int slot;
  const char* name;
  std::string& error;
  // Has to stay declared after raw, because its initialiser reads raw.L and members are
  // initialised in declaration order.
  int top = lua_gettop(raw.L);  // put back whichever way the read ends

  ~FrameArray() { lua_settop(raw.L, top); }

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  // Keys count from 0 and Lua entries from 1, so key 0 of PositionFrames is reported as
  // PositionFrames[1].
  std::string Entry(int32_t i) const { return std::string(name) + "[" + std::to_string(i + 1) + "]"; }

  // The array must give n entries.
  bool HasEntries(int32_t n) {
    if (n < 0) return Fail(std::string(name) + ": a negative key count");
    const size_t length = raw.Length(slot);
    // Surplus entries are accepted: 5 entries for 3 keys pass, and the last two are not read.
    if (length < size_t(n))
      return Fail(std::string(name) + " has " + std::to_string(length) + " entries for " + std::to_string(n) +
                  " keys");
    return true;
  }
  // Entry i (key i), which must be a table; its slot is pushed.
  bool EntryTable(int32_t i, int& entry) {
    // The pushed entry is left for the caller to drop; after a failure the destructor drops it.
    entry = raw.Index(slot, i + 1);
    if (!raw.IsTable(entry)) return Fail(Entry(i) + " is not a table");
    return true;
  }
  bool Vector(int32_t i, const char* key, Vector3& out) {
    int entry = 0;
    if (!EntryTable(i, entry)) return false;
    const int field = raw.Field(entry, key);
    if (!raw.IsTable(field)) return Fail(Entry(i) + " has no " + key + " vector");
    const std::array<float, 3> v = raw.Floats<3>(field);
    // Drops the field and the entry together: with the entry in slot 5 and the field in slot 6,
    // the top returns to 4. The stack therefore stays level however many keys are read.
    lua_settop(raw.L, entry - 1);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
      return Fail(Entry(i) + "." + key + " is not finite");
    out = {v[0], v[1], v[2]};
    return true;
  }
  // A number key; missing (or not a number) it is `fallback`.
  bool Number(int32_t i, const char* key, float fallback, float& out) {
    int entry = 0;
    if (!EntryTable(i, entry)) return false;
    const int field = raw.Field(entry, key);
    // Tests the actual Lua type, since lua_isnumber would also accept a numeric string; here the
    // string "50" gives the fallback.
    out = lua_type(raw.L, field) == LUA_TNUMBER ? float(lua_tonumber(raw.L, field)) : fallback;
    lua_settop(raw.L, entry - 1);
    if (!std::isfinite(out)) return Fail(Entry(i) + "." + key + " is not finite");
    return true;
  }
  bool Vectors(int32_t n, const char* key, CameraFrameKeys& out) {
    // Checked before the resize, so a key count larger than the table fails without allocating for
    // it.
    if (!HasEntries(n)) return false;
    out.points.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
      if (!Vector(i, key, out.points[size_t(i)])) return false;
    return true;
  }
};

bool BadType(std::string& error, const char* key, int type) {
  error = std::string(key) + " " + std::to_string(type) + " is not a valid type";
  return false;
}

}  // namespace

bool ParseAnimationFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error) {
  FrameArray a{{L}, frames, "AnimationFrames", error};
  switch (type) {
    // A fixed animation has no keys, so neither the table nor n is looked at.
    case 1: return true;
    case 2: return a.Vectors(n, "CarPosition", out);
    case 3:
      if (!a.HasEntries(n)) return false;
      out.values.resize(size_t(n));
      for (int32_t i = 0; i < n; ++i)
        if (!a.Number(i, "Time", 0.0f, out.values[size_t(i)])) return false;
      return true;
    default: return BadType(error, "AnimationType", type);
  }
}

bool ParsePositionFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error) {
  FrameArray a{{L}, frames, "PositionFrames", error};
  if (type < 1 || type > 4) return BadType(error, "PositionType", type);
  return a.Vectors(n, type == 1 ? "Position" : "Offset", out);
}

bool ParseTargetFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error) {
  FrameArray a{{L}, frames, "TargetFrames", error};
  if (type < 1 || type > 2) return BadType(error, "TargetType", type);
  return a.Vectors(n, type == 1 ? "Position" : "Offset", out);
}

bool ParseZoomFrames(lua_State* L, int frames, int32_t n, int type, CameraFrameKeys& out, std::string& error) {
  FrameArray a{{L}, frames, "ZoomFrames", error};
  if (type < 1 || type > 2) return BadType(error, "ZoomType", type);
  if (!a.HasEntries(n)) return false;
  out.values.resize(size_t(n));
  // Filled for both types, though VirtualDistance is read only for type 2.
  out.distances.resize(size_t(n), kDefaultVirtualDistance);
  for (int32_t i = 0; i < n; ++i) {
    if (!a.Number(i, "FOV", kDefaultZoomFov, out.values[size_t(i)])) return false;
    if (type == 2 && !a.Number(i, "VirtualDistance", kDefaultVirtualDistance, out.distances[size_t(i)])) return false;
  }
  return true;
}

bool ParseTrackerData(lua_State* L, int data, int type, CarTrackerParams& out, std::string& error) {
  FrameArray a{{L}, data, "TrackerData", error};
  // Starting from the defaults makes MinGround and ClampGround optional: a table holding only
  // Stiffness {0.5, 0.5, 0} gives {0.5, 0.5, 0, 1, 0.3}. Stiffness itself is required for type 2,
  // while type 1 returns the defaults without reading the table.
  out = kDefaultCarTrackerParams;
  if (type == 1) return true;
  if (type != 2) return BadType(error, "TrackerType", type);
  if (!a.raw.IsTable(data)) return a.Fail("TrackerData is missing");
  // Fields pushed from here on stay on the stack until the function returns, so data must be an
  // absolute index; a negative one would soon name another value.
  const int stiffness = a.raw.Field(data, "Stiffness");
  if (!a.raw.IsTable(stiffness)) return a.Fail("TrackerData has no Stiffness vector");
  const std::array<float, 3> v = a.raw.Floats<3>(stiffness);
  std::copy(v.begin(), v.end(), out.begin());
  const char* keys[2] = {"MinGround", "ClampGround"};
  for (int k = 0; k < 2; ++k) {
    const int field = a.raw.Field(data, keys[k]);
    if (lua_type(L, field) == LUA_TNUMBER) out[size_t(3 + k)] = float(lua_tonumber(L, field));
  }
  for (size_t k = 0; k < out.size(); ++k)
    if (!std::isfinite(out[k])) return a.Fail("TrackerData holds a number that is not finite");
  return true;
}

bool ParseArea(lua_State* L, int area, std::vector<std::array<float, 2>>& out, std::string& error) {
  FrameArray a{{L}, area, "Area", error};
  // There is no separate key count for an area: the table's own length decides, and an empty table
  // succeeds with no points.
  const size_t n = a.raw.Length(area);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int entry = a.raw.Index(area, int(i) + 1);
    if (!a.raw.IsTable(entry)) return a.Fail(a.Entry(int32_t(i)) + " is not a point");
    out[i] = a.raw.Floats<2>(entry);
    lua_settop(L, entry - 1);
    if (!std::isfinite(out[i][0]) || !std::isfinite(out[i][1])) return a.Fail(a.Entry(int32_t(i)) + " is not finite");
  }
  return true;
}

// --- readers ---------------------------------------------------------------------

bool AnimationComponent::Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type,
                              std::string& error) {
  CameraFrameKeys keys;
  if (!ParseAnimationFrames(L, frames, n, type, keys, error)) return false;
  Camera& camera = *builder.GetCurrentCamera();
  // Type 1 goes round the builder: a new component is installed even over an existing fixed one, n
  // is not applied, and the two calls below do the work of Notify.
  if (type == 1) {
    camera.animation.reset(new FixedAnimation);
    camera.animation->Restart();
    if (camera.position) camera.position->ResetSmoothing();
    return true;
  }
  // Sets the key count before the loop, because the key setters refuse an index at or past it.
  // Their results can be ignored, as parsing has already settled the type and the number of
  // entries.
  builder.SetAnimationType(n, type);
  for (int32_t i = 0; i < n; ++i) {
    if (type == 2)
      builder.SetAnimationKey(i, keys.points[size_t(i)]);
    else
      builder.SetAnimationValue(i, keys.values[size_t(i)]);
  }
  return true;
}

bool PositionComponent::Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type,
                             std::string& error) {
  CameraFrameKeys keys;
  if (!ParsePositionFrames(L, frames, n, type, keys, error)) return false;
  builder.SetPositionType(n, type);
  // Picks the setter of the component's own type, so SetOffsetKey stores each key directly and the
  // reference frames play no part.
  bool (CameraBuilder::*set)(int32_t, const Vector3&) = type == 1   ? &CameraBuilder::SetPositionKey1
                                                        : type == 2 ? &CameraBuilder::SetPositionKey2
                                                        : type == 3 ? &CameraBuilder::SetPositionKey3
                                                                    : &CameraBuilder::SetPositionKey4;
  for (int32_t i = 0; i < n; ++i) (builder.*set)(i, keys.points[size_t(i)]);
  return true;
}

bool TargetComponent::Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type,
                           std::string& error) {
  CameraFrameKeys keys;
  // Comes before parsing because parsing refuses such a type and returns. Type 0 thus leaves the
  // camera without a target, while a bad entry under type 1 keeps the old one.
  if (type < 1 || type > 2) builder.RemoveTarget();
  if (!ParseTargetFrames(L, frames, n, type, keys, error)) return false;
  builder.SetTargetType(n, type);
  for (int32_t i = 0; i < n; ++i) {
    if (type == 1)
      builder.SetTargetKey1(i, keys.points[size_t(i)]);
    else
      builder.SetTargetKey2(i, keys.points[size_t(i)]);
  }
  return true;
}

bool ZoomComponent::Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type,
                         std::string& error) {
  CameraFrameKeys keys;
  if (type < 1 || type > 2) builder.RemoveZoom();
  if (!ParseZoomFrames(L, frames, n, type, keys, error)) return false;
  builder.SetZoomType(n, type);
  for (int32_t i = 0; i < n; ++i) {
    if (type == 1)
      builder.SetZoomKey1(i, keys.values[size_t(i)]);
    else
      builder.SetZoomKey2(i, keys.values[size_t(i)], keys.distances[size_t(i)]);
  }
  return true;
}

bool CameraTracker::ReadData(CameraBuilder& builder, lua_State* L, int data, int type, std::string& error) {
  CarTrackerParams params;
  if (!ParseTrackerData(L, data, type, params, error)) return false;
  // The tracker must be in place first, since SetCarTrackerParams refuses anything but a car
  // tracker. One that was already there is kept, but all five of its values are overwritten.
  builder.SetTrackerType(type);
  if (type == 2) builder.SetCarTrackerParams(params);
  return true;
}

bool AreaComponent::Read(CameraBuilder& builder, lua_State* L, int area, std::string& error) {
  std::vector<std::array<float, 2>> points;
  if (!ParseArea(L, area, points, error)) return false;
  // Built completely before it is moved into the camera, so the old area is replaced in a single
  // step.
  std::unique_ptr<AreaComponent> component(new AreaComponent);
  component->Reserve(points.size());
  for (const auto& p : points) component->Append(p);
  builder.GetCurrentCamera()->area = std::move(component);
  return true;
}

}  // namespace vv

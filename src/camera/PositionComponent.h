#pragma once

// The part of a camera that turns its current key into where the camera
// is: a point on a path through the world (type 1), an offset around the
// car (type 2), a seat fixed to the car with the car's orientation (type 3)
// or the driver's eye swaying with the car (type 4).

#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraKeyArray.h"
#include "camera/KeyedComponent.h"
#include "core/CatmullRomSpline.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

struct lua_State;

namespace vv {

class CameraBuilder;

class PositionComponent : public KeyedComponent {
 public:

  // The reader of the camera table's frame array at the slot: the keys of
  // entries 1 .. n are parsed first, then built on the builder's current
  // camera. False, with the reason and nothing built, when the array is
  // shorter than n, an entry lacks its vector, or the type is not one of
  // this kind's.
  static bool Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type, std::string& error);

  virtual ~PositionComponent() = default;
  virtual std::unique_ptr<PositionComponent> Clone() const = 0;
  virtual void GetPosition(Vector3& out) = 0;
  virtual void GetLocalOffset(Vector3& out) = 0;
  virtual bool HasFrame() const { return false; }
  virtual void GetFrame(Matrix4&) {}
  float GetDefaultKeyTime() const { return 1.0f; }
  virtual int GetType() const = 0;
  virtual int32_t GetKeyCount() const = 0;
  virtual void SetKeyCount(int32_t n) = 0;
  virtual void ResetSmoothing() {}

  bool carDriven = false;  // set by the camera for one update; only the path smooths by it
};

// Type 1: a Catmull-Rom path through world points. While the animation is
// car-driven the camera runs along it smoothly, its speed steered towards
// the arc length of the current key.
class SplinePosition : public PositionComponent {
 public:
  static constexpr int32_t kArcSteps = 30;
  static constexpr int32_t kTableSamples = 500;
  static constexpr float kMaxSpeed = 150.0f;

  std::unique_ptr<PositionComponent> Clone() const override;
  void GetPosition(Vector3& out) override;
  void GetLocalOffset(Vector3& out) override;
  int GetType() const override { return 1; }
  int32_t GetKeyCount() const override { return int32_t(path_->Count()); }
  void SetKeyCount(int32_t n) override;
  void ResetSmoothing() override { s = -1.0f, v = -9999.0f; }

  // Point i of the path; the length table is built again.
  void SetKey(int32_t i, const Vector3& point);
  CatmullRomSpline& Path() const { return *path_; }

  // Smoothing state: arc position (-1 unset), speed (-9999 unset),
  // acceleration and the last error.
  float s = -1.0f, v = -9999.0f, a = 0.0f, e0 = 0.0f;

 private:
  CameraShared<CatmullRomSpline> path_;
};

// Types 2 to 4 keep offsets in the primary target's frame.
class OffsetPositionBase : public PositionComponent {
 public:
  int32_t GetKeyCount() const override { return int32_t(keys_->size()); }
  void SetKeyCount(int32_t n) override;
  void SetKey(int32_t i, const Vector3& offset);
  // The current key (clamped; zero without keys).
  Vector3 CurrentKey() const;

 protected:
  CameraKeyArray<Vector3> keys_;
};

// Type 2: offsets around the car, Catmull-Rom interpolated.
class OrbitPosition : public OffsetPositionBase {
 public:
  std::unique_ptr<PositionComponent> Clone() const override;
  void GetPosition(Vector3& out) override;
  void GetLocalOffset(Vector3& out) override;
  int GetType() const override { return 2; }
};

// Types 3 and 4 give a whole frame at the current key, uninterpolated.
class FramedPositionBase : public OffsetPositionBase {
 public:
  void GetLocalOffset(Vector3& out) override { out = CurrentKey(); }
  bool HasFrame() const override { return true; }
};

// Type 3: the current key's offset with the car's orientation (in-car and
// bumper views).
class AttachedPosition : public FramedPositionBase {
 public:
  std::unique_ptr<PositionComponent> Clone() const override;
  void GetPosition(Vector3& out) override;
  void GetFrame(Matrix4& out) override;
  int GetType() const override { return 3; }
};

// Type 4: the driver's eye, the key an offset from the head, the view
// tilting and moving with the car's sway.
class HeadPosition : public FramedPositionBase {
 public:
  std::unique_ptr<PositionComponent> Clone() const override;
  void GetPosition(Vector3& out) override;
  void GetFrame(Matrix4& out) override;
  int GetType() const override { return 4; }

 private:
  // The head in the car's frame plus the key; the car's sway.
  Vector3 Head(Vector3* sway) const;
};

// "Data.Camera.FixedHead": how the head camera moves and tilts with the
// sway. Mapped again each time a head camera is cloned, after the defaults
// are written, so the database's values win.
struct FixedHeadSettings {
  float locationScaleX = 0.024f;
  float locationScaleY = 0.027f;
  float locationScaleZ = 0.024f;
  float directionScaleX = 0.1f;
  float directionScaleZ = 0.05f;
  float directionOffsetX = 0.0f;
  float directionOffsetZ = 0.0f;

  static FixedHeadSettings& Get();
  // Defaults, then the table; a missing table is fatal.
  static void Map();
};

}  // namespace vv

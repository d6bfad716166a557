#pragma once

// Builds cameras: creates components of a given type on the current
// camera and sets their keys. The camera file reader and the component
// readers are written against it.

#include <array>
#include <cstdint>

#include "camera/ZoomComponent.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

class Camera;

// The record of SetCameraParams and GetCameraParams; the setter uses the
// last five fields.
struct CameraParams {
  int32_t animationType = -1, positionType = -1, targetType = -1, zoomType = -1, trackerType = -1;
  float nearClipping = 0.5f, farClipping = 1000.0f, minDisplayTime = 4.0f, maxDisplayTime = 9.0f;
  int32_t lodLevel = 1;
};

// A car tracker's per-camera values: stiffness x, y, z, minGround,
// clampGround.
using CarTrackerParams = std::array<float, 5>;
inline constexpr CarTrackerParams kDefaultCarTrackerParams = {0.25f, 0.25f, 0.0f, 1.0f, 0.3f};

class CameraBuilder {
 public:
  virtual ~CameraBuilder() = default;

  Camera* GetCurrentCamera() const { return current_; }
  void SetCurrentCamera(Camera* camera) { current_ = camera; }

  void SetCameraParams(const CameraParams& params);
  // Component creation: the camera is incomplete until FinishCamera; a
  // component of another type (or none) is replaced by an empty one of this
  // type, then given n keys. False, with nothing changed, for a type that
  // kind does not have.
  bool SetAnimationType(int32_t n, int type);
  bool SetPositionType(int32_t n, int type);
  bool SetTargetType(int32_t n, int type);
  bool SetZoomType(int32_t n, int type);
  void RemoveTarget();
  void RemoveZoom();
  void FinishCamera();

  // Key setters: false when the camera has no component of the key's type
  // or i is not one of its keys. The position keys need a position of any
  // type: a key of another type is converted (through the reference
  // frames) into the position's own.
  bool SetAnimationKey(int32_t i, const Vector3& point);
  bool SetAnimationValue(int32_t i, float seconds);
  bool SetPositionKey1(int32_t i, const Vector3& point);
  bool SetPositionKey2(int32_t i, const Vector3& offset);
  bool SetPositionKey3(int32_t i, const Vector3& offset);
  bool SetPositionKey4(int32_t i, const Vector3& offset);
  bool SetTargetKey1(int32_t i, const Vector3& point);
  bool SetTargetKey2(int32_t i, const Vector3& offset);
  bool SetZoomKey1(int32_t i, float fov);
  bool SetZoomKey2(int32_t i, float fov, float virtualDistance);
  int32_t GetPositionKeyCount() const;

  // Installs a new tracker of type 1 (basic) or 2 (car), activated without
  // node or targets, unless the camera has one of that type; false for
  // another type.
  bool SetTrackerType(int type);
  // False unless the camera's tracker is a car tracker.
  bool SetCarTrackerParams(const CarTrackerParams& params);
  // The car tracker's values, or the defaults for another tracker.
  CarTrackerParams GetCarTrackerParams() const;

  // Conversions between key types. Relative keys are taken against the
  // reference frames: frame A for positions of types 2 and 3, frame B for
  // targets of type 2 (identity while unset).
  void SetReferenceFrames(const Matrix4* frameA, const Matrix4* frameB);
  // Key i of a type 2 animation as a point (height in y); otherwise frame
  // B's position, or the origin without frame B.
  Vector3 GetAnimationKey(int32_t i) const;
  // Duration i of a type 3 animation, else 1.
  float GetAnimationValue(int32_t i) const;
  // All ten fields; a missing component's type is -1.
  CameraParams GetCameraParams() const;
  // Key i of the position in the form of a key of `type` (1 a world
  // point, 2 and 3 that point in frame A, 4 the local offset as it is).
  Vector3 GetPositionKeyAs(int type, int32_t i);
  // Key i of the target as a world point (type 1) or in frame B (type 2);
  // without a target, the point 10 ahead of a framed position.
  Vector3 GetTargetKeyAs(int type, int32_t i);
  // Key i of the zoom as (FOV, virtual distance); a type 1 key's distance
  // reads 10.
  ZoomComponent::Key GetZoomKeyAs2(int32_t i) const;
  // The component rebuilt as `type` with the position's key count. A type
  // the kind does not have is refused (false), the component kept.
  bool ConvertPositionType(int type);
  bool ConvertTargetType(int type);
  bool ConvertZoomType(int type);

  // After a component was replaced: the animation restarts and the
  // position's smoothing starts again.
  void Notify();

 private:
  bool SetOffsetKey(int type, int32_t i, const Vector3& key);

  Camera* current_ = nullptr;
  const Matrix4* frameA_ = nullptr;
  const Matrix4* frameB_ = nullptr;
};

}  // namespace vv

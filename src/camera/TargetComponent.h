#pragma once

// The point a camera looks at: Catmull-Rom interpolated world points
// (type 1) or offsets in the secondary target's frame (type 2).

#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraKeyArray.h"
#include "camera/KeyedComponent.h"
#include "core/Vector3.h"

struct lua_State;

namespace vv {

class CameraBuilder;

class TargetComponent : public KeyedComponent {
 public:

  // The reader of the camera table's frame array at the slot: the keys of
  // entries 1 .. n are parsed first, then built on the builder's current
  // camera. False, with the reason and nothing built, when the array is
  // shorter than n, an entry lacks its vector, or the type is not one of
  // this kind's.
  // Another type removes the target component.
  static bool Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type, std::string& error);

  explicit TargetComponent(int type) : type_(type) {}
  std::unique_ptr<TargetComponent> Clone() const;
  Vector3 GetTarget() const;
  int GetType() const { return type_; }
  int32_t GetKeyCount() const { return int32_t(keys_->size()); }
  void SetKeyCount(int32_t n);
  void SetKey(int32_t i, const Vector3& point);

 private:
  int type_;
  CameraKeyArray<Vector3> keys_;
};

}  // namespace vv

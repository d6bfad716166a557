#pragma once

// A camera's field of view: interpolated from each key's angle (type 1),
// or from the angle that keeps an object at the key's virtual distance
// framed as the key's angle does (type 2).

#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraKeyArray.h"
#include "camera/KeyedComponent.h"

struct lua_State;

namespace vv {

class CameraBuilder;

class ZoomComponent : public KeyedComponent {
 public:

  // The reader of the camera table's frame array at the slot: the keys of
  // entries 1 .. n are parsed first, then built on the builder's current
  // camera. False, with the reason and nothing built, when the array is
  // shorter than n, an entry lacks its vector, or the type is not one of
  // this kind's.
  // Another type removes the zoom component.
  static bool Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type, std::string& error);

  static constexpr float kDegreesToRadians = 0.017453292f;
  static constexpr float kDefaultFov = 1.5707964f;  // the node's own, without keys

  struct Key {
    float fov = 0.0f;  // degrees
    float virtualDistance = 0.0f;
  };

  explicit ZoomComponent(int type) : type_(type) {}
  std::unique_ptr<ZoomComponent> Clone() const;
  // Radians. Type 2 with a distance above 0 gives, per key, the half angle
  // atan(tan(fov / 2) x virtualDistance / distance), interpolated.
  float GetFov(float distance) const;
  bool UsesDistance() const { return type_ == 2; }
  int GetType() const { return type_; }
  int32_t GetKeyCount() const { return int32_t(keys_->size()); }
  void SetKeyCount(int32_t n);
  void SetKey(int32_t i, const Key& k);
  const Key& KeyAt(int32_t i) const { return (*keys_)[size_t(i)]; }

 private:
  int type_;
  CameraKeyArray<Key> keys_;
};

}  // namespace vv

#pragma once

// The part of a camera that chooses its current key: always one key
// (fixed), the key nearest to where the followed car is along a route of
// ground points (car position), or keys shown one after another for their
// durations (time).

#include <cstdint>
#include <memory>
#include <string>

#include "camera/CameraKeyArray.h"
#include "camera/CameraPool.h"
#include "core/CatmullRomSpline.h"
#include "core/Vector3.h"

struct lua_State;

namespace vv {

class CameraBuilder;


class AnimationComponent : public CameraPoolObject {
 public:

  // The reader of the camera table's frame array at the slot: the keys of
  // entries 1 .. n are parsed first, then built on the builder's current
  // camera. False, with the reason and nothing built, when the array is
  // shorter than n, an entry lacks its vector, or the type is not one of
  // this kind's.
  static bool Read(CameraBuilder& builder, lua_State* L, int frames, int32_t n, int type, std::string& error);

  virtual ~AnimationComponent() = default;
  virtual std::unique_ptr<AnimationComponent> Clone() const = 0;
  virtual void Advance(float dt) = 0;
  virtual void GetKey(int32_t& key, float& fraction) = 0;
  virtual void Restart() = 0;
  virtual int GetType() const = 0;
  virtual void SetKeyCount(int32_t n) = 0;
  virtual bool IsCarDriven() const = 0;
  virtual int32_t GetKeyCount() const = 0;
};

// Type 1: the camera always shows one key.
class FixedAnimation : public AnimationComponent {
 public:
  std::unique_ptr<AnimationComponent> Clone() const override;
  void Advance(float) override {}
  void GetKey(int32_t& key, float& fraction) override { key = key_, fraction = 0.0f; }
  void Restart() override {}
  int GetType() const override { return 1; }
  void SetKeyCount(int32_t) override {}
  bool IsCarDriven() const override { return false; }
  int32_t GetKeyCount() const override { return 1; }

 private:
  int32_t key_ = 0;
};

// Type 2: the keys are ground points (x, z) of a route; the current key is
// where the primary target's ground position projects onto it.
class CarPositionAnimation : public AnimationComponent {
 public:
  static constexpr int kSamples = 20;
  static constexpr int kIterations = 3;

  struct Keys {
    CatmullRomSpline route;          // (x, 0, z) of each key
    CameraKeyVector<float> heights;  // y of each key, kept for the builder
  };

  std::unique_ptr<AnimationComponent> Clone() const override;
  void Advance(float) override {}
  void GetKey(int32_t& key, float& fraction) override;
  void Restart() override { lastParameter = 0.0f; }
  int GetType() const override { return 2; }
  void SetKeyCount(int32_t n) override;
  bool IsCarDriven() const override { return true; }
  int32_t GetKeyCount() const override { return int32_t(keys_->route.Count()); }

  // The route's parameter nearest to the ground point p (x and z), searched
  // in a window around the last result.
  float FindParameter(const Vector3& p);
  void SetKey(int32_t i, const Vector3& point);
  Vector3 GetKeyPoint(int32_t i) const;

  float lastParameter = 0.0f;

 private:
  CameraShared<Keys> keys_;
  Vector3 samples_[kSamples];
};

// Type 3: key i is shown for durations[i] seconds, then the next; after the
// last key's end the camera stays on it.
class TimedAnimation : public AnimationComponent {
 public:
  std::unique_ptr<AnimationComponent> Clone() const override;
  void Advance(float dt) override;
  void GetKey(int32_t& key, float& fraction) override;
  void Restart() override { restartPending = true; }
  int GetType() const override { return 3; }
  void SetKeyCount(int32_t n) override;
  bool IsCarDriven() const override { return false; }
  int32_t GetKeyCount() const override { return int32_t(durations_->size()); }

  void SetDuration(int32_t i, float seconds);
  float Duration(int32_t i) const { return (*durations_)[size_t(i)]; }

  bool restartPending = false;
  float elapsed = 0.0f;
  float total = 0.0f;

 private:
  CameraKeyArray<float> durations_;
};

}  // namespace vv

/*
 * Takes the place of the current particle emitter for as long as the object lives, so that code
 * emitting through currentParticleEmitter fills plain vectors a test can read. Each recorded call
 * appends one entry, in call order within its kind; order between kinds is not kept. Clear()
 * empties the vectors between phases of a test.
 */
#pragma once

// A particle emitter that keeps what the car asks of it.

#include <functional>
#include <vector>

#include "car/ParticleEmitter.h"
#include "physics/CarContact.h"

namespace vv::test {

class RecordingEmitter : public ParticleEmitter {
 public:
  struct Tire {
    std::vector<TireEffectRecord> records;
  };
  // Shared by exhausts, backfires and jets.
  struct Pipe {
    Matrix4 frame;
    float spread = 0.0f;
    Vector3 velocity;
    float value = 0.0f;  // load, kind or size
  };
  struct Body {
    CarContact contact;
    int32_t flags = 0;
    // The caller's pointer, not a copy: valid only while that link exists.
    const VisualLink* link = nullptr;
  };
  struct Burn {
    Vector3 fire, smoke, velocity;
    float radius = 0.0f, amount = 0.0f;
  };

  RecordingEmitter() { previous_ = currentParticleEmitter, currentParticleEmitter = this; }
  // Restores the emitter found at construction, so nested recorders must be destroyed in reverse
  // order.
  ~RecordingEmitter() override { currentParticleEmitter = previous_; }
  // A copy would restore the global emitter a second time when destroyed.
  RecordingEmitter(const RecordingEmitter&) = delete;
  RecordingEmitter& operator=(const RecordingEmitter&) = delete;

  // Glass and blasts are dropped, not recorded.
  void EmitGlass(const Matrix4&, const Vector3&, const Vector3&, const Vector3&, float, const Vector3&) override {}
  void EmitBlast(const RigidBody&, float, float, int) override {}
  void EmitTire(const RigidBody&, const TireEffectRecord* r, int count) override {
    // Copies the caller's array; a call with count 4 becomes one Tire with 4 records.
    tires.push_back({std::vector<TireEffectRecord>(r, r + count)});
    // Runs after the entry is stored. The reference it gets lasts only until `tires` grows or is
    // cleared.
    if (onTire) onTire(tires.back());
  }
  void EmitDebris(const RigidBody&, const CarContact& c) override { debris.push_back(c); }
  void EmitBody(const RigidBody&, const CarContact& c, int32_t flags, const VisualLink* link) override {
    bodies.push_back({c, flags, link});
  }
  void EmitExhaust(const Matrix4& f, float spread, const Vector3& v, float load) override {
    exhausts.push_back({f, spread, v, load});
  }
  void EmitBackFire(const Matrix4& f, float spread, const Vector3& v, int kind) override {
    backfires.push_back({f, spread, v, float(kind)});
  }
  void EmitJet(const Matrix4& f, float spread, float size, const Vector3& v) override {
    jets.push_back({f, spread, v, size});
  }
  void EmitBurn(const Vector3& a, const Vector3& b, const Vector3& v, float radius, float amount) override {
    burns.push_back({a, b, v, radius, amount});
  }
  // Leaves onTire set.
  void Clear() {
    tires.clear(), debris.clear(), bodies.clear();
    exhausts.clear(), backfires.clear(), jets.clear(), burns.clear();
  }

  std::vector<Tire> tires;
  std::vector<CarContact> debris;
  std::vector<Body> bodies;
  std::vector<Pipe> exhausts, backfires, jets;
  std::vector<Burn> burns;
  // Called with each tire call as it comes (to compare with the wheels then).
  std::function<void(const Tire&)> onTire;

 private:
  ParticleEmitter* previous_ = nullptr;
};

}  // namespace vv::test

#pragma once

// The track's own, always running particle sources (a smoke stack, a
// fountain, a shower of sparks), placed at named dummies of the track
// geometry. Their kinds are the children of "Data.Effect.Emitter": each
// type has a name prefix that picks its dummies, a spawn shape and one or
// two particle effects ("Fx1", "Fx2"), mapped onto the database so that
// changes to the tables reach the emitters.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "world/EffectSettings.h"

namespace vv {

class ParticleSystem;

struct AmbientEffectSettings {
  int32_t Enable = 0;
  int32_t Count = 0;  // particles per firing
  float Propability = 0;  // chance to fire per physics sub-step
  EffectRange Size, Grow, Lifetime;
  int32_t Billboard = 0;  // true: no rotation
  EffectRange AngleSpeed1, AngleSpeed2;
  EffectRange Velocity;
  EffectRange Spread;  // degrees from the emitter's up axis
  float Gravity = 0;
  Vector3 AccelerationMin, AccelerationMax;
  float Damping = 0;
  int32_t GlobalParticleColor = 0;
  float ColorMin[4] = {};
  float ColorMax[4] = {};
  float FadePeak = 0;
  int32_t MappingU0 = 0, MappingV0 = 0, MappingWidth = 0, MappingHeight = 0;
  int32_t MappingColumns = 0, MappingRows = 0;
  int32_t TextureAnimation = 0;
  float MinScreenSize = 0;
};

struct AmbientEmitterType {
  // Spawn shapes.
  enum Shape : int32_t { kBox = 0, kSphere = 1, kRectangle = 2, kRing = 3 };
  char Prefix[32] = {};
  float BoundRadius = 0;
  int32_t Shape = kBox;
  Vector3 Area;
  AmbientEffectSettings fx[2];
};

class AmbientEmitter {
 public:
  static constexpr int kMaxTypes = 8;

  // Maps the children of "Data.Effect.Emitter" that have an "Fx1" onto the
  // types, the first time only; beyond the eighth a warning names the rest.
  // Returns the number of types.
  static int LoadTypes();
  static int TypeCount();
  static const AmbientEmitterType& Type(int i);
  // Forgets the types (a test's database goes).
  static void ClearTypes();

  // A new emitter of the first type whose prefix begins `name`, or none.
  static std::unique_ptr<AmbientEmitter> FindType(const std::string& name);

  // One firing attempt of each enabled effect (the program's particle
  // system; none: nothing).
  void Update();
  // One firing attempt of one effect of a type at a placement.
  static void Update(ParticleSystem& system, const AmbientEmitterType& type, const Matrix4& placement,
                     const AmbientEffectSettings& effect);
  // The spawn offset of a shape in the emitter's own frame (the origin for
  // a shape outside 0 to 3).
  static Vector3 SpawnOffset(int32_t shape, const Vector3& area);

  const AmbientEmitterType* type = nullptr;
  Matrix4 placement;
  int32_t word = 0;
};

}  // namespace vv

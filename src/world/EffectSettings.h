#pragma once

// The tunables of the particle effects: one block per table under
// "Data.Effect", mapped once at start-up onto the property database so that
// the table and the block share their storage. Emitters read the fields;
// a change made through the database (by a script, say) is seen at once.
// Fields keep the keys' names and their memory order is the block's layout;
// a key missing from its table leaves its field at zero.

#include <cstdint>

#include "core/PropertyDb.h"

namespace vv {

// A vector2 setting: unless its emitter says otherwise, a range from which
// a uniform value is drawn.
// The type words of the effect tables' keys.
inline constexpr uint32_t kEffectBool = MakePropertyTypeWord(PROPTYPE_BOOL, 4, 0);
inline constexpr uint32_t kEffectInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
inline constexpr uint32_t kEffectFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
inline constexpr uint32_t kEffectRange = MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0);
inline constexpr uint32_t kEffectVector3 = MakePropertyTypeWord(PROPTYPE_VECTOR3, 12, 0);
inline constexpr uint32_t kEffectVector4 = MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0);

struct EffectRange {
  float min = 0, max = 0;
};

// "Data.Effect.Exhaust".
struct ExhaustSettings {
  float MinScreenSize = 0;
  float Propability = 0;
  EffectRange Lifetime;
  float AngleSpeed = 0;
  EffectRange Size;
  EffectRange Grow;
  float MinTurbulence = 0;
  float AddSpeedTurbulence = 0;
  float AddLoadTurbulence = 0;
  float MinVelocity = 0;
  float AddLoadVelocity = 0;
  float Damping = 0;
  float MinAlpha = 0;
  float AddLoadAlpha = 0;
  float FadePeak = 0;
};

// "Data.Effect.BackFire", "Data.Effect.Nitro" and "Data.Effect.Jet".
struct FlameSettings : ExhaustSettings {
  int32_t Count = 0;
};

// "Data.Effect.TireSmoke" (bound, read by no emitter).
struct TireSmokeSettings {
  float MinScreenSize = 0;
  float MinEmitAlpha = 0;
  float DelayDistance = 0;
  int32_t DelayTimeMs = 0;
  float Spread = 0;
  float Upwards = 0;
  float FollowEmitter = 0;
  EffectRange Size;
  EffectRange Grow;
  EffectRange Lifetime;
  float AngleSpeed = 0;
  float Damping = 0;
  float Alpha = 0;
  float FadePeak = 0;
};

// "Data.Effect.Blast".
struct BlastSettings {
  float MinScreenSize = 0;
  EffectRange Size;
  EffectRange Grow;
  EffectRange Lifetime;
  float AngleSpeed = 0;
  float Damping = 0;
  EffectRange Alpha;
  float FadePeak = 0;
  int32_t NumRingParticles = 0;
  int32_t NumFirePerTick = 0;
  float FireOffsetByTime = 0;
  EffectRange FireVelocity;
  float BlastSpeed = 0;
  float UnitBlastForce = 0;
  float RingLife = 0;
  float RingGrow = 0;
  int32_t SmokeCount = 0;
  float SmokeSize = 0;
  float SmokeLife = 0;
  float SmokeGrow = 0;
  float SmokeUpwards = 0;
  float SmokeAlpha = 0;
  float SmokeFadePeak = 0;
  float SmokeDampen = 0;
  int32_t Physics = 0;
};

// "Data.Effect.SmokeTrail" and "Data.Effect.Fire".
struct SmokeTrailSettings {
  float Spacing = 0;
  float Spread = 0;
  float Follow = 0;
  EffectRange SizePerRadius;
  EffectRange Grow;
  EffectRange Lifetime;
  float AngleSpeed = 0;
  float Damping = 0;
  float Alpha = 0;
  float FadePeak = 0;
  EffectRange AccelerationY;
  EffectRange ColorRange;
};

// "Data.Effect.WaterSplash".
struct WaterSplashSettings {
  int32_t NumParticles = 0;
  float SplashRadius = 0;
  float Gravity = 0;
  EffectRange VelocityUp;
  EffectRange VelocitySpread;
  EffectRange Size;
  EffectRange Grow;
  EffectRange Lifetime;
  EffectRange Alpha;
  float AngleSpeed = 0;
  float FadePeak = 0;   // the key "Fade peak"
  float Damping = 0;
  float RingSpeed = 0;
  float RingSize = 0;
  float RingGrow = 0;
  float RingLifetime = 0;
  float PeakVolumeAtForce = 0;
};

// "Data.Effect.Debris" and "Data.Effect.Spark".
struct DebrisSettings {
  float CountPerHitVelocity = 0;
  int32_t MinCount = 0;
  int32_t MaxCount = 0;
  EffectRange Size;
  EffectRange Life;
  float Gravity = 0;
  float AngleSpeed = 0;
};

// "Data.Effect.Burn".
struct BurnSettings {
  float FireStartThreshold = 0;
  int32_t FireIterations = 0;
  float FireRadius = 0;
  EffectRange FireSizePerRadius;
  EffectRange FireUpVelocity;
  EffectRange FireAlpha;
  float FireAngleSpeed = 0;
  EffectRange FireLife;
  float FireGrow = 0;
  int32_t SmokeIterations = 0;
  float SmokeSpread = 0;
  EffectRange SmokeUpVelocity;
  EffectRange SmokeAccelVelocity;
  EffectRange SmokeLife;
  EffectRange SmokeSizePerRadius;
  EffectRange SmokeGrow;
  float SmokeAngleSpeed = 0;
  EffectRange SmokeAlpha;
  EffectRange SmokeToneRange;
  EffectRange SmokeSpeedFalloff;
  float FireSpeedFade = 0;
  float FireSpeedLife = 0;
  float FireSpeedQuicken = 0;
  float AmountRandomize = 0;
  float SmokeSpeedFade = 0;
  float SmokeSpeedLife = 0;
  float SmokeSpeedQuicken = 0;
};

// "Data.Effect.Streak".
struct StreakSettings {
  int32_t MaxScratchIterations = 0;
  float AmountScale = 0;
  EffectRange Size;
  EffectRange Life;
  float Gravity = 0;
  float ExplosionMul = 0;
  EffectRange MoveInwards;
  EffectRange VelocityInwards;
  float RandomPos = 0;
  EffectRange UpVelocity;
  EffectRange Backwards;
  float CountPerHitVelocity = 0;
  int32_t MaxHitIterations = 0;
  EffectRange HitSpread;
  float NormalVelocityMul = 0;
};

// "Data.Effect.Glass", "Data.Effect.Glass2", "Data.Effect.GlassCarWindow".
struct GlassSettings {
  int32_t Count = 0;
  EffectRange Size;
  EffectRange Life;
  float Gravity = 0;
  float AngleSpeed = 0;
  float NonAnimatedPropability = 0;
};

// "Data.Effect.CollisionDust".
struct CollisionDustSettings {
  float Spacing = 0;
  float Spread = 0;
  float Follow = 0;
  EffectRange SizePerRadius;
  EffectRange Grow;
  EffectRange Lifetime;
  float AngleSpeed = 0;
  float Damping = 0;
  EffectRange Alpha;
  float FadePeak = 0;
  EffectRange AccelerationY;
  EffectRange ColorRange;
  float NormalVelocity = 0;
  float UpwardsPerGrow = 0;
};

// "Data.Effect.Tire.*": spray from a wheel on each kind of surface.
struct TireEffectSettings {
  EffectRange Size;
  EffectRange Lifetime;
  EffectRange Grow;
  EffectRange StartAngle;
  float AngleSpeed = 0;
  float Gravity = 0;
  float Alpha = 0;
  float FadePeak = 0;
  float UpGainFromStateMin[4] = {};
  float UpGainFromStateMaxMin[4] = {};
  EffectRange UpGainConstant;
  float PropabilityFromState[4] = {};
  EffectRange PropabilityRange;
  float Slip = 0;
  EffectRange FollowLinear;
  EffectRange FollowRotational;
  EffectRange OutwardsVelocity;
  float MasterPropability = 0;
};

// "Data.Effect.Body.*": spray where the body touches each kind of surface.
struct BodyEffectSettings {
  int32_t Enabled = 0;
  float MinEmitAtSpeed = 0;
  float Propability = 0;
  EffectRange Size;
  EffectRange Lifetime;
  EffectRange Grow;
  float AngleSpeed = 0;
  float Gravity = 0;
  float Alpha = 0;
  float FadePeak = 0;
  EffectRange UpwardsBase;
  float UpwardsPerVelocity = 0;
  EffectRange FollowLinear;
  float Spread = 0;
};

// "Data.Effect.Object.Dust".
struct ObjectDustSettings {
  float HitVelocityThreshold = 0;
  EffectRange Upwards;
  float ObjectRadiusFactor = 0;
  float ObjectImpactFactor = 0;
  EffectRange RadiusRange;
  EffectRange Size;
  EffectRange Grow;
  EffectRange Life;
  float AngleSpeed = 0;
  EffectRange Alpha;
  float FadePeak = 0;
};

// "Data.Effect.Object.Spark".
struct ObjectSparkSettings {
  float HitVelocityThreshold = 0;
  float AmountScale = 0;
  int32_t MaxCount = 0;
  EffectRange Upwards;
  EffectRange Size;
  EffectRange Life;
  float RandomPos = 0;
  EffectRange HitSpread;
};

// "Data.Effect.Object.Debris" and "Data.Effect.Object.DebrisStreaks".
struct ObjectDebrisSettings {
  float MinScreenSize = 0;
  float CountPerVolume = 0;
  int32_t MinCount = 0;
  int32_t MaxCount = 0;
  EffectRange Size;
  EffectRange Life;
  EffectRange Upwards;
  float Gravity = 0;
  float AngleSpeed = 0;
  EffectRange BaseSpreadVelocity;
};

// "Data.Effect.Vapor".
struct VaporSettings {
  EffectRange Upwards;
  EffectRange RadiusRange;
  EffectRange Size;
  EffectRange Grow;
  EffectRange Life;
  float AngleSpeed = 0;
  EffectRange Alpha;
  float FadePeak = 0;
};

// "Data.Effect.GlobalSettings".
struct GlobalEffectSettings {
  int32_t ParticleFillLimit = 0;
};

// Surface kinds of the wheel and body spray blocks, in their tables' order.
enum SurfaceEffectKind : int { kEffectDust, kEffectDirt, kEffectTireSmoke, kEffectSurfaceDebris, kEffectWater };

struct EffectSettings {
  static ExhaustSettings exhaust;
  static FlameSettings backFire[2];   // 0 "BackFire", 1 "Nitro"
  static FlameSettings jet;
  static TireSmokeSettings tireSmoke;
  static BlastSettings blast;
  static SmokeTrailSettings smokeTrail;
  static WaterSplashSettings waterSplash;
  static DebrisSettings debris;
  static BurnSettings burn;
  static DebrisSettings spark;
  static StreakSettings streak;
  static GlassSettings glass[3];      // "Glass", "Glass2", "GlassCarWindow"
  static CollisionDustSettings collisionDust;
  static SmokeTrailSettings fire;
  static TireEffectSettings tire[5];  // by SurfaceEffectKind
  static BodyEffectSettings body[5];  // by SurfaceEffectKind
  static ObjectDustSettings objectDust;
  static ObjectSparkSettings objectSpark;
  static ObjectDebrisSettings objectDebris[2];   // 0 "Object.Debris", 1 "Object.DebrisStreaks"
  static VaporSettings vapor;
  static GlobalEffectSettings global;

  // Maps every effect table, "Data.Effect.Exhaust" first and
  // "Data.Effect.Vapor" last, map-only: a missing table is fatal
  // ("PropertyDb/AddMappedTable: Table '%s' not found!"), a key of another
  // type too; a missing key leaves its field as it was.
  static void BindAll();
  // Maps "Data.Effect.GlobalSettings" the same way.
  static void BindGlobal();
  // Every block back to zero (the state before the first mapping).
  static void ClearAll();
};

}  // namespace vv

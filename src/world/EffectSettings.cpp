/*
 * Ties the tuning blocks of the visual effects to tables of the property database, so that data
 * under "Data.Effect" supplies their values. Each block type has a key table giving a name, a
 * value type and a byte offset for its fields, and Map registers one such table with one block
 * under a path. BindAll covers every block but the global one, which BindGlobal handles on its
 * own. The blocks are static because the registration is persistent and keeps referring to their
 * addresses. ClearAll puts default values back without touching the registrations.
 */
#include "world/EffectSettings.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "core/FatalError.h"
#include "core/PropertyDb.h"

namespace vv {

// These definitions give each block its storage for the whole run of the program, which the
// bindings made below rely on.
ExhaustSettings EffectSettings::exhaust;
// Two blocks of one layout: BindAll ties index 0 to "BackFire" and index 1 to "Nitro".
FlameSettings EffectSettings::backFire[2];
FlameSettings EffectSettings::jet;
TireSmokeSettings EffectSettings::tireSmoke;
BlastSettings EffectSettings::blast;
SmokeTrailSettings EffectSettings::smokeTrail;
WaterSplashSettings EffectSettings::waterSplash;
DebrisSettings EffectSettings::debris;
BurnSettings EffectSettings::burn;
// Sparks share the debris layout, so a key added for debris is also a key of the spark table.
DebrisSettings EffectSettings::spark;
StreakSettings EffectSettings::streak;
// Index 0 is bound to "Glass", 1 to "Glass2" and 2 to "GlassCarWindow".
GlassSettings EffectSettings::glass[3];
CollisionDustSettings EffectSettings::collisionDust;
// Fire shares the smoke trail's layout and key table but has values of its own.
SmokeTrailSettings EffectSettings::fire;
// One block per surface name, in the order of kSurfaces in BindAll; the body blocks use the same
// order.
TireEffectSettings EffectSettings::tire[5];
BodyEffectSettings EffectSettings::body[5];
ObjectDustSettings EffectSettings::objectDust;
ObjectSparkSettings EffectSettings::objectSpark;
ObjectDebrisSettings EffectSettings::objectDebris[2];
VaporSettings EffectSettings::vapor;
GlobalEffectSettings EffectSettings::global;

namespace {

// Short names that keep the key tables below readable.
constexpr uint32_t kBool = kEffectBool;
constexpr uint32_t kInt = kEffectInt;
constexpr uint32_t kFloat = kEffectFloat;
constexpr uint32_t kRange = kEffectRange;
constexpr uint32_t kVector4 = kEffectVector4;
// The null name marks the end of a key table. AddMappedTable gets a bare pointer without a count,
// so a table lacking this entry would be read past its end.
constexpr PropertyMapping kEnd = {nullptr, 0, 0};

// The field's own name becomes the key text, so renaming a field also renames the key the data
// must use. The compiler checks that the field exists, but not that the type given here fits it; a
// wrong type would go unnoticed.
#define VV_KEY(Block, field, type) {#field, type, offsetof(Block, field)}

// Takes the block type as a parameter and leaves out the end entry, so the list can be placed in a
// table with more keys after it. The spelling "Propability" is part of the key and has to match
// the data.
#define VV_EXHAUST_KEYS(B)                                                                            \
  VV_KEY(B, MinScreenSize, kFloat), VV_KEY(B, Propability, kFloat), VV_KEY(B, Lifetime, kRange),     \
      VV_KEY(B, AngleSpeed, kFloat), VV_KEY(B, Size, kRange), VV_KEY(B, Grow, kRange),               \
      VV_KEY(B, MinTurbulence, kFloat), VV_KEY(B, AddSpeedTurbulence, kFloat),                       \
      VV_KEY(B, AddLoadTurbulence, kFloat), VV_KEY(B, MinVelocity, kFloat),                          \
      VV_KEY(B, AddLoadVelocity, kFloat), VV_KEY(B, Damping, kFloat), VV_KEY(B, MinAlpha, kFloat),   \
      VV_KEY(B, AddLoadAlpha, kFloat), VV_KEY(B, FadePeak, kFloat)

// Also the starting point of the flame keys, which copy everything but the end entry.
const PropertyMapping kExhaust[] = {VV_EXHAUST_KEYS(ExhaustSettings), kEnd};

// The flame blocks extend the exhaust layout by "Count"; the base part sits
// at the block's start, so its offsets hold for both.
const std::vector<PropertyMapping>& FlameKeys() {
  // Built on the first call and kept from then on, so the pointer BindAll takes from it stays
  // valid.
  static const std::vector<PropertyMapping> keys = [] {
    // The minus one drops the end entry, which would otherwise hide "Count" behind it. The 15
    // exhaust keys, "Count" and a new end entry make 17 entries.
    std::vector<PropertyMapping> k(std::begin(kExhaust), std::end(kExhaust) - 1);
    // The offset of Count is measured on a real object, because offsetof is only guaranteed for
    // standard-layout types and a block that adds a field to a base with fields is not one.
    static const FlameSettings probe;
    const auto count = reinterpret_cast<uintptr_t>(&probe.Count) - reinterpret_cast<uintptr_t>(&probe);
    k.push_back({"Count", kInt, count});
    k.push_back(kEnd);
    return k;
  }();
  return keys;
}

// Belongs to "Data.Effect.TireSmoke". The similarly named "Data.Effect.Tire.TireSmoke" is one of
// the five surface blocks and uses kTire instead.
const PropertyMapping kTireSmoke[] = {
    VV_KEY(TireSmokeSettings, MinScreenSize, kFloat), VV_KEY(TireSmokeSettings, MinEmitAlpha, kFloat),
    VV_KEY(TireSmokeSettings, DelayDistance, kFloat), VV_KEY(TireSmokeSettings, DelayTimeMs, kInt),
    VV_KEY(TireSmokeSettings, Spread, kFloat),        VV_KEY(TireSmokeSettings, Upwards, kFloat),
    VV_KEY(TireSmokeSettings, FollowEmitter, kFloat), VV_KEY(TireSmokeSettings, Size, kRange),
    VV_KEY(TireSmokeSettings, Grow, kRange),          VV_KEY(TireSmokeSettings, Lifetime, kRange),
    VV_KEY(TireSmokeSettings, AngleSpeed, kFloat),    VV_KEY(TireSmokeSettings, Damping, kFloat),
    VV_KEY(TireSmokeSettings, Alpha, kFloat),         VV_KEY(TireSmokeSettings, FadePeak, kFloat),
    kEnd};

// The plain keys and the Smoke keys differ in type even where the names match: Grow and Alpha are
// ranges, while SmokeGrow and SmokeAlpha are single floats. The two sets cannot be swapped without
// changing the block.
const PropertyMapping kBlast[] = {
    VV_KEY(BlastSettings, MinScreenSize, kFloat),   VV_KEY(BlastSettings, Size, kRange),
    VV_KEY(BlastSettings, Grow, kRange),            VV_KEY(BlastSettings, Lifetime, kRange),
    VV_KEY(BlastSettings, AngleSpeed, kFloat),      VV_KEY(BlastSettings, Damping, kFloat),
    VV_KEY(BlastSettings, Alpha, kRange),           VV_KEY(BlastSettings, FadePeak, kFloat),
    VV_KEY(BlastSettings, NumRingParticles, kInt),  VV_KEY(BlastSettings, NumFirePerTick, kInt),
    VV_KEY(BlastSettings, FireOffsetByTime, kFloat), VV_KEY(BlastSettings, FireVelocity, kRange),
    VV_KEY(BlastSettings, BlastSpeed, kFloat),      VV_KEY(BlastSettings, UnitBlastForce, kFloat),
    VV_KEY(BlastSettings, RingLife, kFloat),        VV_KEY(BlastSettings, RingGrow, kFloat),
    VV_KEY(BlastSettings, SmokeCount, kInt),        VV_KEY(BlastSettings, SmokeSize, kFloat),
    VV_KEY(BlastSettings, SmokeLife, kFloat),       VV_KEY(BlastSettings, SmokeGrow, kFloat),
    VV_KEY(BlastSettings, SmokeUpwards, kFloat),    VV_KEY(BlastSettings, SmokeAlpha, kFloat),
    VV_KEY(BlastSettings, SmokeFadePeak, kFloat),   VV_KEY(BlastSettings, SmokeDampen, kFloat),
    VV_KEY(BlastSettings, Physics, kBool),          kEnd};

// Serves both the smoke trail and the fire block, so a change here affects the two paths.
const PropertyMapping kSmokeTrail[] = {
    VV_KEY(SmokeTrailSettings, Spacing, kFloat),       VV_KEY(SmokeTrailSettings, Spread, kFloat),
    VV_KEY(SmokeTrailSettings, Follow, kFloat),        VV_KEY(SmokeTrailSettings, SizePerRadius, kRange),
    VV_KEY(SmokeTrailSettings, Grow, kRange),          VV_KEY(SmokeTrailSettings, Lifetime, kRange),
    VV_KEY(SmokeTrailSettings, AngleSpeed, kFloat),    VV_KEY(SmokeTrailSettings, Damping, kFloat),
    VV_KEY(SmokeTrailSettings, Alpha, kFloat),         VV_KEY(SmokeTrailSettings, FadePeak, kFloat),
    VV_KEY(SmokeTrailSettings, AccelerationY, kRange), VV_KEY(SmokeTrailSettings, ColorRange, kRange),
    kEnd};

// Size, Grow and Lifetime are ranges here, but their Ring counterparts are single floats.
const PropertyMapping kWaterSplash[] = {
    VV_KEY(WaterSplashSettings, NumParticles, kInt),       VV_KEY(WaterSplashSettings, SplashRadius, kFloat),
    VV_KEY(WaterSplashSettings, Gravity, kFloat),          VV_KEY(WaterSplashSettings, VelocityUp, kRange),
    VV_KEY(WaterSplashSettings, VelocitySpread, kRange),   VV_KEY(WaterSplashSettings, Size, kRange),
    VV_KEY(WaterSplashSettings, Grow, kRange),             VV_KEY(WaterSplashSettings, Lifetime, kRange),
    VV_KEY(WaterSplashSettings, Alpha, kRange),            VV_KEY(WaterSplashSettings, AngleSpeed, kFloat),
    {"Fade peak", kFloat, offsetof(WaterSplashSettings, FadePeak)},
    VV_KEY(WaterSplashSettings, Damping, kFloat),          VV_KEY(WaterSplashSettings, RingSpeed, kFloat),
    VV_KEY(WaterSplashSettings, RingSize, kFloat),         VV_KEY(WaterSplashSettings, RingGrow, kFloat),
    VV_KEY(WaterSplashSettings, RingLifetime, kFloat),     VV_KEY(WaterSplashSettings, PeakVolumeAtForce, kFloat),
    kEnd};

// Used for debris and for sparks. MinCount and MaxCount are whole numbers, while the count per hit
// velocity is a float.
const PropertyMapping kDebris[] = {
    VV_KEY(DebrisSettings, CountPerHitVelocity, kFloat), VV_KEY(DebrisSettings, MinCount, kInt),
    VV_KEY(DebrisSettings, MaxCount, kInt),              VV_KEY(DebrisSettings, Size, kRange),
    VV_KEY(DebrisSettings, Life, kRange),                VV_KEY(DebrisSettings, Gravity, kFloat),
    VV_KEY(DebrisSettings, AngleSpeed, kFloat),          kEnd};

// Fire and smoke have their own keys for similar things, not always of one type: FireGrow is a
// single float and SmokeGrow a range. Both iteration counts are integers.
const PropertyMapping kBurn[] = {
    VV_KEY(BurnSettings, FireStartThreshold, kFloat), VV_KEY(BurnSettings, FireIterations, kInt),
    VV_KEY(BurnSettings, FireRadius, kFloat),         VV_KEY(BurnSettings, FireSizePerRadius, kRange),
    VV_KEY(BurnSettings, FireUpVelocity, kRange),     VV_KEY(BurnSettings, FireAlpha, kRange),
    VV_KEY(BurnSettings, FireAngleSpeed, kFloat),     VV_KEY(BurnSettings, FireLife, kRange),
    VV_KEY(BurnSettings, FireGrow, kFloat),           VV_KEY(BurnSettings, SmokeIterations, kInt),
    VV_KEY(BurnSettings, SmokeSpread, kFloat),        VV_KEY(BurnSettings, SmokeUpVelocity, kRange),
    VV_KEY(BurnSettings, SmokeAccelVelocity, kRange), VV_KEY(BurnSettings, SmokeLife, kRange),
    VV_KEY(BurnSettings, SmokeSizePerRadius, kRange), VV_KEY(BurnSettings, SmokeGrow, kRange),
    VV_KEY(BurnSettings, SmokeAngleSpeed, kFloat),    VV_KEY(BurnSettings, SmokeAlpha, kRange),
    VV_KEY(BurnSettings, SmokeToneRange, kRange),     VV_KEY(BurnSettings, SmokeSpeedFalloff, kRange),
    VV_KEY(BurnSettings, FireSpeedFade, kFloat),      VV_KEY(BurnSettings, FireSpeedLife, kFloat),
    VV_KEY(BurnSettings, FireSpeedQuicken, kFloat),   VV_KEY(BurnSettings, AmountRandomize, kFloat),
    VV_KEY(BurnSettings, SmokeSpeedFade, kFloat),     VV_KEY(BurnSettings, SmokeSpeedLife, kFloat),
    VV_KEY(BurnSettings, SmokeSpeedQuicken, kFloat),  kEnd};

// Scratches and hits have separate integer limits, MaxScratchIterations and MaxHitIterations; the
// remaining keys are floats or ranges.
const PropertyMapping kStreak[] = {
    VV_KEY(StreakSettings, MaxScratchIterations, kInt), VV_KEY(StreakSettings, AmountScale, kFloat),
    VV_KEY(StreakSettings, Size, kRange),               VV_KEY(StreakSettings, Life, kRange),
    VV_KEY(StreakSettings, Gravity, kFloat),            VV_KEY(StreakSettings, ExplosionMul, kFloat),
    VV_KEY(StreakSettings, MoveInwards, kRange),        VV_KEY(StreakSettings, VelocityInwards, kRange),
    VV_KEY(StreakSettings, RandomPos, kFloat),          VV_KEY(StreakSettings, UpVelocity, kRange),
    VV_KEY(StreakSettings, Backwards, kRange),          VV_KEY(StreakSettings, CountPerHitVelocity, kFloat),
    VV_KEY(StreakSettings, MaxHitIterations, kInt),     VV_KEY(StreakSettings, HitSpread, kRange),
    VV_KEY(StreakSettings, NormalVelocityMul, kFloat),  kEnd};

// One table for all three glass blocks, so they accept the same keys and differ only in their
// values.
const PropertyMapping kGlass[] = {
    VV_KEY(GlassSettings, Count, kInt),     VV_KEY(GlassSettings, Size, kRange),
    VV_KEY(GlassSettings, Life, kRange),    VV_KEY(GlassSettings, Gravity, kFloat),
    VV_KEY(GlassSettings, AngleSpeed, kFloat), VV_KEY(GlassSettings, NonAnimatedPropability, kFloat),
    kEnd};

// Has the twelve key names of kSmokeTrail plus NormalVelocity and UpwardsPerGrow, but Alpha is a
// range here and a single float there. The smoke trail table therefore cannot stand in for this
// one.
const PropertyMapping kCollisionDust[] = {
    VV_KEY(CollisionDustSettings, Spacing, kFloat),        VV_KEY(CollisionDustSettings, Spread, kFloat),
    VV_KEY(CollisionDustSettings, Follow, kFloat),         VV_KEY(CollisionDustSettings, SizePerRadius, kRange),
    VV_KEY(CollisionDustSettings, Grow, kRange),           VV_KEY(CollisionDustSettings, Lifetime, kRange),
    VV_KEY(CollisionDustSettings, AngleSpeed, kFloat),     VV_KEY(CollisionDustSettings, Damping, kFloat),
    VV_KEY(CollisionDustSettings, Alpha, kRange),          VV_KEY(CollisionDustSettings, FadePeak, kFloat),
    VV_KEY(CollisionDustSettings, AccelerationY, kRange),  VV_KEY(CollisionDustSettings, ColorRange, kRange),
    VV_KEY(CollisionDustSettings, NormalVelocity, kFloat), VV_KEY(CollisionDustSettings, UpwardsPerGrow, kFloat),
    kEnd};

// Shared by the five surface blocks of the tires. This is the only table with four-component
// values: the two UpGainFromState keys and PropabilityFromState, each of which needs a field of
// that size in the block.
const PropertyMapping kTire[] = {
    VV_KEY(TireEffectSettings, Size, kRange),
    VV_KEY(TireEffectSettings, Lifetime, kRange),
    VV_KEY(TireEffectSettings, Grow, kRange),
    VV_KEY(TireEffectSettings, StartAngle, kRange),
    VV_KEY(TireEffectSettings, AngleSpeed, kFloat),
    VV_KEY(TireEffectSettings, Gravity, kFloat),
    VV_KEY(TireEffectSettings, Alpha, kFloat),
    VV_KEY(TireEffectSettings, FadePeak, kFloat),
    VV_KEY(TireEffectSettings, UpGainFromStateMin, kVector4),
    VV_KEY(TireEffectSettings, UpGainFromStateMaxMin, kVector4),
    VV_KEY(TireEffectSettings, UpGainConstant, kRange),
    VV_KEY(TireEffectSettings, PropabilityFromState, kVector4),
    VV_KEY(TireEffectSettings, PropabilityRange, kRange),
    VV_KEY(TireEffectSettings, Slip, kFloat),
    VV_KEY(TireEffectSettings, FollowLinear, kRange),
    VV_KEY(TireEffectSettings, FollowRotational, kRange),
    VV_KEY(TireEffectSettings, OutwardsVelocity, kRange),
    VV_KEY(TireEffectSettings, MasterPropability, kFloat),
    kEnd};

// Shared by the five surface blocks of the body. Enabled is a bool, so a single surface can carry
// its own switch.
const PropertyMapping kBody[] = {
    VV_KEY(BodyEffectSettings, Enabled, kBool),           VV_KEY(BodyEffectSettings, MinEmitAtSpeed, kFloat),
    VV_KEY(BodyEffectSettings, Propability, kFloat),      VV_KEY(BodyEffectSettings, Size, kRange),
    VV_KEY(BodyEffectSettings, Lifetime, kRange),         VV_KEY(BodyEffectSettings, Grow, kRange),
    VV_KEY(BodyEffectSettings, AngleSpeed, kFloat),       VV_KEY(BodyEffectSettings, Gravity, kFloat),
    VV_KEY(BodyEffectSettings, Alpha, kFloat),            VV_KEY(BodyEffectSettings, FadePeak, kFloat),
    VV_KEY(BodyEffectSettings, UpwardsBase, kRange),      VV_KEY(BodyEffectSettings, UpwardsPerVelocity, kFloat),
    VV_KEY(BodyEffectSettings, FollowLinear, kRange),     VV_KEY(BodyEffectSettings, Spread, kFloat),
    kEnd};

// The lifetime key is "Life" here, as in the debris, glass and vapor tables, whereas the exhaust,
// trail and tire tables say "Lifetime". The data has to use the spelling of its own table.
const PropertyMapping kObjectDust[] = {
    VV_KEY(ObjectDustSettings, HitVelocityThreshold, kFloat), VV_KEY(ObjectDustSettings, Upwards, kRange),
    VV_KEY(ObjectDustSettings, ObjectRadiusFactor, kFloat),   VV_KEY(ObjectDustSettings, ObjectImpactFactor, kFloat),
    VV_KEY(ObjectDustSettings, RadiusRange, kRange),          VV_KEY(ObjectDustSettings, Size, kRange),
    VV_KEY(ObjectDustSettings, Grow, kRange),                 VV_KEY(ObjectDustSettings, Life, kRange),
    VV_KEY(ObjectDustSettings, AngleSpeed, kFloat),           VV_KEY(ObjectDustSettings, Alpha, kRange),
    VV_KEY(ObjectDustSettings, FadePeak, kFloat),             kEnd};

// MaxCount has no MinCount beside it, unlike in the two debris tables.
const PropertyMapping kObjectSpark[] = {
    VV_KEY(ObjectSparkSettings, HitVelocityThreshold, kFloat), VV_KEY(ObjectSparkSettings, AmountScale, kFloat),
    VV_KEY(ObjectSparkSettings, MaxCount, kInt),               VV_KEY(ObjectSparkSettings, Upwards, kRange),
    VV_KEY(ObjectSparkSettings, Size, kRange),                 VV_KEY(ObjectSparkSettings, Life, kRange),
    VV_KEY(ObjectSparkSettings, RandomPos, kFloat),            VV_KEY(ObjectSparkSettings, HitSpread, kRange),
    kEnd};

// Used for object debris and for its streaks. The count goes by volume here, not by hit velocity
// as in kDebris, so the two debris tables describe different blocks.
const PropertyMapping kObjectDebris[] = {
    VV_KEY(ObjectDebrisSettings, MinScreenSize, kFloat), VV_KEY(ObjectDebrisSettings, CountPerVolume, kFloat),
    VV_KEY(ObjectDebrisSettings, MinCount, kInt),        VV_KEY(ObjectDebrisSettings, MaxCount, kInt),
    VV_KEY(ObjectDebrisSettings, Size, kRange),          VV_KEY(ObjectDebrisSettings, Life, kRange),
    VV_KEY(ObjectDebrisSettings, Upwards, kRange),       VV_KEY(ObjectDebrisSettings, Gravity, kFloat),
    VV_KEY(ObjectDebrisSettings, AngleSpeed, kFloat),    VV_KEY(ObjectDebrisSettings, BaseSpreadVelocity, kRange),
    kEnd};

// All values are ranges except AngleSpeed and FadePeak.
const PropertyMapping kVapor[] = {
    VV_KEY(VaporSettings, Upwards, kRange), VV_KEY(VaporSettings, RadiusRange, kRange),
    VV_KEY(VaporSettings, Size, kRange),    VV_KEY(VaporSettings, Grow, kRange),
    VV_KEY(VaporSettings, Life, kRange),    VV_KEY(VaporSettings, AngleSpeed, kFloat),
    VV_KEY(VaporSettings, Alpha, kRange),   VV_KEY(VaporSettings, FadePeak, kFloat),
    kEnd};

// A single key, bound apart from the others by BindGlobal.
const PropertyMapping kGlobal[] = {VV_KEY(GlobalEffectSettings, ParticleFillLimit, kInt), kEnd};

#undef VV_EXHAUST_KEYS
#undef VV_KEY

// Registers one block under one path. The block pointer is untyped, so nothing checks that `keys`
// was made for that block's type: a mismatched pair would apply offsets to the wrong layout. The
// database must exist before the first call; without it the program stops, naming the path that
// was being bound.
void Map(const char* path, const PropertyMapping* keys, void* block) {
  PropertyDb* db = GetPropertyDb();
  if (!db) FatalError("PropertyDb/AddMappedTable: Table '%s' not found!", path);
  db->AddMappedTable(path, keys, TABLE_PERSISTENT, block);
}

}  // namespace

// Needs the property database to be in place. Blocks that share a layout pass the same key table
// with different addresses, and the global block is left to BindGlobal.
void EffectSettings::BindAll() {
  using E = EffectSettings;
  // All three flame blocks use this one list, whose storage lives as long as the program.
  const PropertyMapping* flame = FlameKeys().data();
  Map("Data.Effect.Exhaust", kExhaust, &E::exhaust);
  Map("Data.Effect.BackFire", flame, &E::backFire[0]);
  Map("Data.Effect.Nitro", flame, &E::backFire[1]);
  Map("Data.Effect.Jet", flame, &E::jet);
  Map("Data.Effect.TireSmoke", kTireSmoke, &E::tireSmoke);
  Map("Data.Effect.Blast", kBlast, &E::blast);
  Map("Data.Effect.SmokeTrail", kSmokeTrail, &E::smokeTrail);
  Map("Data.Effect.WaterSplash", kWaterSplash, &E::waterSplash);
  Map("Data.Effect.Debris", kDebris, &E::debris);
  Map("Data.Effect.Burn", kBurn, &E::burn);
  Map("Data.Effect.Spark", kDebris, &E::spark);
  Map("Data.Effect.Streak", kStreak, &E::streak);
  Map("Data.Effect.Glass", kGlass, &E::glass[0]);
  Map("Data.Effect.Glass2", kGlass, &E::glass[1]);
  Map("Data.Effect.GlassCarWindow", kGlass, &E::glass[2]);
  Map("Data.Effect.CollisionDust", kCollisionDust, &E::collisionDust);
  Map("Data.Effect.Fire", kSmokeTrail, &E::fire);
  // The position in this list is the index into both `tire` and `body`, so reordering it would
  // move each surface's values to another block. Its length must stay in step with the two arrays
  // and the loop bounds.
  static const char* const kSurfaces[5] = {"Dust", "Dirt", "TireSmoke", "SurfaceDebris", "Water"};
  for (int i = 0; i < 5; ++i) {
    // For i = 4 this gives "Data.Effect.Tire.Water", bound to tire[4].
    const std::string path = std::string("Data.Effect.Tire.") + kSurfaces[i];
    Map(path.c_str(), kTire, &E::tire[i]);
  }
  for (int i = 0; i < 5; ++i) {
    // The same five surfaces under another parent: i = 0 gives "Data.Effect.Body.Dust", bound to
    // body[0].
    const std::string path = std::string("Data.Effect.Body.") + kSurfaces[i];
    Map(path.c_str(), kBody, &E::body[i]);
  }
  Map("Data.Effect.Object.Dust", kObjectDust, &E::objectDust);
  Map("Data.Effect.Object.Spark", kObjectSpark, &E::objectSpark);
  Map("Data.Effect.Object.Debris", kObjectDebris, &E::objectDebris[0]);
  Map("Data.Effect.Object.DebrisStreaks", kObjectDebris, &E::objectDebris[1]);
  Map("Data.Effect.Vapor", kVapor, &E::vapor);
}

// Separate from BindAll, so the particle limit can be bound without the other blocks.
void EffectSettings::BindGlobal() { Map("Data.Effect.GlobalSettings", kGlobal, &global); }

// Assigns a freshly initialised value to each block in place, so the addresses held by the
// bindings stay right. The global block is included although BindAll does not bind it. A new block
// has to be added here as well, or it would keep its old values.
void EffectSettings::ClearAll() {
  exhaust = {};
  // Taken by reference, since a copy would leave the array elements unchanged.
  for (auto& b : backFire) b = {};
  jet = {};
  tireSmoke = {};
  blast = {};
  smokeTrail = {};
  waterSplash = {};
  debris = {};
  burn = {};
  spark = {};
  streak = {};
  for (auto& b : glass) b = {};
  collisionDust = {};
  fire = {};
  for (auto& b : tire) b = {};
  for (auto& b : body) b = {};
  objectDust = {};
  objectSpark = {};
  for (auto& b : objectDebris) b = {};
  vapor = {};
  global = {};
}

}  // namespace vv

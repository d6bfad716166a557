/*
 * Maps emitter descriptions from the property database into a fixed array of types and spawns
 * particles from them. LoadTypes fills the array, FindType makes an emitter that points into it,
 * and each Update draws at random whether an enabled effect fires. A firing effect picks a point
 * in the type's shape, moves it by the placement, and fills and emits one record per particle that
 * some view can see. The types are shared by all emitters and no lock guards them.
 */
#include "world/AmbientEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "core/PropertyDb.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kBool = kEffectBool, kInt = kEffectInt, kFloat = kEffectFloat, kRange = kEffectRange;
constexpr uint32_t kVector3 = kEffectVector3, kVector4 = kEffectVector4;
constexpr uint32_t kPrefix = MakePropertyTypeWord(PROPTYPE_STRING, 32, 0);

#define VV_FX(field, type) {#field, type, offsetof(AmbientEffectSettings, field)}
// Each entry ties a database key, spelled exactly like the field, to the field's type and byte
// offset. Renaming a field therefore renames its key. The null entry ends the list.
const PropertyMapping kEffectKeys[] = {
    VV_FX(Enable, kBool),           VV_FX(Count, kInt),
    VV_FX(Propability, kFloat),     VV_FX(Size, kRange),
    VV_FX(Grow, kRange),            VV_FX(Lifetime, kRange),
    VV_FX(Billboard, kBool),        VV_FX(AngleSpeed1, kRange),
    VV_FX(AngleSpeed2, kRange),     VV_FX(Velocity, kRange),
    VV_FX(Spread, kRange),          VV_FX(Gravity, kFloat),
    VV_FX(AccelerationMin, kVector3), VV_FX(AccelerationMax, kVector3),
    VV_FX(Damping, kFloat),         VV_FX(GlobalParticleColor, kBool),
    VV_FX(ColorMin, kVector4),      VV_FX(ColorMax, kVector4),
    VV_FX(FadePeak, kFloat),        VV_FX(MappingU0, kInt),
    VV_FX(MappingV0, kInt),         VV_FX(MappingWidth, kInt),
    VV_FX(MappingHeight, kInt),     VV_FX(MappingColumns, kInt),
    VV_FX(MappingRows, kInt),       VV_FX(TextureAnimation, kBool),
    VV_FX(MinScreenSize, kFloat),   {nullptr, 0, 0},
};
#undef VV_FX
const PropertyMapping kTypeKeys[] = {
    {"Prefix", kPrefix, offsetof(AmbientEmitterType, Prefix)},
    {"BoundRadius", kFloat, offsetof(AmbientEmitterType, BoundRadius)},
    {"Shape", kInt, offsetof(AmbientEmitterType, Shape)},
    {"Area", kVector3, offsetof(AmbientEmitterType, Area)},
    {nullptr, 0, 0},
};

// Both the database mappings and the emitters hold addresses inside this array, so its elements
// must stay where they are; a growing container would not do.
AmbientEmitterType types[AmbientEmitter::kMaxTypes];
int typeCount = 0;
bool loaded = false;

// The draw masked by a count below 1 taken as 1.
uint32_t Column(uint32_t bits, int32_t count) { return bits & uint32_t(std::max(count, 1) - 1); }

}  // namespace

int AmbientEmitter::LoadTypes() {
  if (loaded) return typeCount;
  // Set before the database is looked at: a first call that finds no emitter table is not repeated
  // until ClearTypes.
  loaded = true;
  PropertyDb* db = GetPropertyDb();
  // A database without emitters (a test's) has no types.
  PropertyDb* root = db && db->HasTable("Data.Effect.Emitter") ? db->GetTable("Data.Effect.Emitter") : nullptr;
  if (!root) return typeCount;
  for (PropertyDb* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    const std::string path = child->GetPath();
    if (!db->HasTable((path + ".Fx1").c_str())) continue;
    // Goes on instead of stopping, so that every type left out gets its own message.
    if (typeCount == kMaxTypes) {
      std::fprintf(stderr, "Velvane 2: emitter type '%s' left out: at most %d emitter types load\n", path.c_str(),
                   kMaxTypes);
      continue;
    }
    AmbientEmitterType& t = types[typeCount++];
    db->AddMappedTable(path.c_str(), kTypeKeys, TABLE_PERSISTENT, &t);
    db->AddMappedTable((path + ".Fx1").c_str(), kEffectKeys, TABLE_PERSISTENT, &t.fx[0]);
    // Without a second table the effect is switched off, and Update passes over it.
    if (db->HasTable((path + ".Fx2").c_str()))
      db->AddMappedTable((path + ".Fx2").c_str(), kEffectKeys, TABLE_PERSISTENT, &t.fx[1]);
    else
      t.fx[1].Enable = 0;
  }
  return typeCount;
}

int AmbientEmitter::TypeCount() { return typeCount; }
// The index is not checked: the caller keeps it from 0 to TypeCount() - 1.
const AmbientEmitterType& AmbientEmitter::Type(int i) { return types[i]; }

// Slots are reset in place, so an emitter still pointing at one finds both effects disabled and
// emits nothing.
void AmbientEmitter::ClearTypes() {
  for (AmbientEmitterType& t : types) t = AmbientEmitterType();
  typeCount = 0;
  loaded = false;
}

std::unique_ptr<AmbientEmitter> AmbientEmitter::FindType(const std::string& name) {
  for (int i = 0; i < typeCount; ++i) {
    const char* prefix = types[i].Prefix;
    // The length is bounded because a prefix that fills all 32 characters has no terminator.
    // "smoke" picks "smoke_01", and an empty prefix picks any name, so the order of the types
    // matters.
    const size_t length = strnlen(prefix, sizeof types[i].Prefix);
    if (length > name.size() || std::strncmp(prefix, name.c_str(), length) != 0) continue;
    auto emitter = std::make_unique<AmbientEmitter>();
    emitter->type = &types[i];
    return emitter;
  }
  return nullptr;
}

void AmbientEmitter::Update() {
  ParticleSystem* system = ParticleSystem::Instance();
  if (!system || !type) return;
  for (const AmbientEffectSettings& fx : type->fx)
    if (fx.Enable) Update(*system, *type, placement, fx);
}

// Area is read differently by each shape: half extents for the box, half extents in x and z (from
// a.x and a.y) for the rectangle, and the two limits of the radius for the sphere and the ring.
Vector3 AmbientEmitter::SpawnOffset(int32_t shape, const Vector3& a) {
  switch (shape) {
    case AmbientEmitterType::kBox: {
      const float s1 = DrawSigned(), s2 = DrawSigned(), s3 = DrawSigned();
      return {s1 * a.x, s2 * a.y, s3 * a.z};
    }
    case AmbientEmitterType::kSphere: {
      // With Area.x 2 and Area.y 5, a draw of 0.5 gives a radius of 3.5.
      const float r = a.x + DrawUnit() * (a.y - a.x);
      const float p = 2.0f * kPi * DrawUnit();
      const float q = kPi * DrawUnit();
      return Vector3{std::cos(p) * std::sin(q), std::sin(p) * std::sin(q), std::cos(q)} * r;
    }
    case AmbientEmitterType::kRectangle: {
      const float s1 = DrawSigned(), s2 = DrawSigned();
      return {s1 * a.x, 0.0f, s2 * a.y};
    }
    case AmbientEmitterType::kRing: {
      const float r = a.x + DrawUnit() * (a.y - a.x);
      const float p = 2.0f * kPi * DrawUnit();
      return Vector3{std::cos(p), 0.0f, std::sin(p)} * r;
    }
    default:
      return {};
  }
}

void AmbientEmitter::Update(ParticleSystem& system, const AmbientEmitterType& type, const Matrix4& m,
                            const AmbientEffectSettings& f) {
  // One draw decides for the whole burst of Count particles. Written as a negation so that a NaN
  // chance does not fire either.
  if (!(DrawUnit() <= f.Propability) || f.Count <= 0) return;
  // Visibility is tested before the size is drawn, so the larger end of the range stands in for
  // it.
  const float sizeTerm = std::max(f.Size.min, f.Size.max);
  for (int n = 0; n < f.Count; ++n) {
    const Vector3 w = m.TransformPoint(SpawnOffset(type.Shape, type.Area));
    const ViewFlags views = VisibleViews(system, w, sizeTerm);
    if (!views.Any()) continue;
    BillboardMotion motion;
    motion.position = w;
    motion.size = RandomIn(f.Size);
    motion.growPerSecond = RandomIn(f.Grow);
    motion.life = RandomIn(f.Lifetime);
    ParticleRecord r;
    // Rotating particles start at one of 1024 angles and take their speed from one of the two
    // ranges, chosen by a draw against 0.5.
    if (!f.Billboard) {
      r.angle = uint16_t(DrawBits() & 1023);
      motion.angleSpeed = DrawUnit() < 0.5f ? RandomIn(f.AngleSpeed2) : RandomIn(f.AngleSpeed1);
    }
    const float e = RandomIn(f.Spread) * (kPi / 180.0f);
    const float p = 2.0f * kPi * DrawUnit();
    // e tilts away from the y axis and p turns around it: a spread of 0 gives (0, 1, 0), a spread
    // of 90 degrees a horizontal direction.
    const Vector3 d = Vector3{std::sin(p) * std::sin(e), std::cos(e), std::cos(p) * std::sin(e)} * RandomIn(f.Velocity);
    motion.velocity = m.TransformVector(d);
    // One draw serves all three components, so the result lies on the line between the two limits.
    // The colour below shares one draw among its four channels in the same way.
    const float u = DrawUnit();
    motion.acceleration = m.TransformVector(f.AccelerationMin + (f.AccelerationMax - f.AccelerationMin) * u);
    // Subtracted after the transform, so gravity acts along the world's y however the emitter is
    // turned.
    motion.acceleration.y -= f.Gravity;
    const float cu = DrawUnit();
    const float* tint = system.TintColor();
    uint32_t channel[4];
    for (int c = 0; c < 4; ++c) {
      const float value = (f.ColorMin[c] + cu * (f.ColorMax[c] - f.ColorMin[c])) * (f.GlobalParticleColor ? tint[c] : 1.0f);
      channel[c] = ColorByte(value * 255.0f);
    }
    FillBillboard(system, motion, r);
    r.color = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
    // The mask needs a power of two to reach every column: 4 columns give mask 3. With width 2 and
    // MappingU0 8, a masked draw of 2 gives 2 * 2 + 8 = 12.
    const uint32_t column = Column(DrawBits() & 0xFFFF, f.MappingColumns) * uint32_t(f.MappingWidth) + uint32_t(f.MappingU0);
    const uint32_t row = Column(DrawBits() & 0xFFFF, f.MappingRows) * uint32_t(f.MappingHeight) + uint32_t(f.MappingV0);
    SetCell(r, uint8_t(column), uint8_t(row), uint8_t(f.MappingWidth), uint8_t(f.MappingHeight));
    if (f.TextureAnimation) r.cell[3] |= kAnimatedCell;
    r.fadePeak = UnitByte(f.FadePeak);
    r.retention = UnitByte(f.Damping);
    system.Emit(r, views.data());
  }
}

}  // namespace vv

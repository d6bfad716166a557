/*
 * Runs the movable objects of a track. LoadSettings reads a Lua table into the rigid body and must
 * come before Reset, which restores the pose and shape it stored. After that the body's callbacks
 * drive the object: ApplyForces adds gravity and drag and swaps in the damaged shape, OnMoved
 * copies the pose to the scene item and the light, and OnWake sets off the blast and the destroy
 * effect. The body holds pointers to this object and its shapes, so the object must not change
 * address.
 */
#include "world/DynamicObject.h"

#include <algorithm>
#include <cmath>

#include "core/FatalError.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"
#include "script/Lua.h"
#include "world/BonusTables.h"
#include "world/DynamicObjectManager.h"
#include "world/LightSprite.h"
#include "world/ObjectEffects.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometry.h"

namespace vv {

namespace {

constexpr float kDegreesToRadians = 0.0174528f;
constexpr float kDragFactor = 0.6025f;

bool HasField(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const bool present = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return present;
}

int ReadInt(lua_State* L, int table, const char* key, int fallback) {
  float value;
  return ReadScriptNumber(L, table, key, value) ? int(value) : fallback;
}

}  // namespace

// Leaves out untouched unless the field is a real number, so callers put the default in first. The
// type test also refuses a numeric string such as "5", which lua_tonumber would convert.
bool ReadScriptNumber(lua_State* L, int table, const char* key, float& out) {
  lua_getfield(L, table, key);
  const bool number = lua_type(L, -1) == LUA_TNUMBER;
  if (number) out = float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return number;
}

// Inertia for unit mass from half extents; round shapes stand along y. An unknown kind returns
// false with out unset, which LoadSettings treats as fatal.
bool ObjectUnitInertia(int inertia, const Vector3& h, Vector3& out) {
  const float sx = 2.0f * h.x, sy = 2.0f * h.y, sz = 2.0f * h.z;
  const float r = (2.0f * h.z + 2.0f * h.x) / 4.0f;
  const float r2 = r * r;
  switch (inertia) {
    case DynamicObject::kInertiaBox:
      out = {(sy * sy + sz * sz) / 12.0f, (sx * sx + sz * sz) / 12.0f, (sx * sx + sy * sy) / 12.0f};
      break;
    case DynamicObject::kInertiaCylinder:
      out = {sy * sy / 12.0f + r2 / 4.0f, r2 / 2.0f, sy * sy / 12.0f + r2 / 4.0f};
      break;
    case DynamicObject::kInertiaSphere:
      out = {0.4f * r2, 0.4f * r2, 0.4f * r2};
      break;
    case DynamicObject::kInertiaTube: {
      const float inner = 0.75f * r;
      out = {sy * sy / 12.0f + r2 / 3.0f, (r2 + inner * inner) / 2.0f, sy * sy / 12.0f + r2 / 3.0f};
      break;
    }
    default:
      return false;
  }
  // A very thin object would spin without end about its long axis.
  const float floor = 0.1f * std::max({out.x, out.y, out.z});
  // Half extents 0.05, 1, 0.05 as a box give about 0.334, 0.0017, 0.334, and the middle one is
  // raised to 0.0334.
  out = {std::max(out.x, floor), std::max(out.y, floor), std::max(out.z, floor)};
  return true;
}

DynamicObject::DynamicObject() {
  light.request = 1;
  light.lightA = 255;
  light.lightB = 255;
  light.unused = 0;
  body.flags |= kBodyAutoDisable;
  body.userData = this;
  body.owner = this;
  body.forceCallback = &DynamicObject::ForceHandler;
  body.postStepCallback = &DynamicObject::MovedHandler;
}

DynamicObject::~DynamicObject() { body.ClearJoints(); }

void DynamicObject::ForceHandler(float dt, void* user) { static_cast<DynamicObject*>(user)->ApplyForces(dt); }
void DynamicObject::MovedHandler(float, void* user) { static_cast<DynamicObject*>(user)->OnMoved(); }
void DynamicObject::WakeHandler(float, void* user) { static_cast<DynamicObject*>(user)->OnWake(); }

void DynamicObject::LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* objectType,
                                 InstanceItem* instanceItem, const std::string& instanceName, const Matrix4& placement,
                                 std::span<SceneNode* const>) {
  // A relative index would shift as values are pushed, so it is made absolute: -1 with five on the
  // stack becomes 5. Pseudo-indices stay as they are.
  if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
  type = objectType;
  light.unused = 1;
  item = instanceItem;

  Matrix4::ToQuaternion(placement, startOrientation);
  startPosition = placement.Translation();
  body.transform = placement;
  body.orientation = startOrientation;
  body.flags |= kBodyMoved;

  // The model's box gives the inertia and the drag; the type's boxes
  // (already widened to hold the pivot) collide.
  Vector3 half{kObjectBoxMinHalf, kObjectBoxMinHalf, kObjectBoxMinHalf};
  const MeshLod* model = item && item->lodSet ? item->lodSet->levels[0].model : nullptr;
  if (model) half = (model->boundsMax - model->boundsMin) * 0.5f;
  halfExtents_ = {std::max(half.x, kObjectBoxMinHalf), std::max(half.y, kObjectBoxMinHalf),
                  std::max(half.z, kObjectBoxMinHalf)};
  // Shape 0 is the intact object, shape 1 the damaged one; a part without a box takes the model's
  // extents about the pivot.
  for (int p = 0; p < 2; ++p) {
    const ObjectBox* box = type ? type->boxes[p] : nullptr;
    shapes_[p].box.centre = box ? box->offset : Vector3{};
    shapes_[p].box.halfExtents = box ? box->halfExtents : halfExtents_;
  }
  damaged_ = false;
  body.shape = &shapes_[0];

  float mass = 0.0f;
  // Negated so that NaN fails along with zero and negative masses; the inverse mass below divides
  // by it.
  if (!ReadScriptNumber(L, table, "Mass", mass) || !(mass > 0.0f))
    FatalError("Dynamic object<%s> needs a positive Mass", scriptName);
  ReadScriptNumber(L, table, "Restitution", restitution);
  collisionSound = ReadInt(L, table, "CollisionSound", 0);
  ReadScriptNumber(L, table, "WakeupVelocity", wakeThreshold);
  float reactivation = 1.25f;
  ReadScriptNumber(L, table, "ReactivationVelocity", reactivation);
  ReadScriptNumber(L, table, "DamageThreshold", damageThreshold);
  ReadScriptNumber(L, table, "AeroDragForce", aeroDrag);
  body.impactThreshold = wakeThreshold;
  body.impactThresholdReset = reactivation;
  body.factor = wakeThreshold;

  bonusType = ReadInt(L, table, "BonusType", 0);
  if (bonusType >= 0 && bonusType < kBonusTypeCount) ++bonusTables.loadCount[bonusType];
  // The car counts the objects it wakes by their bonus type.
  body.contactKind = bonusType;
  body.impactTag = collisionSound;
  body.bounce = restitution;

  lua_getfield(L, table, "Category");
  if (lua_isnil(L, -1)) FatalError("Dynamic object<%s> is missing category", scriptName);
  uint32_t category = 0;
  if (lua_istable(L, -1)) {
    // The keys are strings, so array entries do not count. Keys "1" and "3" give 5, and the mask
    // below drops bit 0, leaving 4.
    const char* keys[5] = {"1", "2", "3", "4", "5"};
    for (int k = 0; k < 5; ++k)
      if (HasField(L, lua_gettop(L), keys[k])) category |= 1u << k;
  }
  lua_pop(L, 1);
  body.proxy.category = category & ~1u;
  body.proxy.collideMask = kCollideMask;

  Vector3 unit;
  if (!ObjectUnitInertia(ReadInt(L, table, "Inertia", 0), halfExtents_, unit))
    FatalError("Invalid inertia type for %s", scriptName);
  body.mass = mass;
  body.inverseMass = 1.0f / mass;
  shapes_[0].SetUnitInertia(unit);
  // Damage is gathered for a two-part type alone, so a one-part object does not reach the swap in
  // ApplyForces.
  if (type && type->partCount == 2) {
    shapes_[1].SetUnitInertia(unit);
    body.flags |= kBodyAccumulateDamage;
  }

  float number;
  if (ReadScriptNumber(L, table, "ExplosionForce", number)) {
    explosionForce = int32_t(number);
    body.impactCallback = &DynamicObject::WakeHandler;
    wakeEffects_ = true;
  }
  if (ReadScriptNumber(L, table, "DestroyFx", number)) {
    effectFlags |= kDestroyEffect;
    destroyFx = uint8_t(number);
    body.impactCallback = &DynamicObject::WakeHandler;
    wakeEffects_ = true;
  }
  if (HasField(L, table, "EmitterFx")) effectFlags |= kEmitterEffect;
  if (HasField(L, table, "RotateX") || HasField(L, table, "RotateY") || HasField(L, table, "RotateZ")) {
    // Degrees per second kept in a byte, so 0 to 255 fit and 300 would wrap to 44.
    spinRates[0] = uint8_t(ReadInt(L, table, "RotateX", 0));
    spinRates[1] = uint8_t(ReadInt(L, table, "RotateY", 0));
    spinRates[2] = uint8_t(ReadInt(L, table, "RotateZ", 0));
    effectFlags |= kSpinEffect;
  }
  if (manager_) LightSprite::AttachToObject(instanceName, *this, manager_->sprites);
}

void DynamicObject::Reset() {
  body.ClearMotion();
  body.SetOrientation(startOrientation);
  body.SetPosition(startPosition);
  body.flags |= kBodyMoved;

  damaged_ = false;
  body.shape = &shapes_[0];
  if (item && type) item->SetLodSet(type->lodSets[0]);
  light.request = 1;

  if (world_) world_->AddBody(body);
  if (item && item->gridEntry && scene_) scene_->Insert(*item, type ? type->size : 0.0f);

  body.impactThreshold = wakeThreshold;
  body.flags |= kBodyReportWake;
  if (type && type->partCount == 2) body.flags |= kBodyAccumulateDamage;
  body.damage = 0.0f;
  // A negative force marks a spent charge, so -500 becomes 500 and can go off again.
  if (explosionForce < 0) explosionForce = -explosionForce;
}

// Restores the pose alone; motion, damage and charge stay, unlike in Reset.
void DynamicObject::SyncTransform() {
  body.SetOrientation(startOrientation);
  body.SetPosition(startPosition);
  body.flags |= kBodyMoved;
}

void DynamicObject::ApplyForces(float dt) {
  if (body.flags & kBodyAccumulateDamage) {
    // The solver sums force x step; the threshold is a force.
    const float forceSum = dt > 0.0f ? body.damage / dt : 0.0f;
    // The threshold counts in multiples of the weight: with gravity taken as 10, threshold 3 and
    // mass 10 allow 300, and a sum of 6 over a step of 0.01 is 600, so the object breaks.
    if (damageThreshold * body.mass * kGravity < forceSum) {
      // Cleared so the swap happens once; Reset sets it again.
      body.flags &= ~uint32_t(kBodyAccumulateDamage);
      damaged_ = true;
      if (item && type) item->SetLodSet(type->lodSets[1]);
      body.shape = &shapes_[1];
    }
    // Emptied at each step, so small loads from several steps do not add up to a break.
    body.damage = 0.0f;
  }

  body.force.y += body.mass * -kGravity;

  const Vector3& v = body.linearVelocity;
  const float s = v.LengthSquared();
  if (s > 1.0f) {
    const Vector3 d = v * (1.0f / std::sqrt(s));
    const float lx = d.Dot(body.transform.Row(0)), ly = d.Dot(body.transform.Row(1)), lz = d.Dot(body.transform.Row(2));
    const Vector3& h = Shape().box.halfExtents;
    // Face areas weighted by the squared direction cosines, which sum to 1: half extents 1, 2, 3
    // moving along x give 4 * 2 * 3 = 24.
    const float area = 4.0f * (h.y * h.z * lx * lx + h.x * h.z * ly * ly + h.x * h.y * lz * lz);
    body.force += d * (-kDragFactor * aeroDrag * area * s);
  }
}

void DynamicObject::Spin(float dt) {
  // Reset sets this flag, and an object without it no longer turns by itself.
  if (!(body.flags & kBodyReportWake)) return;
  void (*rotations[3])(Matrix4&, float) = {&Matrix4::RotationX, &Matrix4::RotationY, &Matrix4::RotationZ};
  bool turned = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (spinRates[axis] == 0) continue;
    Matrix4 turn;
    rotations[axis](turn, float(spinRates[axis]) * dt * kDegreesToRadians);
    Matrix4 result;
    Matrix4::Multiply(result, turn, body.transform);
    body.transform = result;
    turned = true;
  }
  if (!turned) return;
  // The turns changed only the matrix, so the quaternion must be rebuilt to agree with it.
  Matrix4::ToQuaternion(body.transform, body.orientation);
  body.flags |= kBodyMoved;
}

void DynamicObject::OnMoved() {
  if (item) {
    if (item->gridEntry && !(item->flags & kNodeListed)) MovedNodeList::Add(*item);
    item->flags |= kNodeMoved;
    item->local = body.transform;
    item->world = body.transform;
  }
  light.request = 1;
  light.position = body.transform.TransformPoint(Shape().box.centre);
}

void DynamicObject::OnWake() {
  ObjectEffects* effects = currentObjectEffects;
  if (explosionForce > 0) {
    const float force = float(explosionForce);
    if (effects) effects->EmitBlast(body.Position(), force, force * 0.01f, destroyFx == 4);
    // Negating it spends the charge even when no effects are installed, so a second wake gives no
    // second blast until Reset.
    explosionForce = -explosionForce;
  }
  // An object with an explosion but no DestroyFx stops here and is not reported to the manager.
  if (!(effectFlags & kDestroyEffect)) return;
  if (effects) {
    const BoxShape& box = shapes_[0].box;
    const Vector3 centre = body.transform.TransformPoint(box.centre);
    switch (destroyFx) {
      case 1:
        effects->EmitGlass(body.transform, box, {0.0f, 4.0f, 0.0f});
        break;
      case 2:
      case 3:
        effects->EmitObjectDebris(body.transform, centre, body.linearVelocity, 0, box);
        effects->EmitSmokeTrail(body.Position(), 0.05f, 1.0f);
        effects->EmitSmokeTrail(body.Position(), 0.05f, 1.0f);
        if (destroyFx == 3) effects->EmitObjectDebris(body.transform, centre, body.linearVelocity, 1, box);
        break;
      default:
        break;
    }
  }
  // Kinds outside 1 to 3 get nothing from the switch but are reported too, even when no effects
  // are installed.
  if (manager_) manager_->Destroyed(*this);
}

void DynamicObject::UpdateItemLighting() {
  // Two light bytes on top and bit 0 set: 255 and 255 give 0xFFFF0001.
  if (item) item->lighting = uint32_t(light.lightB) << 24 | uint32_t(light.lightA) << 16 | 1u;
}

}  // namespace vv

/*
 * Takes a car part from fixed, through wobbling about its first joint, to loose as a rigid body of
 * its own. Create() fills it from its scene node and then from the script table, and
 * ResolveParent() may hang its node under another part's. OnContacts() picks the contacts near the
 * part, dents its mesh and adds their impulses to accumulated; crossing a threshold calls Unlock()
 * or Release(). While the part wobbles, Update() only turns its node; once loose, the physics
 * world moves the body and SyncNode() copies the pose to the node. Reset() undoes all of this.
 */
#include "car/CarPart.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "car/CarPanelsFile.h"
#include "core/FatalError.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"
#include "render/SceneNode.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr float kGravity = 9.81f;
constexpr float kDegreesToRadians = 0.017453292f;
// The body box: at least this half size, and big enough round its offset.
constexpr float kMinHalfExtent = 0.025f;
// Above 1, so that a box grown to this share of its centre's offset still holds the part's origin.
constexpr float kCentreMargin = 1.1111111f;
constexpr float kMinInertiaHalfSize = 0.05f;
constexpr float kAnchorInset = 0.03f;
constexpr float kMaxWobbleRate = 3.0f;
// The largest value a key of a part's table may hold (a mass, or a momentum
// per kilogram of the car).
constexpr float kMaxPanelValue = 1e6f;

Vector3 Degrees(const std::array<float, 3>& a) {
  return Vector3(a[0], a[1], a[2]) * kDegreesToRadians;
}

// Valid for rotation and translation only; a scaled matrix would not be inverted.
Matrix4 Inverse(const Matrix4& rigid) {
  Matrix4 out;
  Matrix4::MultiplyInverseRigid(out, Matrix4::Identity(), rigid);
  return out;
}

Matrix4 WithTranslation(Matrix4 m, const Vector3& t) {
  m.SetTranslation(t);
  return m;
}

// A world vector in the axes of a pose (the transposed rotation).
Vector3 IntoAxes(const Matrix4& pose, const Vector3& v) {
  return {v.Dot(pose.Row(0)), v.Dot(pose.Row(1)), v.Dot(pose.Row(2))};
}

void PoseBody(RigidBody& body, const Matrix4& pose) {
  Quaternion q;
  Matrix4::ToQuaternion(pose, q);
  body.SetOrientation(q);
  body.SetPosition(pose.Translation());
  body.flags |= kBodyMoved;
}

}  // namespace

// Momenta in the table are per kilogram of the car and are stored multiplied out: 0.5 for a car of
// 1200 kg becomes 600, ready to compare with contact impulses. Without withPartKeys the mass and
// the unlock and release thresholds stay at their defaults and are not checked.
void ReadPartThresholds(ScriptState& panels, const char* name, float carMass, bool withPartKeys, PartThresholds& out) {
  ScriptValue table = panels.GetGlobal(name);
  if (!lua_istable(table.State(), table.Index())) {
    panels.Pop(1);
    FatalError("cannot find panel: %s", name);
  }
  out = PartThresholds{};
  const auto momentum = table.GetVector2("CrashMomentum");
  const auto volume = table.GetVector2("CrashVolume");
  // Every value scales a dent or a break: one that is no number, or so
  // large that the car's mass makes it infinite, would spread through the
  // crash mesh and the part's body.
  const std::pair<const char*, std::array<float, 2>> read[] = {
      {"CrashMomentum", momentum},
      {"CrashVolume", volume},
      {"CrashNominal", {table.GetFloat("CrashNominal"), 0.0f}},
      {"Mass", {withPartKeys ? table.GetFloat("Mass") : 0.0f, 0.0f}},
      {"UnlockMomentum", withPartKeys ? table.GetVector2("UnlockMomentum") : std::array<float, 2>{}},
      {"ReleaseMomentum", {withPartKeys ? table.GetFloat("ReleaseMomentum") : 0.0f, 0.0f}}};
  for (const auto& [key, values] : read) {
    // Asks for the accepted range rather than the refused one: NaN fails each comparison and so
    // reaches the error. Keys with a single value carry a 0 in the second place, which passes.
    if (std::fabs(values[0]) <= kMaxPanelValue && std::fabs(values[1]) <= kMaxPanelValue) continue;
    panels.Pop(1);
    FatalError("panel %s: %s is no number from -%g to %g", name, key, double(kMaxPanelValue), double(kMaxPanelValue));
  }
  out.crash.momentum[0] = momentum[0] * carMass;
  out.crash.momentum[1] = momentum[1] * carMass;
  out.crash.volume[0] = volume[0];
  out.crash.volume[1] = volume[1];
  out.crash.nominal = table.GetFloat("CrashNominal") * carMass;
  if (withPartKeys) {
    out.mass = table.GetFloat("Mass");
    const auto unlock = table.GetVector2("UnlockMomentum");
    out.unlockMomentum[0] = unlock[0] * carMass;
    out.unlockMomentum[1] = unlock[1] * carMass;
    out.releaseMomentum = table.GetFloat("ReleaseMomentum") * carMass;
  }
  // Popped before the checks below, so that they leave the stack level even if the fatal handler
  // returns.
  panels.Pop(1);
  // The crash values are divided by: refuse what would make them infinite.
  if (withPartKeys && !(out.mass > 0.0f)) FatalError("panel %s: Mass must be above 0", name);
  if (!(out.crash.nominal > 0.0f)) FatalError("panel %s: CrashNominal must be above 0", name);
  // GatherContacts() divides by their difference; with equal values a contact of just that impulse
  // would give 0 / 0.
  if (!(momentum[0] != momentum[1])) FatalError("panel %s: the two CrashMomentum values must differ", name);
}

// --- Creation ---------------------------------------------------------------------

std::unique_ptr<CarPart> CarPart::Create(SceneNode& node, Car& car, ScriptState& panels) {
  // The order matters: Load() looks up the table by the node's name and uses the car, the bounds
  // and the box that InitFromNode() sets.
  auto part = std::make_unique<CarPart>();
  part->InitFromNode(node, car);
  part->Load(panels);
  return part;
}

// The world refers to the body inside this object, so the body has to leave it first.
CarPart::~CarPart() { TakeOutOfWorld(); }

// Expects the node's local pose to be relative to the car. The body gets pointers to this object
// and its members, so a part must stay at its address afterwards.
void CarPart::InitFromNode(SceneNode& n, Car& c) {
  node = &n;
  car = &c;
  boundsMin = n.boundsMin;
  boundsMax = n.boundsMax;
  const Vector3 centre = (boundsMin + boundsMax) * 0.5f;
  Vector3 half;
  // Each half size is the largest of three: the real one, the minimum, and 1.11 times the centre's
  // offset. A centre at 0.9 with a real half size of 0.2 gets 1.0, so the box runs from -0.1 to
  // 1.9 and takes in the origin.
  for (int i = 0; i < 3; ++i)
    half[i] = std::max({(boundsMax[i] - boundsMin[i]) * 0.5f, kMinHalfExtent, kCentreMargin * std::fabs(centre[i])});
  shape.box = {centre, half};
  // restPose is relative to the node's parent, restInCar to the car. They are equal until
  // ResolveParent() changes the first.
  restPose = restInCar = n.local;
  PoseBody(body, n.local);
  pivot = {};
  state = kPartAttached;
  accumulated = 0.0f;

  body.shape = &shape;
  body.proxy.category = kBodyCategory;
  body.proxy.collideMask = kBodyCollideMask;
  // The car's own group, which keeps the two from colliding until Release() clears it.
  body.proxy.groupId = c.GroupId();
  body.contactKind = kBodyContactKind;
  body.flags |= kBodyFlags;
  // ApplyGravity() and SyncNode() cast this pointer back to CarPart, so it must be nothing else.
  body.userData = this;
  body.owner = this;
  body.meshCache = &trackTriangles;
  body.forceCallback = &CarPart::ApplyGravity;
  body.postStepCallback = &CarPart::SyncNode;
}

void CarPart::LoadThresholds(ScriptState& panels) {
  ReadPartThresholds(panels, node->name.c_str(), car->Physics().totalMass, true, thresholds);
  body.mass = thresholds.mass;
  body.inverseMass = 1.0f / thresholds.mass;
  Vector3 half = shape.box.halfExtents;
  // A thin sheet would have almost no inertia about some axes and spin up wildly, so inertia is
  // taken from a box at least this thick. The collision box keeps its size.
  for (int i = 0; i < 3; ++i) half[i] = std::max(half[i], kMinInertiaHalfSize);
  shape.SetUnitInertia(BodyShape::BoxUnitInertia(half));
}

void CarPart::Load(ScriptState& panels) {
  LoadThresholds(panels);
  const char* name = node->name.c_str();
  const PartTableSpec table = ReadPartTable(panels, name);
  parentName = table.parent;
  const Matrix4 toPart = Inverse(restInCar);
  // The slot number is kept: Update() and OnContacts() look at joints[0] alone, so a part with
  // only a second joint never wobbles.
  for (int i = 0; i < 2; ++i) {
    const PartJointSpec& spec = table.joints[i];
    if (!spec.valid) continue;
    PartJoint& j = joints[i];
    SceneNode* dummy = car->FindDummyOptional(spec.position.c_str());
    if (!dummy) FatalError("Cannot find dummy %s for panel %s", spec.position.c_str(), name);
    // Inside the part's box, a little in from its faces.
    Vector3 local = toPart.TransformPoint(dummy->local.Translation());
    for (int a = 0; a < 3; ++a) {
      local[a] = std::max(local[a], boundsMin[a] + kAnchorInset);
      local[a] = std::min(local[a], boundsMax[a] - kAnchorInset);
    }
    j.valid = true;
    // Back in car space, where Update() works. With bounds from -0.5 to 0.5 on an axis, a dummy at
    // 0.7 ends up at 0.47.
    j.anchor = restInCar.TransformPoint(local);
    j.minAngle = Degrees(spec.minAngle);
    j.maxAngle = Degrees(spec.maxAngle);
    j.restAngle = Degrees(spec.restAngle);
    j.stiffness = {spec.stiffness[0], spec.stiffness[1], spec.stiffness[2]};
  }
}

// --- Placement ------------------------------------------------------------------------

void CarPart::SetPivot(const Vector3& point) { pivot = point; }

// To be called when all parts exist. Names match without regard to case, the first match wins, and
// a part naming itself is refused.
void CarPart::ResolveParent(std::span<const std::unique_ptr<CarPart>> parts) {
  if (parentName.empty()) return;
  const CarPart* parent = nullptr;
  for (const auto& p : parts)
    if (p->node && strcasecmp(p->node->name.c_str(), parentName.c_str()) == 0) {
      parent = p.get();
      break;
    }
  if (!parent || parent == this) FatalError("Cannot find parent object %s for %s", parentName.c_str(), node->name.c_str());
  // Built from the two poses in the car, which resolving never changes, so parts can be resolved
  // in any order.
  Matrix4::MultiplyInverseRigid(restPose, restInCar, parent->restInCar);
  parentNode = parent->node;
  node->local = restPose;
  node->AttachTo(*parentNode);
}

void CarPart::AttachNode() {
  node->local = restPose;
  node->AttachTo(parentNode ? *parentNode : car->RootNode());
}

void CarPart::SetPoseInCar(const Matrix4& pose) {
  if (parentNode) {
    // Relative to the parent at rest: the parent moves its own node.
    for (const auto& p : car->Parts())
      if (p->node == parentNode) {
        Matrix4::MultiplyInverseRigid(node->local, pose, p->restInCar);
        return;
      }
  }
  node->local = pose;
}

// Multiplies the local poses upwards until the car's root. A node already detached never meets the
// root, so its world pose is brought into car space instead.
Matrix4 CarPart::NodeInCar() const {
  Matrix4 m = node->local;
  const SceneNode* root = &car->RootNode();
  const SceneNode* p = node->parent;
  for (; p && p != root; p = p->parent) Matrix4::MultiplyAffine(m, m, p->local);
  if (p == root) return m;
  // Hanging from nothing: the chain ends in a world pose.
  Matrix4 out;
  Matrix4::MultiplyInverseRigid(out, m, car->Body().transform);
  return out;
}

// The point is in car space, the result in world axes. A car turning at 1 rad/s about y adds 2
// units per second sideways to a point 2 units ahead of its origin.
Vector3 CarPart::CarPointVelocity(const Vector3& point) const {
  const RigidBody& b = car->Body();
  return b.linearVelocity + b.angularVelocity.Cross(b.transform.TransformVector(point));
}

void CarPart::LinkNode(VisualLink& link) {
  if (node && node->type == kNodeMesh) static_cast<MeshNode*>(node)->visualLink = &link;
}

void CarPart::DetachNodeInPlace() {
  // Worked out before Detach(), since NodeInCar() needs the parents. Without a parent, local and
  // world are the same pose.
  Matrix4 world;
  Matrix4::MultiplyAffine(world, NodeInCar(), car->Body().transform);
  node->Detach();
  node->local = node->world = world;
}

// Starts the body at node->world, so DetachNodeInPlace() must come first. It sets off with the
// speed the car has at that point rather than from rest. With no world the body is only posed.
void CarPart::LaunchBody() {
  PoseBody(body, node->world);
  body.ClearMotion();
  body.linearVelocity = CarPointVelocity(NodeInCar().Translation());
  world_ = car->World();
  if (!world_) return;
  world_->AddBody(body);
  world_->EnableBody(body);
}

// world_ is set only while the body is in a world; clearing it turns a second call into nothing.
void CarPart::TakeOutOfWorld() {
  if (world_) world_->RemoveBody(body);
  world_ = nullptr;
}

// --- Scene -------------------------------------------------------------------------------

void CarPart::InsertIntoScene(VisualLink& link) {
  if (!node) return;
  if (SceneContainer* scene = car ? car->Scene() : nullptr) scene->InsertOverGround(*node);
  LinkNode(state == kPartFree ? ownLink : link);
}

void CarPart::RemoveFromScene() {
  if (node && car && car->Scene()) car->Scene()->Remove(*node);
  // A part that wobbles has no body in the world; CarPanel takes out its hinged one itself.
  if (state == kPartFree) TakeOutOfWorld();
}

// --- Contacts -----------------------------------------------------------------------------

void CarPart::GatherContacts(std::span<const CarContact> contacts, std::vector<CarContact>& out) const {
  const float* m = thresholds.crash.momentum;
  const float* v = thresholds.crash.volume;
  const Matrix4 toPart = Inverse(NodeInCar());
  for (const CarContact& c : contacts) {
    // Too weak to dent; written so that an impulse of NaN is dropped too.
    if (!(c.impulse >= m[0])) continue;
    // Reach grows with the impulse. With momenta 100 and 300 and volumes 0.1 and 0.5, an impulse
    // of 200 reaches 0.3; above 300 it stays at 0.5.
    const float reach = c.impulse > m[1] ? v[1] : v[0] + (v[1] - v[0]) * (c.impulse - m[0]) / (m[1] - m[0]);
    const Vector3 p = toPart.TransformPoint(c.localPosition);
    float distance2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
      // How far the point lies beyond the box on this axis, 0 when within: at 0.7 from the centre
      // with half size 0.5 it is 0.2. The sum of squares is then the squared distance to the box.
      const float outside = std::max(0.0f, std::fabs(p[a] - shape.box.centre[a]) - shape.box.halfExtents[a]);
      distance2 += outside * outside;
    }
    if (!(distance2 < reach * reach)) continue;
    // The copy is in the part's space, as the crash mesh takes it; the impulse is unchanged.
    CarContact& g = out.emplace_back(c);
    g.localPosition = p;
    g.localNormal = toPart.TransformVector(c.localNormal);
  }
}

bool CarPart::DeformCrashMesh(std::span<const CarContact> contacts, bool filter) {
  CrashMesh* mesh = CrashMeshOf();
  if (!mesh) return false;
  return filter ? mesh->ApplyContacts(contacts, Vector3{}) : mesh->Deform(contacts);
}

void CarPart::GatherAndDent(std::span<const CarContact> contacts) {
  // gathered_ keeps its storage between calls, and the OnContacts() methods walk it right after,
  // so it must hold this batch only.
  gathered_.clear();
  GatherContacts(contacts, gathered_);
  if (!gathered_.empty()) DeformCrashMesh(gathered_, false);
}

void CarPart::OnContacts(std::span<const CarContact> contacts) {
  if (state == kPartFree || contacts.empty()) return;
  GatherAndDent(contacts);
  for (const CarContact& c : gathered_) {
    accumulated += c.impulse;
    // Tested before unlocking, so one hard hit can tear off a part that never wobbled.
    if (accumulated > thresholds.releaseMomentum) {
      Release();
      return;
    }
    // Without a joint to wobble about, a part stays on until it tears off.
    if (state == kPartAttached && joints[0].valid && accumulated > thresholds.unlockMomentum[0]) Unlock();
  }
}

void CarPart::Unlock() {
  state = kPartUnlocked;
  angles = rates = {};
  // A starting value for Update(), which would otherwise take the car's whole speed as gained in a
  // single step.
  previousVelocity = CarPointVelocity(NodeInCar().Translation());
}

void CarPart::Release() {
  state = kPartFree;
  // Loose, it collides with its own car.
  body.proxy.groupId = 0;
  DetachNodeInPlace();
  node->flags &= ~uint32_t(kNodeHidden);
  LaunchBody();
  LinkNode(ownLink);
}

// --- Steps ----------------------------------------------------------------------------------

void CarPart::Update(PhysicsWorld&, float dt) {
  // A step of 0 would divide by zero below.
  if (state != kPartUnlocked || !joints[0].valid || !(dt > 0.0f)) return;
  const PartJoint& j = joints[0];
  const float m = thresholds.mass;
  const float* unlock = thresholds.unlockMomentum;
  // How loose the part is: 0 at the first unlock threshold, 1 from the second on. With 100 and
  // 300, an accumulated 200 gives 0.5 and so half of the joint's angles.
  const float L = std::min(1.0f, (accumulated - unlock[0]) / (unlock[1] - unlock[0]));

  // The anchor's acceleration with the car, and gravity, as a force in car axes.
  const RigidBody& carBody = car->Body();
  const Vector3 v = CarPointVelocity(j.anchor);
  // This is the push of the anchor on the part, which is why gravity enters upwards.
  const Vector3 force = IntoAxes(carBody.transform, (v - previousVelocity) * (m / dt) + Vector3(0, kGravity * m, 0));
  previousVelocity = v;

  // The lever runs from the part's origin to the anchor, both at rest in car space.
  const Vector3 torque = (j.anchor - restInCar.Translation()).Cross(force);
  for (int a = 0; a < 3; ++a) {
    const float acceleration = torque[a] * shape.unitInertiaInverse[a] * body.inverseMass;
    rates[a] = std::clamp(rates[a] + dt * acceleration, -kMaxWobbleRate, kMaxWobbleRate) * (1.0f - 0.1f * dt);
    // The spring acts per step, without dt: stiffness 0.1 and an angle 0.2 from rest take 0.02 off
    // the rate each time.
    rates[a] -= (angles[a] - L * j.restAngle[a]) * j.stiffness[a];
    angles[a] += dt * rates[a];
    const float low = L * j.minAngle[a], high = L * j.maxAngle[a];
    if (angles[a] < low) {
      angles[a] = low;
      // Bounces off the limit at half speed: -2 becomes 1. A rate already leading back inside is
      // left alone.
      if (rates[a] < 0.0f) rates[a] *= -0.5f;
    } else if (angles[a] > high) {
      angles[a] = high;
      if (rates[a] > 0.0f) rates[a] *= -0.5f;
    }
  }

  // The rest pose turned about the anchor, which stays in place.
  Matrix4 turn;
  Matrix4::FromEuler(turn, angles.x, angles.y, angles.z);
  // Starts from the rest pose at each step instead of the last pose, so rounding errors do not add
  // up.
  Matrix4 pose = WithTranslation(restInCar, restInCar.Translation() - j.anchor);
  Matrix4::MultiplyAffine(pose, pose, turn);
  pose.SetTranslation(pose.Translation() + j.anchor);
  SetPoseInCar(pose);
}

// An unlocked part returns to its rest pose but stays unlocked, with accumulated untouched. In
// other states only the link is marked as moved.
void CarPart::ResetPose() {
  ownLink.moved = 1;
  if (state != kPartUnlocked) return;
  SetPoseInCar(restInCar);
  angles = rates = previousVelocity = {};
}

void CarPart::Reset(VisualLink& link) {
  body.proxy.groupId = car->GroupId();
  accumulated = 0.0f;
  for (auto& mesh : crashMeshes)
    if (mesh) mesh->Reset();
  AttachNode();
  // Needs the old state, so it comes before the change; ResetPose() comes after it and then finds
  // nothing to turn back.
  if (state == kPartFree) TakeOutOfWorld();
  state = kPartAttached;
  LinkNode(link);
  ResetPose();
}

void CarPart::ApplyGravity(float, void* user) {
  RigidBody& b = static_cast<CarPart*>(user)->body;
  // Scaled by mass, so heavy and light parts fall alike.
  b.force.y -= kGravity * b.mass;
}

void CarPart::SyncNode(float, void* user) {
  CarPart& part = *static_cast<CarPart*>(user);
  SceneNode& n = *part.node;
  n.local = n.world = part.body.transform;
  if (n.gridEntry) MovedNodeList::Add(n);
  n.flags |= kNodeMoved;
  // A hinged panel also comes through here but still has the link it was given, so its own link is
  // kept up only once it is loose.
  if (part.state == kPartFree) {
    part.ownLink.centre = part.body.transform.TransformPoint(part.shape.box.centre);
    part.ownLink.moved = 1;
  }
}

}  // namespace vv

#include "car/Car.h"

#include <strings.h>

#include <cstdio>

#include "car/CarParameters.h"
#include "car/CarPart.h"
#include "car/CrashMesh.h"
#include "car/DamageSettings.h"
#include "car/LoadingProgress.h"
#include "car/Participant.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/QfsManager.h"
#include "core/Utf8.h"
#include "car/TrackServices.h"
#include "physics/CollisionMeshCache.h"
#include "physics/PhysicsWorld.h"
#include "render/Material.h"
#include "render/ModelFile.h"
#include "render/SceneContainer.h"
#include "render/SceneNode.h"

namespace vv {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kKmhToMs = 0.2777778f;
constexpr float kGravity = 9.81f;

void MoveNode(SceneNode* node, const Vector3& offset) {
  if (node) node->local.SetTranslation(node->local.Translation() + offset);
}

}  // namespace

Car::Car(Participant& participant, const CarServices& services, int flags, LoadingProgress* progress)
    : participant_(&participant), services_(services), flags_(flags) {
  // Sub-objects at their defaults (member initialisers); the sound
  // records are set up by the audio system, the replay keyframes are taken
  // last (below), once nothing can fail.
  if (services_.audio) {
    services_.audio->InitChassisState(chassisSound);
    services_.audio->InitEngine(engineSound);
    services_.audio->InitSurfaceState(surfaceSound);
    services_.audio->InitImpactState(impactSound);
  }
  // The windows' shader values start half way, and the participant says
  // whether the car takes damage.
  for (float& p : windowShaderParams) p = 0.5f;
  invulnerable = participant.invulnerable;
  // Capacity (the contact lists have theirs); only the local human
  // player's thrown driver reports its contacts.
  parts_.reserve(kPartsReserved);
  if (flags_ & kLocalHuman) ragdollContacts_ = std::make_unique<CarContactList>(1);

  // The body: one group id shared with the car's parts and driver so that
  // none of them collide with each other.
  groupId_ = PhysicsWorld::NewGroupId();
  body_.shape = &shape_;
  body_.flags |= kBodyPreciseStatic;
  if (participant.kind != kParticipantComputer) body_.flags |= kBodyMassClassB;
  body_.proxy.category = kCategory;
  body_.proxy.collideMask = kCollideMask;
  body_.proxy.groupId = groupId_;
  body_.contactEvents = &incoming_;
  wheelTriangles_ = std::make_unique<CollisionMeshCache>();
  bodyTriangles_ = std::make_unique<CollisionMeshCache>();
  body_.meshCache = bodyTriangles_.get();
  body_.userData = this;
  body_.owner = this;
  rootNode_ = std::make_unique<SceneNode>();
  DamageSettings::Register();

  // The car data; the body file is read next, so the archives may start
  // on it.
  LoadPhysicsParameters();
  if (auto* archives = dynamic_cast<QfsManager*>(ArchiveManager::Instance())) {
    const std::string bodyIni = dataPath_ + "body.ini";
    archives->PrefetchFile(bodyIni.c_str(), 1);
  }
  if (progress) {
    progress->Advance(0.05f);
    progress->Advance(0.05f);
  }
  // The total mass and the driver seat are set with the data above;
  // the drivetrain is wired and loaded.
  InitRunningGear();
  LoadTireDynamics();
  body_.contactCallback = &Car::CountBodyContact;
  if (services_.replay) recorders_ = services_.replay->NewRecorders();
}

Car::~Car() {
  // A car still in the world would leave the world pointing at its body.
  if (inWorld_) RemoveFromScene();
  parts_.clear();
  bodyCrashMesh.reset();
  // The models' nodes leave the root and the wheels while those still exist.
  carShadow.reset();
  driverShadow.reset();
  models.clear();
  rootNode_.reset();
  ragdollContacts_.reset();
  if (services_.replay) services_.replay->FreeRecorders(recorders_);
  recorders_ = nullptr;
}

void Car::SetInWorld(bool in) {
  if (in == inWorld_) return;
  if (in)
    AddToScene();
  else
    RemoveFromScene();
  // Entering or leaving, a thrown driver is back in the seat.
  driver.SetInWorld(false);
  if (in) SeatDriverInScene();
  inWorld_ = in;
  changed = 1;
}

void Car::AddToScene() {
  TrackServices* track = currentTrackServices;
  world_ = track ? track->GetPhysicsWorld() : nullptr;
  scene_ = track ? &track->GetScene() : nullptr;
  if (world_) {
    // Pair and static contacts go into the car's list while it races.
    body_.flags |= kBodyRecordPairContacts | kBodyRecordStaticContacts;
    world_->AddBody(body_);
    world_->EnableBody(body_);
  }
  if (scene_) scene_->InsertOverGround(*rootNode_);
  for (const auto& part : parts_) part->InsertIntoScene(visualLink);
  AddVisualsToScene();
}

void Car::RemoveFromScene() {
  RemoveVisualsFromScene();
  for (const auto& part : parts_) part->RemoveFromScene();
  if (world_) world_->RemoveBody(body_);
  if (scene_) {
    scene_->Remove(*rootNode_);
    if (MeshNode* seated = driver.Node()) scene_->Remove(*seated);
  }
  driver.inCar = false;
  world_ = nullptr;
  scene_ = nullptr;
}

void Car::ResetState() {
  clockMs = 0;
  strongestImpulse = 0.0f;
  strongestNormal = {};
  strongestRagdollImpact = 0.0f;
  steeringFeedback.Reset();
  replay.driverOut = false;
  // The driver is back in his seat: the next launch or crash may throw him.
  ejection.driverOut = false;
  groundTouch = false;
  replay.resetMark = false;
  if (ragdollContacts_) ragdollContacts_->Clear();
  lastContactTimeMs = kContactTimeAfterReset;
}

void Car::ApplyTrackLighting(TrackServices& track) {
  // The skid marks, shadows and reflections, then the driver's lighting.
  track_ = &track;
  TakeTrackLook(track);
  driver.ApplyTrackLighting(track);
}

CarPart* Car::FindPart(const char* meshName) const {
  for (const auto& part : parts_)
    if (part->node && part->node->name == meshName) return part.get();
  return nullptr;
}

SceneNode* Car::FindDummyOptional(const char* name) const {
  for (SceneNode* node : dummies_)
    if (node && strcasecmp(node->name.c_str(), name) == 0) return node;
  return nullptr;
}

void Car::AddPart(std::unique_ptr<CarPart> part) {
  part->car = this;
  parts_.push_back(std::move(part));
}

void Car::SetName(const char* name) {
  name_ = name;
  wideName_.clear();
  AppendUtf16FromUtf8(wideName_, name);
}

void Car::LoadPhysicsParameters() {
  CarParameters p;
  p.Load(participant_->carIndex);
  p.ApplyTuning(participant_->tuning);
  // The body's inverse mass, the contact scale and the springs divide by
  // these: a row without them would fill the simulation with infinities.
  const SuspensionParameters& s = p.suspension;
  if (!(p.mass > 0) || !(p.tires.axle[kFrontAxle].mass >= 0) || !(p.tires.axle[kRearAxle].mass >= 0) ||
      !(p.massFudgeFactor > 0) || !(s.axle[kFrontAxle].defaultCompression > 0) ||
      !(s.axle[kRearAxle].defaultCompression > 0))
    FatalError("Car data %s: Mass, MassFudgeFactor and the DefaultCompression values must be positive",
               p.path.c_str());

  CarPhysics& c = physics_;
  c.speedLimit = p.speedLimit * kKmhToMs;
  dataPath_ = p.dataPath;
  SetName(p.name.c_str());
  c.mass = p.mass;
  c.massFudgeFactor = p.massFudgeFactor;
  c.driverAnimId = p.driverAnimId;
  c.driverLoc = p.driverLoc;
  c.windowBrightness = p.windowBrightness;
  c.durability = p.durability;
  c.body = p.body;
  c.tireTurnAngleIn = p.body.tireTurnAngleIn * kDegreesToRadians;
  c.tireTurnAngleOut = p.body.tireTurnAngleOut * kDegreesToRadians;
  c.centerOfMass = modelReference_ + p.centerOfMass;
  c.centerOfDownforce = modelReference_ + p.centerOfDownforce;
  LoadSuspensionParameters(p);
  LoadTireParameters(p);

  c.totalMass = p.mass + 2.0f * (p.tires.axle[kFrontAxle].mass + p.tires.axle[kRearAxle].mass);
  body_.mass = c.totalMass;
  body_.inverseMass = 1.0f / c.totalMass;
  body_.contactMassScale = 1.0f / (2.5f * c.massFudgeFactor);
  c.driverSeat = c.driverLoc - c.centerOfMass;
}

void Car::LoadSuspensionParameters(const CarParameters& p) {
  const float m = p.mass / 4.0f;
  const float weight = m * kGravity;
  for (int axle = kFrontAxle; axle <= kRearAxle; ++axle) {
    const AxleSuspension& s = p.suspension.axle[axle];
    CarAxleSuspension& c = suspension_[axle];
    // The rear wheels steer by the rear axle's flag.
    c.independent = s.independent;
    c.minLength = s.minLength;
    c.maxLength = s.maxLength;
    c.restLength = s.restLength;
    c.bumperLength = s.bumperLength;
    c.bumperConst = s.bumperConst;
    c.bumperRestitution = s.bumperRestitution;
    c.camberChangeIn = s.camberChangeIn;
    c.camberChangeOut = s.camberChangeOut;
    c.springStiffness = weight / s.defaultCompression;
    const float critical = 2.0f * m * std::sqrt(c.springStiffness / m);
    c.bumpDamping = critical * s.bumpDamp;
    c.reboundDamping = critical * s.reboundDamp;
    c.rollbarStiffness = c.springStiffness * s.rollbarStiffness;
    c.camberAngle = s.camberAngle * kDegreesToRadians;
    c.camberChangeUp = s.camberChangeUp * kDegreesToRadians;
    c.camberChangeDown = s.camberChangeDown * kDegreesToRadians;
  }
}

void Car::LoadTireParameters(const CarParameters& p) {
  tires_.axle[kFrontAxle] = p.tires.axle[kFrontAxle];
  tires_.axle[kRearAxle] = p.tires.axle[kRearAxle];
  tires_.meshId = p.tires.meshId;
  tires_.skinId = p.tires.skinId;
}

void Car::ShiftModel(const Vector3& offset) {
  MoveNode(bodyNode, offset);
  MoveNode(bodyNode2, offset);
  for (SceneNode* node : modelNodes_) MoveNode(node, offset);
  for (const auto& part : parts_) {
    MoveNode(part->node, offset);
    MoveNode(part->secondNode, offset);
  }
  for (SceneNode* node : attachNodes) MoveNode(node, offset);
}

void Car::ShiftPartsToMassCentre() {
  const Vector3 offset = -physics_.centerOfMass;
  ShiftModel(offset);
  if (bodyNode) {
    rootNode_->boundsMin = bodyNode->boundsMin + offset;
    rootNode_->boundsMax = bodyNode->boundsMax + offset;
    rootNode_->centre = bodyNode->centre + offset;
  }
}

void Car::ShiftPartsToModelSpace() { ShiftModel(physics_.centerOfMass); }

void Car::ResetPhysics() {
  ShiftPartsToModelSpace();
  LoadPhysicsParameters();
  LoadTireDynamics();
  LoadDrivetrain();
  SetUpWheels();
  ShiftPartsToMassCentre();
}

}  // namespace vv

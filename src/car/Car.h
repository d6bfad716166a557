#pragma once

// One race participant's vehicle: its rigid body in the physics world, its
// model below one root scene node, its parts, its copies of the car data,
// its race state, its sound records and its replay keyframes. The
// participant makes it when the race loads and deletes it when the race
// ends. A plain class: everything it holds is by value or owned through its
// pointers, except the participant, the physics world and the track.
//
// Further members (drivetrain, wheels, lights, crash meshes, the driver,
// shadows, skid marks, materials) join it as they are built; each takes its
// place in the construction and destruction steps below.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "car/CarAudio.h"
#include "car/CarLights.h"
#include "car/CarShadow.h"
#include "car/SkidMarks.h"
#include "car/CarNetMessages.h"
#include "car/CarControls.h"
#include "car/CarDriver.h"
#include "car/CarPhysics.h"
#include "car/Drivetrain.h"
#include "car/Ragdoll.h"
#include "car/ReplayKeyframes.h"
#include "car/SteeringFeedback.h"
#include "car/SuspensionState.h"
#include "car/TireEffectRecord.h"
#include "car/TireSurfaceRecord.h"
#include "car/VariantSet.h"
#include "car/VisualLink.h"
#include "car/WheelObject.h"
#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"

namespace vv {

class CollisionMeshCache;

class CarHingedPart;
class MersenneTwister;
class CarPanel;
class CarPart;
class CrashMesh;
class CrashSubMesh;
class DeviceTexture;
class Shader;
class ModelFile;
struct Material;
struct MaterialRecord;
class LoadingProgress;
class MeshNode;
class ScriptState;
class PhysicsWorld;
class SceneContainer;
class SceneNode;
class TrackServices;
struct CrashDataFile;
struct Frustum;
struct Participant;

// What the car's owner hands it: the services of the subsystems above it
// (the track is the current one, `currentTrackServices`).
struct CarServices {
  CarAudio* audio = nullptr;
  ReplayKeyframes* replay = nullptr;
};

// The node of the name (any case) among the model's objects, or null.
SceneNode* FindNodeByName(MeshNode* nodes, size_t count, const char* name);

class Car {
 public:
  // Construction flags.
  static constexpr int kLocalHuman = 1;
  static constexpr int kLightsOn = 64;

  static constexpr uint32_t kCategory = 4;
  static constexpr uint32_t kCollideMask = 29;  // categories 1, 4, 8 and 16
  static constexpr int32_t kContactTimeAfterReset = -100000;  // ms
  static constexpr size_t kIncomingContacts = 32;
  static constexpr size_t kCollectedContacts = 64;
  static constexpr size_t kPartsReserved = 20;
  static constexpr int kVariantSets = 11;  // eight tires and shadows, engine, fans, nitro

  Car(Participant& participant, const CarServices& services, int flags, LoadingProgress* progress);
  ~Car();
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  // Into the current track's physics world and scene, or out; nothing when
  // already so.
  void SetInWorld(bool in);
  // Clears the per-race state: at the race start and after a respawn.
  void ResetState();
  void ApplyTrackLighting(TrackServices& track);

  // The part whose mesh node has this name (exact case), or null.
  CarPart* FindPart(const char* meshName) const;
  // The body model's node of this name (any case), or null.
  SceneNode* FindDummyOptional(const char* name) const;

  // Re-reads the car data (after the editor changed it) with the model
  // moved back to model space and forward again around the new mass centre.
  void ResetPhysics();
  // Copies the owner's row with its tuning into the car; the two sisters
  // take the suspension and the tires from the same record.
  void LoadPhysicsParameters();
  void LoadSuspensionParameters(const CarParameters& params);
  void LoadTireParameters(const CarParameters& params);
  void ShiftPartsToMassCentre();
  void ShiftPartsToModelSpace();
  void SetName(const char* name);

  // Filled by the model loader: the parts (the car owns them) and the body
  // model's nodes (the model owns them).
  void AddPart(std::unique_ptr<CarPart> part);
  const std::vector<std::unique_ptr<CarPart>>& Parts() const { return parts_; }

  // Parts and crash meshes (CarParts.cpp). A part of the kind its node's
  // name gives ("door_" a door, "trunk", "hood" or "hood_1" a hinged part,
  // anything else a plain part), added to the parts list.
  CarPart& CreatePart(SceneNode& node, ScriptState& panels);
  // Gives the body node and the parts the crash meshes of a parsed
  // "crash.dat": false with the reason when an entry does not fit its
  // node's surfaces (entries that name no node are skipped).
  bool AttachCrashData(CrashDataFile& file, ScriptState& panels, std::string& error);
  // Reads "crash.dat" at the path when it exists; a bad file is fatal.
  void LoadCrashData(const char* path, ScriptState& panels);
  // Every part back on the car and every crash mesh at rest.
  // With a loading screen showing, it is redrawn after each part.
  void ResetParts(LoadingProgress* progress = nullptr);
  // Once per physics step, and once per frame for the hinged parts' break-off.
  void UpdateParts(float dt);
  void CheckPartsBreakOff();

  std::unique_ptr<CrashMesh> bodyCrashMesh;
  CarHingedPart* hood = nullptr;
  CarHingedPart* trunk = nullptr;
  CarPanel* leftDoor = nullptr;
  CarPanel* rightDoor = nullptr;
  std::vector<SceneNode*>& Dummies() { return dummies_; }
  std::vector<SceneNode*>& ModelNodes() { return modelNodes_; }

  Participant& GetParticipant() const { return *participant_; }
  void SetParticipant(Participant& participant) { participant_ = &participant; }
  int Flags() const { return flags_; }
  const std::string& Name() const { return name_; }
  const std::u16string& WideName() const { return wideName_; }
  const std::string& DataPath() const { return dataPath_; }
  RigidBody& Body() { return body_; }
  const RigidBody& Body() const { return body_; }
  int32_t GroupId() const { return groupId_; }
  SceneNode& RootNode() const { return *rootNode_; }
  const CarPhysics& Physics() const { return physics_; }
  const CarAxleSuspension& Suspension(Axle axle) const { return suspension_[axle]; }
  const CarTires& Tires() const { return tires_; }
  bool InWorld() const { return inWorld_; }
  // The scene the car went into; null while out.
  SceneContainer* Scene() const { return scene_; }
  // Set whenever the car enters or leaves the world; the owner clears it.
  uint8_t changed = 0;
  const Vector3& ModelReference() const { return modelReference_; }
  void SetModelReference(const Vector3& point) { modelReference_ = point; }
  SceneNode* bodyNode = nullptr;   // set by the model loader
  SceneNode* bodyNode2 = nullptr;  // the body's second node
  SceneNode* attachNodes[2] = {};  // kept relative to the mass centre

  // Race state.
  int32_t clockMs = 0;
  int32_t lastContactTimeMs = kContactTimeAfterReset;
  bool tireLost = false;
  int32_t lostWheel = -1;
  bool invulnerable = false;
  float totalDamage = 0.0f;
  // How much this car's hits count in the crash bonuses (1: as hard as
  // they are).
  float crashFactor = 1.0f;
  float strongestImpulse = 0.0f;
  Vector3 strongestNormal;
  float strongestRagdollImpact = 0.0f;
  // The local player's steering wheel forces (cleared with the race state).
  SteeringFeedback steeringFeedback;

  CarContactList& IncomingContacts() { return incoming_; }
  CarContactList& CollectedContacts() { return collected_; }
  // The thrown driver's contacts: the local human player's car only.
  CarContactList* RagdollContacts() { return ragdollContacts_.get(); }

  CarReplayFields replay;
  // What the speedometer shows while a stunt tutorial plays the car back
  // (rpm): the recorded engine speed until the recorded driver leaves the
  // car, then held. The played car's own engine runs on its controls and
  // would show other revs.
  float tutorialEngineSpeed = 0.0f;
  // The car's and driver's recorders, or null when the owner gave no
  // recorder service.
  CarRecorderState* Recorders() const { return recorders_; }
  ChassisSound chassisSound;
  EngineSound engineSound;
  SurfaceSound surfaceSound;
  ImpactSound impactSound;
  VisualLink visualLink;
  VariantSet variants[kVariantSets];
  float windowShaderParams[4] = {};

  // The driver, seated or thrown, and what animates the view from the car's
  // motion (CarDriver.cpp). The car step calls the seat updates in every
  // sub-step (the acceleration after the world step, with the body's
  // acceleration over the sub-step) and MoveSeat once a frame; a drawn
  // frame poses the steering wheel and wipers from it (PoseCabin).
  // AnimateDriver is both.
  void UpdateSeatVelocity();
  void UpdateSeatAcceleration(const Vector3& subStepAcceleration);
  void MoveSeat(float dt);
  void PoseCabin();
  void AnimateDriver(float dt) {
    MoveSeat(dt);
    PoseCabin();
  }
  // Cleared at construction and by a teleport.
  void ClearSeatMotion() { seat = SeatMotion{}; }
  // A wiper (0 left, 1 right) of the body model: fatal for a clip with more
  // bones than the wiper's skin holds.
  void SetWiper(int side, MeshNode* node, const char* clipFile, const Vector3& offset);
  Ragdoll driver;
  SeatMotion seat;
  CarWiper wipers[2];
  SceneNode* steeringWheelNode = nullptr;  // set by the model loader

  // Running gear (CarDrivetrain.cpp, CarWheels.cpp): the drivetrain, the
  // four wheels (0 front left, 1 front right, 2 rear right, 3 rear left)
  // and their suspension.
  Drivetrain& GetDrivetrain() { return drivetrain_; }
  WheelObject& Wheel(int i) { return wheels_[i]; }
  // The physics world the car is in, or null.
  PhysicsWorld* World() const { return world_; }
  // Engine, gearbox and differentials from the car data, wired to the
  // wheels by the drive layout.
  void LoadDrivetrain();
  // Wheel sizes, hubs and suspension from the car data and the wheels'
  // rest positions.
  void SetUpWheels();
  // After each world step: every wheel's suspension travel and ground
  // contact, from sphere sweeps down from the hubs through the track.
  void UpdateSuspension();
  // The wheels' ground contacts for a car placed without simulating it.
  void AddWheelContacts();
  // Wheels pressed past the top of their travel push the body back through
  // contacts of the world step.
  void AddBumpStopContacts();
  // The body's contact-generation callback; `car` is the Car.
  static void GenerateBodyContacts(float dt, void* car);
  // The tires' record for the ground of a track surface id.
  const TireSurfaceRecord* TireSurfaceFor(int32_t surfaceId) const;

  // ---- Assets and visual upkeep (CarAssets.cpp, CarLights.cpp, CarVisuals.cpp) ----
  // Variant sets: tires of wheels 0-3, their shadows, engine, fans, nitro.
  static constexpr int kTireSet = 0, kTireShadowSet = 4, kEngineSet = 8, kFanSet = 9, kNitroSet = 10;
  static constexpr int kMaxExhausts = 6;
  static constexpr int kMaxLights = 16;
  // Material kinds (their shader numbers).
  static constexpr int kPaintKind = 5, kWindowKind = 6, kLightKind = 10, kShadowKind = 13, kLightOffKind = 14;
  static constexpr int kGhostShader = 3, kBrokenWindowShader = 32, kGhostPaintShader = 38;

  // Reads every file of the car and its driver, builds the parts, crash
  // meshes, lights, shadows and windows and hangs the meshes on the root.
  void LoadAssets(LoadingProgress* progress);
  void LoadDamageTextures();
  void LoadBody(const std::string& directory, LoadingProgress* progress);
  void LoadTires(const char* path, int index);
  void LoadWipers(const std::string& directory);
  void LoadLights(const std::string& directory);
  void LoadEffectDummies();
  // The skid marks' colour, the shadows' light and the reflections from
  // the track.
  void TakeTrackLook(const TrackServices& track);
  // The reflective materials (paint and windows) take the first texture in
  // their environment slot and the second in their second texture slot, or
  // in the third where the second already holds a texture of their own
  // (the paint's damage).
  void SetEnvironmentMap(DeviceTexture* first, DeviceTexture* second);
  static constexpr int kEnvironmentSlot = 3;  // a slot no loaded material fills
  // The model reader's material callback: the car's material of the name
  // (any case) or a new one.
  Material* CreateMaterial(const MaterialRecord& record);
  // Required lookups (any case): fatal when missing.
  SceneNode& FindDummy(const char* name) const;
  Material& FindMaterial(const char* name) const;
  Material* FindMaterialOptional(const char* name) const;

  void SetEngineVariant(int index);
  void SetTireVariant(int index);
  void SetNitroVariant(int index);
  // Once per frame, in this order (the car step's post-step).
  void UpdateLights();
  void UpdateSuspensionRig(int32_t raceTimeMs);
  void UpdateSceneTransforms();
  void ApplyGhostLook();
  // 0: all but the driver, steering wheel and windows; 1 all; 2 nothing.
  void UpdateVisibility(int mode);
  // Once per sub-step: the tires' skid marks.
  void EmitTireEffects();
  // Once per sub-step after the world step, each a pass over all cars (the
  // skid marks between the second and the third): the tire effects of the
  // ground under each wheel and of water below height 0, the smoke and
  // flames at the exhausts and of a damaged engine, and water found by rays
  // down to the tires.
  void UpdateSurfaceEffects();
  void UpdateFireAndSmoke();
  void ProbeGround();
  // Once a frame from the race (and from AfterWorldStep): debris of the
  // hardest contact since the controls, the ground's effects where the body
  // scrapes, and the local player's scraping sound.
  void EmitContactEffects();
  void EmitWindowGlass(int window);
  // The fan's angle at a race time (wraps every 256 ms).
  static float FanAngle(int32_t raceTimeMs);
  // The slip speed a wheel's skid marks go by: a front wheel's counts 0.4
  // while its slip ratio stays below 0.8.
  float SkidSlip(int wheel) const;
  // Meshes, flares and shadows into the scene and its lists, and out.
  void AddVisualsToScene();
  void RemoveVisualsFromScene();

  struct CollisionBox {
    Vector3 centre, halfExtents;
  };
  struct CarWindow {
    Material* material = nullptr;
    DeviceTexture* intactTexture = nullptr;
    CrashSubMesh* crashSubMesh = nullptr;
    bool broken = false;
  };
  struct ExhaustEntry {
    CarPart* part = nullptr;
    Matrix4 frame;      // the "_dummy_1" dummy, relative to the part
    Matrix4 secondFrame;  // "_dummy_2", identity when missing
  };
  struct SavedLook {
    Shader* shader = nullptr;
    uint32_t blendMode = 0, flags = 0;
  };
  // The visual suspension of one wheel.
  struct SuspensionRig {
    MeshNode* hub = nullptr;
    MeshNode* shock = nullptr;
    MeshNode* arm = nullptr;
    float shockLength = 1.0f, shockOffset = 0.0f, one = 1.0f, stretch = 0.0f;
    float swing[4] = {};  // the arm's shader word
  };

  std::vector<std::unique_ptr<ModelFile>> models;  // the loads' model objects
  std::vector<std::unique_ptr<Material>> materials;
  std::vector<Material*> paintMaterials, reflectiveMaterials, otherMaterials;
  std::vector<SavedLook> savedLooks;  // one per material, after loading
  // The seated driver's diffuse colour while a ghost's fades it.
  float fadedDriverColour[4] = {};
  bool driverFaded = false;
  DeviceTexture* environmentTextures[2] = {};  // the track's, as last given
  std::vector<SurfaceRecord*> windowSurfaces;
  std::vector<MeshNode*> rootMeshes;  // dashboard, hubs, suspension, steering wheel, brake light, drive shaft
  std::vector<CarLight> lights;
  std::vector<ExhaustEntry> exhausts;
  CarWindow windows[4];
  SuspensionRig rig[4];
  MeshNode* axleBeams[2] = {};  // "susp_front", "susp_rear"
  MeshNode* driveShaft = nullptr;
  float driveShaftSwing[4] = {};
  MeshNode* bodyMesh = nullptr;
  MeshNode* frameMesh = nullptr;
  MeshNode* bodyShadowMesh = nullptr;
  MeshNode* dashboard = nullptr;
  CollisionBox collisionFull, collisionBottom, collisionTop;  // as loaded
  CollisionBox currentBoxes[3];  // full, bottom, top as dented
  Vector3 bodyOrigin;
  Vector3 engineFirePoint{0, 2, 0}, engineSmokePoint{0, 2, 0};
  DeviceTexture* damagedSkinTexture = nullptr;
  DeviceTexture* damagedLightsTexture = nullptr;
  DeviceTexture* glowTexture = nullptr;
  DeviceTexture* glowLitTexture = nullptr;
  DeviceTexture* damagedWindowsTexture = nullptr;
  DeviceTexture* shadowTexture = nullptr;
  Material shadowMaterial;
  std::unique_ptr<CarShadow> carShadow, driverShadow;
  SkidMarks skidMarks[4];
  BoxShape extraBoxes[2];  // the body shape's bottom and top
  int visibilityMode = -1;
  // Where the centre of mass was when the drawn state was last updated.
  Vector3 drawnCentre;
  bool drawnOnce = false;
  bool assetsLoaded = false;
  bool hoodShowsSecond = false;
  // The product version of "version.ini" (start-up sets it): 2 seats the
  // crash-test dummy.
  static inline int productVersion = 0;
  // ---- end of assets and visual upkeep ----

  CarControls controls;
  float stepSeconds = 0.01f;  // the car's step and its inverse
  float inverseStep = 100.0f;
  Vector3 wheelRestPositions[4];  // from the model's wheel placeholders
  SuspensionState suspensionStates[4];
  float restExtension[2] = {};  // per axle: the length under the car's own weight
  // The last ground contact of each wheel, kept while it has none.
  Vector3 wheelContactPoints[4];
  Vector3 wheelFaceNormals[4];
  int32_t wheelSurfaceIds[4] = {};
  // One per surface kind of the tire dynamics.
  TireSurfaceRecord tireSurfaces[kMaxTireSurfaces];
  int tireSurfaceCount = 0;

  // ---- The car step: tires, forces and the sub-step (TireDynamics.cpp,
  // CarForces.cpp, CarStep.cpp, CarTeleport.cpp, CarResetWatchdog.cpp).
  static constexpr int kContactKinds = 10;
  // One record per child of the tire dynamics table, from the car's tuned
  // tire data; more children than records is fatal.
  void LoadTireDynamics();
  // Clamps and keeps the driver's inputs for the control step of `stepMs`
  // ending at race time `raceTimeMs` (the car clock).
  void ApplyControls(int32_t stepMs, int32_t raceTimeMs);
  void SetBrakeInput(float value);
  // The sub-step before the world step: recorders, step values, nitro,
  // gravity, downforce, drag, suspension, brakes, engine and tires. `skip`
  // (the teleport's settling) leaves out the recorders, seat and nitro.
  void PreStep(PhysicsWorld& world, bool skip);
  // PreStep's gravity, downforce, drag and (unless `skip`) nitro use.
  void ApplyBodyForces(bool skip);
  void ComputeForces();
  void ApplySuspensionForces();
  void UpdateBrakes();
  void UpdateSteeringGeometry();
  // After the world step, in the race loop's passes.
  void SyncVisuals();
  void UpdateAcceleration();
  void AdvanceClock(PhysicsWorld& world);
  // The watchdog, every attached part and the last contact time.
  void UpdateParts();
  // The same post-step work in one call for a car stepped on its own.
  void AfterWorldStep(PhysicsWorld& world, bool settling);
  // Once a frame after the sub-steps: the simulation's share (contacts,
  // damage, parts, the seat's motion and what a wheel that comes off
  // leaves from). What only changes the picture waits for a
  // drawn frame (UpdateDrawnState).
  void PostStep();
  // What a wheel that comes off leaves from: each tire's spin, lean and
  // frame as the frame ends (the scene update would place the tire there).
  void KeepTireFrames();
  // Once per drawn frame, from the car's state after its last sub-step:
  // the tires' turn, the lights' look, the suspension rig, the steering
  // wheel and wipers, the scene's transforms with the shadows, and the
  // seated driver's pose.
  void UpdateDrawnState();
  // UpdateDrawnState for a car some view sees, whose last drawn picture
  // one sees (it must not stay behind), or whose thrown driver's shadow
  // follows him; the others keep what they showed. Never needed in a race
  // nobody draws.
  void UpdateDrawnStateIfSeen(std::span<const Frustum> views);
  // How far from the centre of mass what the drawn state moves can lie:
  // the body and its hanging parts, and the projected shadow up to 20 m
  // along the light.
  float DrawnReach() const;
  // Puts the car at `position` with the orientation of `m`, settled on its
  // wheels, moving forward at `speed` m/s.
  void Teleport(const Vector3& position, const Matrix4& m, float speed);
  void UpdateResetWatchdog(float dt);
  // The body's contact callback; `car` is the Car.
  static void CountBodyContact(RigidBody* other, void* car);
  // Whether the world's last step gave the body a contact.
  bool BodyHasContacts() const;
  BodyShape& Shape() { return shape_; }
  // The body's whole collision box from its corners in model coordinates
  // (body.ini's), about the centre of mass: its inertia and the areas it
  // shows along its axes come with it.
  void SetCollisionBox(const Vector3& modelMin, const Vector3& modelMax);

  uint8_t brakeHold = 0;
  int32_t controlStepMs = 0;
  float controlStepSeconds = 0.0f;
  Vector3 controlVelocity;  // the body's velocity when the controls came
  // The body's velocity when the sub-step began; after the world step the
  // acceleration over it.
  Vector3 subStepVelocity;
  Vector3 subStepAcceleration;
  Vector3 acceleration;  // over the control step
  int32_t resetReason = 0;  // 0 none, 1 airborne, 2 jammed, 3 off the track, 4 illegal, 5 stuck
  float resetTimer = 0.0f;  // seconds
  int32_t contactCounters[kContactKinds] = {};
  // The body's projected areas seen along its right, up and forward axes
  // (from the collision boxes), for the drag.
  float projectedAreas[3] = {};
  // ---- end of the car step's members.

  // ---- Damage, repair, explosion and the thrown driver (CarDamage.cpp,
  // DriverEjection.cpp).
  // What a replay needs to throw the driver again the same way.
  struct EjectionRecord {
    bool driverOut = false;
    float angle = 0.0f;  // stunt launch
    uint32_t seed = 0;
    float strength = 0.0f;  // crash ejection
    Matrix4 launch;
    Vector3 start;
    Vector3 velocity;  // the base velocity
    Vector3 forward;   // the car's forward axis at the throw
    Vector3 carPosition;
  };
  static constexpr float kSegmentVelocityFactors[Ragdoll::kSegments] = {0.0f, 1.0f, 0.9f, 0.7f, 0.7f, 0.3f,
                                                                        0.7f, 0.3f, 0.0f, 0.0f, 0.0f};

  // Once a frame: the frame's contacts join those waiting for a damage turn
  // (at most 64), then the damage pass.
  void CollectContacts();
  void ApplyCollisionDamage();
  // True when window i (0 to 3) broke now.
  bool BreakWindow(int i, bool playSound);
  float GetSmokeAmount() const;
  // Everything back as loaded: parts, dents, boxes, healths, wheels,
  // windows, lights, nitro.
  void Repair(LoadingProgress* progress = nullptr);
  // Every attached part flies off and the body blasts.
  void Explode();
  // Crash ejection at `strength` (message 6009's data).
  void EjectDriver(float strength);
  // Stunt launch: power scale a, base speed b, low and high gains c and d,
  // angle e in radians.
  void LaunchDriver(float a, float b, float c, float d, float e);
  // A peer's crash ejection, repeated here.
  void EjectDriverRemote(const EjectionMessage& message);
  // The same with the jitter drawn from `draws`: a replay's throw leaves
  // the program's generator alone.
  void EjectDriverRemote(const EjectionMessage& message, MersenneTwister& draws);
  // Every car step: the thrown driver's impacts.
  void CollectRagdollImpacts();
  // The body shape's boxes from the current (dented or repaired) ones.
  void UseCurrentBoxes();

  float engineHealth = 1.0f;
  float extraHealth[2] = {1.0f, 1.0f};
  int32_t tireLostTimeMs = 0;
  bool crashMoved = false;
  // Set by the race for the frames in which this car may run its damage
  // pass and shrink its boxes; cleared after the frame.
  bool damageTurn = false;
  bool boxTurn = false;
  // Set while the race holds the car in its queue for a damage or a box
  // turn, so that it is queued once.
  bool damageTurnQueued = false;
  bool boxTurnQueued = false;
  EjectionRecord ejection;
  bool groundTouch = false;  // the thrown driver reached the ground
  // ---- end of the damage members.

 private:
  void AddToScene();
  void RemoveFromScene();
  // Fills wheel i's tire-effect record with these flags.
  void FillTireEffect(int i, int32_t flags, TireEffectRecord& record) const;
  // Files the seated driver's mesh in the scene with the car, once.
  void SeatDriverInScene();
  // Moves the model's nodes and parts by the offset.
  void ShiftModel(const Vector3& offset);

  // Names and paths.
  std::string name_;
  std::u16string wideName_;
  std::string dataPath_;

  // Its boxes and inertia come from the body file when the model loads.
  BodyShape shape_;
  RigidBody body_;
  int32_t groupId_ = 0;
  std::unique_ptr<SceneNode> rootNode_;

  CarPhysics physics_;
  CarAxleSuspension suspension_[2];
  CarTires tires_;
  Vector3 modelReference_;  // the model point the data's offsets are taken from

  std::vector<std::unique_ptr<CarPart>> parts_;
  std::vector<SceneNode*> dummies_;
  std::vector<SceneNode*> modelNodes_;

  Participant* participant_;
  CarServices services_;
  int flags_ = 0;
  bool inWorld_ = false;
  TrackServices* track_ = nullptr;
  // Where the car went in, so that it leaves the same world and scene.
  PhysicsWorld* world_ = nullptr;
  SceneContainer* scene_ = nullptr;

  CarContactList incoming_{kIncomingContacts};
  CarContactList collected_{kCollectedContacts};
  std::unique_ptr<CarContactList> ragdollContacts_;

  CarRecorderState* recorders_ = nullptr;

  // Running gear.
  void InitRunningGear();
  Drivetrain drivetrain_;
  WheelObject wheels_[4];
  // The track's mesh around the wheels' reach, kept between steps, and
  // around the body, for its contacts with the track.
  std::unique_ptr<CollisionMeshCache> wheelTriangles_;
  std::unique_ptr<CollisionMeshCache> bodyTriangles_;
};

}  // namespace vv

#pragma once

// The driver every car carries: a skinned mesh that sits in the car with
// its hands on the wheel, and, once thrown out, eleven rigid segments held
// together by ball joints and hinges. It applies its own gravity, water and
// air drag, poses its skin after each frame, wakes whole on a hard impact
// and, when allowed, comes to rest. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "car/VisualLink.h"
#include "core/Matrix4.h"
#include "physics/Joint.h"
#include "physics/RigidBody.h"

namespace vv {

class MersenneTwister;

class AnimationClip;
class DeviceTexture;
class MeshNode;
class PhysicsWorld;
class RagdollSkeleton;
class SceneContainer;
class SkinModel;
class CarContactList;
class TrackServices;
struct SkinInstance;

class Ragdoll {
 public:
  static constexpr int kSegments = 11;
  static constexpr int kMaxBones = 32;  // what the skinned shader holds
  static constexpr uint32_t kCategory = 16;
  static constexpr uint32_t kCollideMask = 28;
  static constexpr float kBounce = 0.35f;
  static constexpr float kStopErp = 0.8f;
  static constexpr float kFudgeFactor = 0.1f;
  static constexpr float kBallMiddleStop = 1.4959966f;  // keeps the ball joint's middle angle off its pole
  static constexpr int kRestSteps = 20;
  static constexpr int32_t kContactKind = 1000;
  static constexpr float kAirDrag = 0.30125f;

  Ragdoll();
  ~Ragdoll();
  Ragdoll(const Ragdoll&) = delete;
  Ragdoll& operator=(const Ragdoll&) = delete;

  // The segments at the definition's rest pose and the joints between them.
  void Build(const char* definitionFile);
  // The driver's mesh from the skin model file with the named texture, and
  // the shadow texture.
  void LoadVisual(const char* skinModelFile, const char* textureFolder, const char* textureName);
  // The in-car clip of the hands (shared through the clip cache).
  void LoadClip(const char* clipFile);
  // Every segment records its static contacts as kind-1000 events into the
  // list.
  void SetContactList(CarContactList* list);
  // The broad-phase group of every segment: the driver never collides with
  // bodies of its own group (its car) while the ids match.
  void SetGroupId(int32_t id);
  // Into the current race's world (and, unless it sits in the car, the
  // track's scene) or out; nothing when already so.
  void SetInWorld(bool on);
  // One of the eight eject poses, chosen by one draw from the program's
  // generator (or a replay's own), placed by the car's matrix; the
  // segments at rest.
  void PlaceInEjectPose(const Matrix4& carMatrix);
  void PlaceInEjectPose(const Matrix4& carMatrix, MersenneTwister& draws);
  // Whether a segment's box overlaps the body's (a compound body's upper
  // box).
  bool OverlapsBody(const RigidBody& body) const;
  // While seated: the mesh follows the car and the hands the steering
  // (-1..1).
  void UpdateInCar(const Matrix4& carMatrix, float steering);
  // From now on the driver is lit by the track's light on the ground under
  // it, sampled whenever it has moved (after each frame's pose, seated or
  // thrown). The track outlives the cars it lights.
  void ApplyTrackLighting(const TrackServices& track);
  // With rest allowed the rag-doll disables itself once every segment has
  // been quiet for 20 steps; the segments' rest counters run.
  void SetRestEnabled(bool enabled);

  RigidBody& Segment(int i) { return segments_[i]; }
  const RigidBody& Segment(int i) const { return segments_[i]; }
  int SegmentCount() const { return segmentCount_; }
  size_t JointCount() const { return joints_.size(); }
  Joint& GetJoint(size_t i) { return *joints_[i]; }
  const RagdollSkeleton* Skeleton() const { return skeleton_; }
  int32_t GroupId() const { return groupId_; }
  bool InWorld() const { return inWorld_; }
  MeshNode* Node() const;
  const Matrix4* BoneMatrices() const { return boneMatrices_; }
  AnimationClip* Clip() const { return clip_; }
  DeviceTexture* ShadowTexture() const { return shadowTexture_; }

  VisualLink visualLink;
  // Set by the car while the driver's node is in the scene with the car.
  bool inCar = false;

  // The segments' physics callbacks (the segment is the user data).
  static void SegmentForces(float dt, void* segment);
  static void PostStep(float dt, void* head);
  static void Wake(float dt, void* segment);

 private:
  static Ragdoll& Of(void* segment);
  void MarkNodeMoved();
  void TakeGroundLight();

  RigidBody segments_[kSegments];
  int segmentCount_ = kSegments;
  std::vector<std::unique_ptr<Joint>> joints_;
  RagdollSkeleton* skeleton_ = nullptr;
  int32_t groupId_ = 0;
  bool inWorld_ = false;
  bool restEnabled_ = false;
  SkinModel* skinModel_ = nullptr;
  std::unique_ptr<SkinInstance> skin_;
  Matrix4 boneMatrices_[kMaxBones];
  DeviceTexture* shadowTexture_ = nullptr;
  AnimationClip* clip_ = nullptr;
  const TrackServices* lightSource_ = nullptr;
  // Where the segments went in, so that they leave the same world and scene.
  PhysicsWorld* world_ = nullptr;
  SceneContainer* scene_ = nullptr;
};

}  // namespace vv

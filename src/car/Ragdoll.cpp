/*
 * Runs the driver in two modes that fill the same bone matrices and skin node: seated, UpdateInCar
 * samples the hand clip by the steering; thrown, the physics world steps the segments and PostStep
 * poses the skin from them. Build must come before the thrown mode, since the segments borrow
 * their shapes and bone slots from the skeleton it takes. The static physics callbacks find their
 * rag-doll through the owner pointer in each segment. visualLink.moved ties movement to lighting:
 * code that moves the driver sets it, and TakeGroundLight clears it once it has sampled the
 * ground.
 */
#include "car/Ragdoll.h"

#include <algorithm>

#include "car/AnimationClip.h"
#include "car/ClipCache.h"
#include "car/RagdollGravity.h"
#include "car/RagdollSkeleton.h"
#include "car/SkinModel.h"
#include "car/TrackServices.h"
#include "core/MersenneTwister.h"
#include "physics/BallJoint.h"
#include "physics/BodyShape.h"
#include "physics/BoxBoxCollide.h"
#include "physics/HingeJoint.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"
#include "render/TextureCache.h"

namespace vv {

namespace {

constexpr const char* kShadowTexture = "data/drivers/ragdoll/shadow.tga";
constexpr int kShadowBucket = 2;
constexpr uint32_t kShadowFlags = 2;

// The body holds its rotation twice, as a matrix and as a quaternion; both are written here so
// that they agree when the next step starts.
void SetTransform(RigidBody& body, const Matrix4& transform) {
  body.transform = transform;
  Matrix4::ToQuaternion(transform, body.orientation);
}

void SetStops(LimitMotor& lm, float low, float high, float maxForce) {
  lm.lowStop = low;
  lm.highStop = high;
  lm.maxForce = maxForce;
  lm.stopErp = Ragdoll::kStopErp;
  lm.fudgeFactor = Ragdoll::kFudgeFactor;
}

}  // namespace

Ragdoll::Ragdoll() {
  RagdollGravity::Acquire();
  // The physics callbacks receive a bare pointer, so every segment names itself and its rag-doll.
  // These addresses are fixed for the object's life, which is one reason it cannot be copied.
  for (RigidBody& s : segments_) {
    s.userData = &s;
    s.owner = this;
  }
}

Ragdoll::~Ragdoll() {
  // Bodies still in a world would leave it pointing at freed segments.
  SetInWorld(false);
  ClipCache::Release(clip_);
  RagdollSkeleton::Release(skeleton_);
  skin_.reset();
  SkinModel::Release(skinModel_);
  // The segments drop their joint links while the joints still exist; only then are the joints
  // freed.
  for (int i = segmentCount_ - 1; i >= 0; --i) segments_[i].ClearJoints();
  joints_.clear();
  RagdollGravity::Release();
}

Ragdoll& Ragdoll::Of(void* segment) { return *static_cast<Ragdoll*>(static_cast<RigidBody*>(segment)->owner); }

MeshNode* Ragdoll::Node() const { return skin_ ? &skin_->node : nullptr; }

// Can be called again for another definition. Flags are added with |= and the contact list and
// group id are not touched, so what SetContactList and SetGroupId stored in the segments survives
// a rebuild.
void Ragdoll::Build(const char* definitionFile) {
  // Built again: the old joints go first.
  for (int i = segmentCount_ - 1; i >= 0; --i) segments_[i].ClearJoints();
  joints_.clear();
  RagdollSkeleton::Release(skeleton_);
  skeleton_ = RagdollSkeleton::Get(definitionFile);
  const RagdollSkeleton& sk = *skeleton_;
  segmentCount_ = sk.segmentCount;
  for (int i = 0; i < segmentCount_; ++i) {
    RigidBody& b = segments_[i];
    SetTransform(b, sk.rest[i]);
    // Their static contacts hold on with more friction.
    b.flags |= kBodyMoved | kBodyRagdoll;
    b.mass = sk.mass[i];
    b.inverseMass = 1.0f / sk.mass[i];
    // Borrowed from the skeleton, not copied: the reference held in skeleton_ must last as long as
    // the segments use the shape.
    b.shape = &sk.shapes[i];
    b.bounce = kBounce;
    b.proxy.category = kCategory;
    b.proxy.collideMask = kCollideMask;
    b.forceCallback = &Ragdoll::SegmentForces;
    b.impactCallback = &Ragdoll::Wake;
    // Only the head gets this callback, so the whole skin is posed once per step and not once per
    // segment.
    b.postStepCallback = i == kSegmentHead ? &Ragdoll::PostStep : nullptr;
  }
  // Runs after every segment stands in its rest pose, because the hinge's reference rotation is
  // taken from where the two bodies are now. A constraint that is neither hinge nor ball makes no
  // joint.
  for (int i = 0; i < sk.constraintCount; ++i) {
    const RagdollConstraint& c = sk.constraints[i];
    RigidBody* parent = &segments_[c.parent];
    RigidBody* child = &segments_[c.child];
    if (c.type == RagdollConstraint::kHinge) {
      auto hinge = std::make_unique<HingeJoint>();
      hinge->Attach(parent, child);
      hinge->SetAnchor(c.anchor);
      hinge->SetAxis(c.axis1);
      SetStops(hinge->limitMotor, c.limit1[0], c.limit1[1], c.motorForce.x);
      hinge->SetReferenceRotation();
      joints_.push_back(std::move(hinge));
    } else if (c.type == RagdollConstraint::kBall) {
      auto ball = std::make_unique<BallJoint>();
      ball->Attach(parent, child);
      ball->SetAnchor(c.anchor);
      ball->SetAxis1(c.axis1);
      ball->SetAxis2(c.axis2);
      SetStops(ball->limitMotors[0], c.limit1[0], c.limit1[1], c.motorForce.x);
      // The first two motors share limit1, but the middle one is clamped to about 85.7 degrees
      // either way: a limit of ±90 degrees (±1.571 rad) becomes ±1.496, while ±45 degrees passes
      // unchanged.
      SetStops(ball->limitMotors[1], std::max(c.limit1[0], -kBallMiddleStop), std::min(c.limit1[1], kBallMiddleStop),
               c.motorForce.y);
      SetStops(ball->limitMotors[2], c.limit2[0], c.limit2[1], c.motorForce.z);
      ball->UpdateAxes();
      joints_.push_back(std::move(ball));
    }
  }
}

void Ragdoll::LoadVisual(const char* skinModelFile, const char* textureFolder, const char* textureName) {
  SkinModel* model = SkinModel::Get(skinModelFile, textureFolder);
  // Replacing the instance destroys the old one while its model is still held; the old model is
  // released on the next line.
  skin_ = model->CreateInstance(textureFolder, textureName);
  SkinModel::Release(skinModel_);
  skinModel_ = model;
  skin_->node.visualLink = &visualLink;
  // Forces a fresh light sample, as the new node's draw word would otherwise stay unset until the
  // driver next moved.
  visualLink.moved = 1;
  TakeGroundLight();
  if (TextureCache* cache = TextureCache::Instance())
    shadowTexture_ = cache->GetTexture(kShadowTexture, kShadowBucket, kShadowFlags);
}

void Ragdoll::LoadClip(const char* clipFile) {
  // The new clip is taken before the old one is given back, so loading the same file again does
  // not drop its last reference in between.
  AnimationClip* clip = ClipCache::Get(clipFile);
  ClipCache::Release(clip_);
  clip_ = clip;
}

void Ragdoll::SetContactList(CarContactList* list) {
  for (int i = 0; i < segmentCount_; ++i) {
    RigidBody& b = segments_[i];
    b.flags |= kBodyRecordStaticContacts;
    b.contactKind = kContactKind;
    b.contactEvents = list;
  }
}

void Ragdoll::SetGroupId(int32_t id) {
  if (id == groupId_) return;
  groupId_ = id;
  for (int i = 0; i < segmentCount_; ++i) segments_[i].proxy.groupId = id;
}

void Ragdoll::SetRestEnabled(bool enabled) {
  restEnabled_ = enabled;
  for (int i = 0; i < segmentCount_; ++i) {
    // The flag goes on when rest is allowed: PostStep then decides for all segments together, so
    // that none is put to sleep alone while its neighbours still move.
    if (enabled)
      segments_[i].flags |= kBodyNeverAutoDisable;
    else
      segments_[i].flags &= ~uint32_t(kBodyNeverAutoDisable);
  }
}

void Ragdoll::SetInWorld(bool on) {
  if (on == inWorld_) return;
  // Records the request, not its success: without a track or a skeleton world_ stays null although
  // InWorld() reports true, which is why PostStep and Wake test world_ as well.
  inWorld_ = on;
  TrackServices* track = currentTrackServices;
  if (on) {
    // Segments without a definition have no shape to collide with.
    world_ = track && skeleton_ ? track->GetPhysicsWorld() : nullptr;
    if (world_) {
      for (int i = 0; i < segmentCount_; ++i) {
        world_->AddBody(segments_[i]);
        world_->EnableBody(segments_[i]);
      }
    }
    scene_ = track ? &track->GetScene() : nullptr;
    if (scene_ && skin_ && !inCar) scene_->InsertOverGround(skin_->node);
    return;
  }
  if (world_) {
    for (int i = 0; i < segmentCount_; ++i) {
      world_->DisableBody(segments_[i]);
      world_->RemoveBody(segments_[i]);
    }
  }
  // The car may have filed the seated driver in the track's scene itself.
  SceneContainer* scene = scene_ ? scene_ : track ? &track->GetScene() : nullptr;
  if (scene && skin_) scene->Remove(skin_->node);
  world_ = nullptr;
  scene_ = nullptr;
  // Leaving ends the seated state too, so UpdateInCar does nothing until the car sets inCar again.
  inCar = false;
}

void Ragdoll::PlaceInEjectPose(const Matrix4& carMatrix) { PlaceInEjectPose(carMatrix, MersenneTwister::Program()); }

void Ragdoll::PlaceInEjectPose(const Matrix4& carMatrix, MersenneTwister& draws) {
  visualLink.moved = 1;
  if (!skeleton_) return;
  // One draw, so that every machine of a network race and every replay
  // picks the same pose from the same generator state.
  const uint32_t y = draws.Next();
  // Folds bits 18 to 20 onto the lowest three, giving 0 to 7. For y = 0xC0005, y >> 18 is 3 and
  // the low bits are 5, so the pose is 3 ^ 5 = 6. The skeleton reader fills all eight poses, so
  // every result is valid.
  const int pose = int(((y >> 18) ^ y) & 7u);
  for (int i = 0; i < segmentCount_; ++i) {
    RigidBody& b = segments_[i];
    Matrix4 placed;
    // The poses are stored relative to the car, so the pose is applied first and the car's matrix
    // second.
    Matrix4::MultiplyAffine(placed, skeleton_->ejectPoses[pose][i], carMatrix);
    SetTransform(b, placed);
    b.flags |= kBodyMoved;
    b.ClearMotion();
  }
}

bool Ragdoll::OverlapsBody(const RigidBody& body) const {
  if (!body.shape) return false;
  // A compound body is tested by this one box alone; a segment that touches just its other boxes
  // does not count as overlapping.
  const BoxShape& box =
      (body.flags & kBodyCompound) && body.shape->extraBoxes ? body.shape->extraBoxes[1] : body.shape->box;
  for (int i = 0; i < segmentCount_; ++i) {
    const RigidBody& s = segments_[i];
    if (s.shape && BoxBoxOverlap(s, s.shape->box, box, body)) return true;
  }
  return false;
}

// Needs skin_, which both callers check first. A node without a grid entry gets the flag but is
// not put on the moved list.
void Ragdoll::MarkNodeMoved() {
  MeshNode& node = skin_->node;
  if (node.gridEntry) MovedNodeList::Add(node);
  node.flags |= kNodeMoved;
}

void Ragdoll::ApplyTrackLighting(const TrackServices& track) {
  lightSource_ = &track;
  visualLink.moved = 1;
  TakeGroundLight();
}

// The skinned draw hands its surface's per-object word to the bones and its
// flags name the render bucket, so the light travels in the node's draw
// word, whose intensity bits every lit shader reads.
void Ragdoll::TakeGroundLight() {
  // Because the flag is cleared below, repeated calls without movement cost no further ground
  // lookup.
  if (!lightSource_ || !visualLink.moved) return;
  const GroundLight light = lightSource_->GetGroundLight(visualLink.centre);
  visualLink.ambient = light.ambient;
  visualLink.sun = light.sun;
  visualLink.moved = 0;
  // Sun goes in the top byte and ambient in the next: sun 200 and ambient 64 give 0xC8400001.
  // Ambient must fit eight bits or it would run into the sun's.
  if (skin_) skin_->node.drawWord = uint32_t(light.sun) << 24 | uint32_t(light.ambient) << 16 | 1u;
}

void Ragdoll::UpdateInCar(const Matrix4& carMatrix, float steering) {
  if (!inCar) return;
  visualLink.moved = 1;
  visualLink.centre = carMatrix.Translation();
  if (!skin_) return;
  MeshNode& node = skin_->node;
  node.local = carMatrix;
  node.world = carMatrix;
  MarkNodeMoved();
  // Maps steering -1..1 to a clip fraction of 0..1, so straight ahead samples the middle at 0.5.
  // node.world must already hold the car's matrix, since the sampling takes it as input.
  if (clip_) clip_->Sample(AnimationClip::kFraction, (steering + 1.0f) * 0.5f, node.world, boneMatrices_);
  node.bones.count = segmentCount_;
  // The node points at this object's array, so a later pose shows through without being handed
  // over again.
  node.bones.matrices = boneMatrices_;
  TakeGroundLight();
}

void Ragdoll::SegmentForces(float, void* segment) {
  RigidBody& b = *static_cast<RigidBody*>(segment);
  b.force.y += RagdollGravity::Current() * b.mass;
  TrackServices* track = currentTrackServices;
  // Where the water handles the segment, air drag is left out; gravity has been added by then in
  // either case.
  if (track && track->ApplyRagdollWaterForces(b)) return;
  const Vector3 v = b.linearVelocity;
  const float speed2 = v.LengthSquared();
  // Skips drag up to a speed of 1, which also keeps the division below away from zero; written as
  // a negation, it rejects NaN too.
  if (!(speed2 > 1.0f)) return;
  // Drag on the area the box shows to the wind.
  const Vector3 dir = v * (1.0f / std::sqrt(speed2));
  const Vector3& h = b.shape->box.halfExtents;
  const float x = dir.Dot(b.transform.Row(0)), y = dir.Dot(b.transform.Row(1)), z = dir.Dot(b.transform.Row(2));
  // Each full face area is weighted by the squared cosine between its normal and the motion. Half
  // extents 0.1, 0.2, 0.3 moving along the box's z show 4 * 0.1 * 0.2 = 0.08; at speed 10 the drag
  // is 0.30125 * 0.08 * 100 = 2.41.
  const float area = 4.0f * (h.x * h.y * z * z + h.x * h.z * y * y + h.y * h.z * x * x);
  b.force += dir * (-kAirDrag * area * speed2);
}

void Ragdoll::PostStep(float, void* head) {
  RigidBody& h = *static_cast<RigidBody*>(head);
  Ragdoll& r = Of(head);
  r.visualLink.moved = 1;
  r.visualLink.centre = h.transform.TransformPoint(h.shape->box.centre);
  const RagdollSkeleton& sk = *r.skeleton_;
  for (int i = 0; i < r.segmentCount_; ++i) {
    const int bone = sk.boneIndex[i];
    // The slot takes a model point into the segment's rest frame and the segment's transform takes
    // it on into the world, so the result is stored by bone and not by segment.
    Matrix4::MultiplyAffine(r.boneMatrices_[bone], sk.boneSlots[bone], r.segments_[i].transform);
  }
  if (r.skin_) {
    MeshNode& node = r.skin_->node;
    node.local = h.transform;
    node.world = h.transform;
    node.bones.count = r.segmentCount_;
    node.bones.matrices = r.boneMatrices_;
    r.MarkNodeMoved();
  }
  r.TakeGroundLight();
  if (!r.restEnabled_ || !r.world_) return;
  // One restless segment keeps all of them running; otherwise a sleeping part would hold the
  // joints of a moving one.
  for (int i = 0; i < r.segmentCount_; ++i)
    if (r.segments_[i].quietSteps < kRestSteps) return;
  for (int i = 0; i < r.segmentCount_; ++i) r.world_->DisableBody(r.segments_[i]);
}

// A hit on one segment brings back the whole rag-doll, as PostStep disabled it whole. Segments
// already enabled are left as they are.
void Ragdoll::Wake(float, void* segment) {
  Ragdoll& r = Of(segment);
  for (int i = 0; i < r.segmentCount_; ++i) {
    RigidBody& b = r.segments_[i];
    if (!(b.flags & kBodyEnabled) && r.world_) {
      // A sleeping segment's joint chain and island tag are renewed before it is enabled, so that
      // it does not enter the step with stale ones.
      b.RebuildJointChain();
      b.islandTag = 0;
      r.world_->EnableBody(b);
    }
  }
  // Clears the tentative mark on every segment, including those that were awake before the hit.
  for (int i = 0; i < r.segmentCount_; ++i) r.segments_[i].flags &= ~uint32_t(kBodyTentativeWake);
}

}  // namespace vv

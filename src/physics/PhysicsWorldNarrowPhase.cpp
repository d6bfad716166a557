// The narrow phase: box-box contacts of the step's pairs and box-mesh
// contacts of every active body become contact joints in the world's
// slots; tentatively woken bodies are kept awake only by a hard impact;
// contact and impact events go to the owners.

#include <cmath>

#include "physics/BodyGroup.h"
#include "physics/BodyShape.h"
#include "physics/BoxBoxCollide.h"
#include "physics/BoxMeshContacts.h"
#include "physics/CollisionMesh.h"
#include "physics/JointMath.h"
#include "physics/PhysicsWorld.h"

namespace vv {

namespace {

// Box-mesh contacts need this many records free (the generator writes up
// to 32 before it reduces them, into the 64 spare records).
constexpr int kStaticRecordsFree = 8;
constexpr float kDropSpeed = 0.01f;
constexpr uint32_t kMassClasses = kBodyMassClassA | kBodyMassClassB;

Vector3 PointVelocity(const RigidBody& body, const Vector3& point) {
  // A spin of 2 rad/s about z adds 6 m/s along y at a point 3 m out along x.
  return body.linearVelocity + body.angularVelocity.Cross(point - body.Position());
}

// Contacts each pair may have, from the number of pairs in the step.
int PairBudget(size_t pairs, bool fewer) {
  if (fewer) return pairs > 32 ? 1 : pairs > 16 ? 2 : 4;
  // The budget shrinks as pairs grow: 16 pairs get 8 contacts each (128), 48 get 4 and 96 get 2
  // (192 both times), and beyond that each pair gets one.
  return pairs > 96 ? 1 : pairs > 48 ? 2 : pairs > 16 ? 4 : 8;
}

// Overwrites the node's links without looking at them, so a node must not be in a chain already.
void LinkFront(JointNode*& chain, JointNode& node) {
  node.prev = nullptr;
  node.next = chain;
  if (chain) chain->prev = &node;
  chain = &node;
}

}  // namespace

const PhysicsSurface& PhysicsWorld::Surface(int32_t id) const {
  // A record whose surface is not in the table (none set, or an owner's own
  // contact) gets a surface with no friction and no bounce.
  static const PhysicsSurface kNone{};
  // The sign test comes before the cast, since a negative id would turn into a huge index.
  return id >= 0 && size_t(id) < surfaceTable.size() ? surfaceTable[size_t(id)] : kNone;
}

void PhysicsWorld::AddContactJoint(RigidBody& body1, ContactRecord& record, uint32_t flags, RigidBody* body2) {
  if (contactCount >= kContactSlots) {
    ++lastStep.contactsDropped;
    return;
  }
  ContactJoint& joint = contactJoints[size_t(contactCount++)];
  joint.Reset();
  joint.flags = flags | Joint::kEnabled | ContactJoint::kFriction | ContactJoint::kBounce;
  joint.visitTag = 0;
  joint.node1.body = &body1;
  joint.node2.body = body2;
  // The joint keeps the record's address, so callers pass an element of contactRecords and not a
  // local copy.
  joint.contact = &record;
  joint.factor = 1.0f;
  // The nodes are crossed: body 1's chain holds the node that names body 2, and the other way
  // round. Walking a body's chain thus gives its partners, with null standing for the static
  // world.
  LinkFront(body1.jointChain, joint.node2);
  if (body2) LinkFront(body2->jointChain, joint.node1);

  if (!body2) {
    const PhysicsSurface& surface = Surface(record.surface);
    // The flags argument goes into joint.flags and is also read here: a ragdoll on a surface with
    // BodyFriction 0.8 gets 0.8 * 1.25 = 1.0.
    joint.friction = surface.BodyFriction * ((flags & kBodyRagdoll) ? 1.25f : 1.0f);
    joint.bounce = surface.Stiffness * body1.bounce;
    return;
  }
  joint.friction = 0.7f;
  // The XOR is zero in the class bits when both bodies have the same classes; such a pair averages
  // its bounce and keeps factor 1.
  if (((body1.flags ^ body2->flags) & kMassClasses) == 0) {
    joint.bounce = (body1.bounce + body2->bounce) * 0.5f;
    return;
  }
  // Bodies of different classes: the lighter class's mass terms are scaled
  // so that it gives way less to the other.
  joint.bounce = 0.75f;
  // Both have class A here, so they differ in class B, and the one with class B is scaled.
  if ((body1.flags & kBodyMassClassA) && (body2->flags & kBodyMassClassA)) {
    joint.factor = contactMassFactor;
    joint.flags |= (body1.flags & kBodyMassClassB) ? Joint::kScaleBody1 : Joint::kScaleBody2;
  } else if (body1.flags & kBodyMassClassA) {
    // The scaling needs a partner without joints of its own and a mass ratio under 50. With a 1000
    // kg body 1, a 25 kg body 2 (ratio 40) gets it and a 10 kg one (ratio 100) keeps factor 1.
    if (body2->joints.Count() == 0 && body1.mass * body2->inverseMass < 50.0f) {
      joint.factor = body1.contactMassScale;
      joint.flags |= Joint::kScaleBody1;
    }
  } else if (body1.joints.Count() == 0 && body2->mass * body1.inverseMass < 50.0f) {
    joint.factor = body2->contactMassScale;
    joint.flags |= Joint::kScaleBody2;
  }
}

void PhysicsWorld::AddStaticContact(const Vector3& position, const Vector3& normal, RigidBody& body, float depth,
                                    float bounce) {
  // Both limits are tested before either counter moves, so a record is never taken without a
  // joint. Records stop at kContactSlots, which leaves the spare ones to the box-mesh generator.
  if (contactCount >= kContactSlots || contactRecordCount >= kContactSlots) {
    ++lastStep.contactsDropped;
    return;
  }
  ContactRecord& record = contactRecords[size_t(contactRecordCount++)];
  record = {};
  record.position = position;
  record.normal = normal;
  record.depth = depth;
  ContactJoint& joint = contactJoints[size_t(contactCount++)];
  joint.Reset();
  joint.flags = Joint::kEnabled | (bounce > 0.0f ? ContactJoint::kBounce : 0u);
  joint.node1.body = &body;
  joint.node2.body = nullptr;
  joint.contact = &record;
  joint.friction = 0.0f;
  joint.bounce = bounce;
  joint.factor = 1.0f;
  LinkFront(body.jointChain, joint.node2);
}

void PhysicsWorld::ReleaseHeld(RigidBody& body, RigidBody& by) {
  body.impactThreshold = body.impactThresholdReset;
  body.InheritToucher(by);
  // Clearing the flag keeps the body out of the loop in NarrowPhase that puts tentative bodies
  // back to sleep, and stops later contacts from releasing it twice.
  body.flags &= ~uint32_t(kBodyTentativeWake);
  if (body.group) body.group->Release();
  if (body.impactCallback) body.impactCallback(stepLength, body.userData);
}

// The order of the three passes matters. Pairs come first because their impacts decide which
// tentative bodies stay awake; the rest are disabled next, which takes them off the active list
// before the mesh pass walks it.
void PhysicsWorld::NarrowPhase() {
  const int budget = PairBudget(pairs.Count(), options & 1);
  ContactRecord found[kMaxBoxBoxContacts];

  for (OverlapPair* pair : pairs) {
    pair->mark = 0;
    RigidBody& body1 = *pair->Proxy1()->body;
    RigidBody& body2 = *pair->Proxy2()->body;
    const int n = BoxBoxContacts(body1, body2, found, budget);

    const ContactRecord* chosen = nullptr;
    float lowest = -kDropSpeed, largest = 0.0f;
    Vector3 strongestVelocity, strongestPosition;
    for (int k = 0; k < n; ++k) {
      ContactRecord& contact = found[k];
      contact.velocity1 = PointVelocity(body1, contact.position);
      contact.velocity2 = PointVelocity(body2, contact.position);
      // The normal points towards body 1, so a negative value means the bodies are closing: body 2
      // moving at 3 along the normal against a still body 1 gives -3.
      const float vn = (contact.velocity1 - contact.velocity2).Dot(contact.normal);
      // The test weighs the other body's speed towards this one by the mass ratio: 1000 kg at 2
      // m/s against 50 kg scores 2 * 20 = 40. It runs before the slow-contact test below, so a
      // contact that gets no joint can still release a body.
      if ((body1.flags & kBodyTentativeWake) &&
          contact.normal.Dot(contact.velocity2) * body2.mass * body1.inverseMass > body1.impactThreshold)
        ReleaseHeld(body1, body2);
      if ((body2.flags & kBodyTentativeWake) &&
          -contact.normal.Dot(contact.velocity1) * body1.mass * body2.inverseMass > body2.impactThreshold)
        ReleaseHeld(body2, body1);
      // A contact with almost no relative speed along the normal gets no joint and takes no part
      // in the events.
      if (std::fabs(vn) <= kDropSpeed) continue;
      if (vn < lowest) {
        lowest = vn;
        chosen = &contact;
      }
      if (std::fabs(vn) > largest) {
        largest = std::fabs(vn);
        strongestVelocity = contact.velocity1;
        strongestPosition = contact.position;
      }
      if (contactRecordCount < kContactSlots) {
        ContactRecord& record = contactRecords[size_t(contactRecordCount++)];
        // Copied out of the local array, which the next pair overwrites, because the joint points
        // at its record for the rest of the step.
        record = contact;
        AddContactJoint(body1, record, 0, &body2);
      } else {
        ++lastStep.contactsDropped;
      }
    }

    // One event per body describes the pair, taken from the fastest closing contact; a pair that
    // only separates has none chosen.
    if (chosen && ((body1.flags | body2.flags) & kBodyRecordPairContacts)) {
      const Vector3& normal = chosen->normal;
      const float vn = (chosen->velocity1 - chosen->velocity2).Dot(normal);
      const float w1 = chosen->velocity1.Dot(normal), w2 = chosen->velocity2.Dot(normal);
      float share1, share2;
      // The shares add up to 2 and split the closing speed by who caused it, each body being given
      // the other's part. With w1 = -1 and w2 = 3, vn is -4, so share1 = 2 * 3 / 4 = 1.5 and
      // share2 = 0.5. A body that is still or backing away leaves the whole 2 on its own side. The
      // division cannot meet zero, as a chosen contact has vn below -0.01.
      if (w2 <= 0.0f) {
        share1 = 0.0f;
        share2 = 2.0f;
      } else if (w1 >= 0.0f) {
        share1 = 2.0f;
        share2 = 0.0f;
      } else {
        share1 = 2.0f * w2 / std::fabs(vn);
        share2 = 2.0f - share1;
      }
      // Reduced mass times closing speed, positive because vn is negative: two 1000 kg bodies
      // closing at 4 m/s give 500 * 4 = 2000.
      const float impulse = -(body1.mass * body2.mass / (body1.mass + body2.mass)) * vn;
      auto record = [&](RigidBody& self, RigidBody& other, const Vector3& towardsSelf, const Vector3& relative,
                        float share) {
        if (!(self.flags & kBodyRecordPairContacts) || !self.contactEvents || self.contactEvents->Full()) return;
        if ((self.flags & kBodyRecordKind1000Only) && other.contactKind != 1000) return;
        CarContact event;
        event.localPosition = WorldToBody(self, chosen->position - self.Position());
        event.localNormal = WorldToBody(self, towardsSelf);
        event.relativeVelocity = relative;
        event.impulse = impulse;
        event.share = share;
        event.body = &self;
        event.other = &other;
        self.contactEvents->Append(event);
      };
      record(body1, body2, normal, chosen->velocity1 - chosen->velocity2, share1);
      // Normal and relative velocity are both turned round, so each body sees the normal pointing
      // at itself and its own velocity minus the other's.
      record(body2, body1, -normal, chosen->velocity2 - chosen->velocity1, share2);
    }

    // This applies to every listed pair, even one whose boxes turned out to have no contact.
    if (body1.flags & kBodyKeepPartnersAwake) body2.quietSteps = 0;
    if (body2.flags & kBodyKeepPartnersAwake) body1.quietSteps = 0;

    // Here separating contacts count too, since largest holds absolute speeds.
    if (impactCallback && largest >= impactThreshold && ((body1.flags | body2.flags) & kBodyNotifyPairImpacts)) {
      ImpactEvent event;
      event.velocity = strongestVelocity;
      event.position = strongestPosition;
      event.strength = largest;
      event.tag1 = int16_t(body1.impactTag);
      event.tag2 = int16_t(body2.impactTag);
      impactCallback(event);
    }
  }

  // Bodies a contact woke without a hard enough impact go back to sleep;
  // their contacts this step hold the other bodies as if they were static.
  for (auto it = activeBodies.begin(); it != activeBodies.end();) {
    // The iterator moves on before DisableBody removes this body's node from the list being
    // walked.
    RigidBody& body = **it++;
    if (!(body.flags & kBodyTentativeWake)) continue;
    body.flags &= ~uint32_t(kBodyTentativeWake);
    body.MakeContactsStatic();
    DisableBody(body);
  }

  const int staticBudget = activeBodies.Count() > 80 ? 1 : kReducedContacts;
  for (RigidBody* body : activeBodies) StaticPhase(*body, staticBudget);
}

void PhysicsWorld::StaticPhase(RigidBody& body, int budget) {
  body.flags &= ~uint32_t(kBodyReportWake);
  const int first = contactRecordCount;
  int n = 0;
  // Past this test first is at most 1015, so 32 raw records from the generator end by 1047, inside
  // the array's 1088.
  if ((body.flags & kBodyTestStatic) && !(body.flags & kBodyAsleep) && staticMesh &&
      first < kContactSlots - kStaticRecordsFree) {
    const bool precise = (body.flags & kBodyPreciseStatic) != 0;
    // Precise bodies keep the full reduced count however crowded the step is.
    int limit = precise ? kReducedContacts : budget;
    if (limit > kContactSlots - first) limit = kContactSlots - first;
    n = BoxMeshContacts(*staticMesh, body, &contactRecords[size_t(first)], surfaceTable, limit, precise);
    for (int k = 0; k < n; ++k)
      AddContactJoint(body, contactRecords[size_t(first + k)], body.flags & kBodyRagdoll, nullptr);
  }

  float strongest = 0.0f;
  bool found = false;
  Vector3 strongestPosition;
  const bool record = (body.flags & kBodyRecordStaticContacts) != 0;
  for (int k = 0; k < n; ++k) {
    const ContactRecord& contact = contactRecords[size_t(first + k)];
    const float speed = contact.normal.Dot(contact.velocity1);
    if (record) {
      if (!body.contactEvents || body.contactEvents->Full()) break;
      const bool worldAxes = (body.flags & kBodyStaticEventsWorldAxes) != 0;
      const PhysicsSurface& surface = Surface(contact.surface);
      CarContact event;
      const Vector3 offset = contact.position - body.Position();
      event.localPosition = worldAxes ? offset : WorldToBody(body, offset);
      event.localNormal = worldAxes ? contact.normal : WorldToBody(body, contact.normal);
      event.relativeVelocity = contact.velocity1;
      // The static world has no velocity, so the body's own speed along the normal is enough: 1200
      // kg moving in at 2 m/s gives 2400.
      event.impulse = -speed * body.mass;
      event.share = 1.0f;
      event.surface = int16_t(contact.surface);
      event.sound = (body.flags & kBodyNotifyPairImpacts) ? int16_t(surface.CollisionSound & 0xFFFF) : int16_t(0);
      event.body = &body;
      body.contactEvents->Append(event);
    } else if (body.impactTag == 0) {
      // With no events to record and no tag, strongest stays 0 and a positive impactThreshold
      // keeps the body from being reported.
      break;
    }
    if (std::fabs(speed) > strongest) {
      strongest = std::fabs(speed);
      strongestPosition = contact.position;
      found = true;
    }
  }
  // Committed before the callbacks below, so an AddStaticContact made from one takes a record
  // after these instead of overwriting them.
  contactRecordCount = first + n;

  if (impactCallback && strongest >= impactThreshold) {
    ImpactEvent event;
    event.position = strongestPosition;
    event.strength = strongest;
    event.tag1 = int16_t(body.impactTag);
    event.tag2 = found ? 2 : 0;
    event.body = &body;
    impactCallback(event);
    // The cap equals the capacity reserved in the constructor; events beyond it still reach
    // impactCallback but are not stored.
    if (impactEvents.size() < kImpactEventCapacity) impactEvents.push_back(event);
  }

  // Runs for every active body, whether or not it touched the mesh.
  if (body.collisionCallback) body.collisionCallback(stepLength, body.userData);
}

}  // namespace vv

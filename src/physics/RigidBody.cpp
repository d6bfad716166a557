/*
 * Carries a box's motion and its links to joints. Forces and torques gather in the accumulators
 * until an integration turns them into velocity and the velocity into a new pose, clearing them on
 * the way. `joints` is the lasting list of links. `jointChain` is rebuilt from it for active
 * bodies at each step and is what the island search walks, so changes made to the chain alone last
 * until the next rebuild.
 */
#include "physics/RigidBody.h"

#include <cmath>

#include "physics/BodyGroup.h"
#include "physics/BodyShape.h"
#include "physics/ContactJoint.h"
#include "physics/ContactRecord.h"

namespace vv {

namespace {

// Rᵀ diag(d) R for the rotation rows of a body matrix.
void RotateDiagonal(Matrix3& out, const Matrix4& transform, const Vector3& d) {
  // Row k of the transform is body axis k, so each entry sums over the axes. With d = (1, 2, 3)
  // and a quarter turn about z, the result is diag(2, 1, 3).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.rows[i][j] = transform.m[0][i] * d.x * transform.m[0][j] + transform.m[1][i] * d.y * transform.m[1][j] +
                       transform.m[2][i] * d.z * transform.m[2][j];
}

Vector3 Multiply(const Matrix3& matrix, const Vector3& v) {
  return {matrix.rows[0].Dot(v), matrix.rows[1].Dot(v), matrix.rows[2].Dot(v)};
}

}  // namespace

RigidBody::RigidBody() {
  Matrix4::ToQuaternion(transform, orientation);
  // The proxy points back at this very object, so a body must stay at its address; the pair search
  // finds bodies through this pointer.
  proxy.body = this;
  ClearMotion();
}

void RigidBody::SetOrientation(const Quaternion& q) {
  orientation = q;
  Matrix4::FromQuaternion(transform, q);
}

void RigidBody::ClearMotion() {
  linearVelocity = {};
  angularVelocity = {};
  force = {};
  torque = {};
  quietSteps = 0;
  stepsSinceReset = 0;
}

void RigidBody::RebuildJointChain() {
  JointNode* chain = nullptr;
  for (JointNode* node : joints) {
    // Tags must all be back at 0 before BuildIslands, which takes a joint into an island only
    // while its tag is 0.
    node->joint->visitTag = 0;
    node->prev = nullptr;
    node->next = chain;
    chain = node;
  }
  jointChain = chain;
}

void RigidBody::DetachJoint(const Joint* joint) {
  for (auto it = joints.begin(); it != joints.end(); ++it) {
    if ((*it)->joint == joint) {
      joints.Remove(it.node());
      return;
    }
  }
}

bool RigidBody::IsJoinedTo(const RigidBody& other) const {
  // Reads `joints` rather than `jointChain`, because the pair search asks before the step has
  // rebuilt the chains.
  for (const ListNode* n = joints.End()->next; n != joints.End(); n = n->next)
    if (static_cast<const JointNode*>(n->item)->body == &other) return true;
  return false;
}

namespace {

// Puts `replacement` where `old` stands in a chain.
void ReplaceInChain(JointNode*& chain, JointNode* old, JointNode* replacement) {
  // Walking the links rather than the nodes lets the head be replaced like any other entry; a
  // chain without `old` is left unchanged.
  for (JointNode** link = &chain; *link; link = &(*link)->next) {
    if (*link != old) continue;
    replacement->next = old->next;
    replacement->prev = old->prev;
    if (replacement->next) replacement->next->prev = replacement;
    *link = replacement;
    return;
  }
}

}  // namespace

void RigidBody::MakeContactsStatic() {
  JointNode** link = &jointChain;
  while (JointNode* node = *link) {
    RigidBody* other = node->body;
    if (node->joint->type != Joint::kContact || !other) {
      link = &node->next;
      continue;
    }
    // Out of this body's chain.
    *link = node->next;
    if (node->next) node->next->prev = node->prev;
    auto& contact = static_cast<ContactJoint&>(*node->joint);
    if (contact.Body1() == this) {
      // The other body becomes body 1: node2 (naming the world) takes the
      // place of node1 in its chain.
      contact.contact->normal = -contact.contact->normal;
      contact.contact->velocity1 = contact.contact->velocity2;
      // This body's own entry has to be unlinked by now, since the call overwrites the links of
      // node2, which moves to the other body's chain.
      ReplaceInChain(other->jointChain, &contact.node1, &contact.node2);
      contact.node1 = {&contact, other, nullptr, nullptr};
    }
    contact.node2.body = nullptr;
  }
}

void RigidBody::ComputeWorldInertia(Matrix3& inertia, Matrix3& inverseInertia) const {
  RotateDiagonal(inertia, transform, shape->unitInertia * mass);
  RotateDiagonal(inverseInertia, transform, shape->unitInertiaInverse * inverseMass);
}

void RigidBody::Integrate(float dt) {
  Matrix3 inertia, inverseInertia;
  ComputeWorldInertia(inertia, inverseInertia);
  // Uses the inertia of the pose before the move, so it has to come ahead of IntegrateStep, which
  // turns the body.
  torque -= angularVelocity.Cross(Multiply(inertia, angularVelocity));
  IntegrateStep(dt, inverseInertia);
}

void RigidBody::IntegrateStep(float dt, const Matrix3& inverseInertia) {
  Vector3 f = force, t = torque;
  force = {};
  torque = {};

  linearVelocity += f * (dt * inverseMass);
  angularVelocity += Multiply(inverseInertia, t * dt);
  // Each axis is limited by itself, so (30, -25, 5) becomes (20, -20, 5) and the direction may
  // change.
  for (int i = 0; i < 3; ++i) {
    float& w = angularVelocity[i];
    if (w < kAngularVelocityMin[i]) w = kAngularVelocityMin[i];
    if (w > kAngularVelocityMax[i]) w = kAngularVelocityMax[i];
  }

  // The velocity just updated moves the body, so a force already shifts it in the step it is
  // applied.
  transform.SetTranslation(transform.Translation() + linearVelocity * dt);

  // q += (dt/2) (0, ω) ⊗ q, every component from the old values.
  const Quaternion q = orientation;
  const Vector3& w = angularVelocity;
  float h = dt * 0.5f;
  Quaternion n;
  n.x = q.x + h * (w.y * q.z + w.x * q.w - w.z * q.y);
  n.y = q.y + h * (w.y * q.w - w.x * q.z + w.z * q.x);
  n.z = q.z + h * (w.x * q.y - w.y * q.x + w.z * q.w);
  n.w = q.w + h * (-w.x * q.x - w.y * q.y - w.z * q.z);
  // The first-order update lengthens the quaternion slightly; without this division the rotation
  // rows would drift away from unit length.
  float length = std::sqrt(n.Dot(n));
  orientation = {n.x / length, n.y / length, n.z / length, n.w / length};
  Matrix4::FromQuaternion(transform, orientation);
  flags |= kBodyMoved;

  // Damping comes after the move and so first shows in the next step. With dt = 0.02 the linear
  // velocity loses 0.0002 of itself, the angular 0.001.
  linearVelocity -= linearVelocity * (kLinearDamping * dt);
  angularVelocity -= angularVelocity * (kAngularDamping * dt);
}

void RigidBody::InheritToucher(const RigidBody& other) {
  RigidBody* toucher = other.lastToucher;
  auto inherit = [toucher](RigidBody& body) {
    body.lastToucher = toucher;
    if ((body.flags & kBodyReportWake) && body.contactKind != 0) {
      // Cleared before the callback, so one request gives at most one report; a body whose
      // contactKind is 0 keeps its request.
      body.flags &= ~uint32_t(kBodyReportWake);
      if (toucher && toucher->contactCallback) toucher->contactCallback(&body, toucher->userData);
    }
  };
  if (!group) {
    inherit(*this);
    return;
  }
  for (RigidBody* member = group->first; member; member = member->nextInGroup) inherit(*member);
}

}  // namespace vv

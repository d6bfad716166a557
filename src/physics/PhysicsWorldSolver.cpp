// The island solver: each enabled joint is solved as its own small LCP
// (no iteration over the island, no global matrix), its forces go into the
// bodies' accumulators, and then the island's bodies are integrated.

#include <limits>

#include "physics/PhysicsWorld.h"
#include "physics/BodyShape.h"

namespace vv {

namespace {

constexpr int S = ConstraintRows::kStride;
// Sizes the local Jacobian arrays in SolveJoint, which leaves any joint with more rows unsolved.
constexpr int kMaxRows = 6;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

Vector3 Multiply(const Matrix3& matrix, const Vector3& v) {
  return {matrix.rows[0].Dot(v), matrix.rows[1].Dot(v), matrix.rows[2].Dot(v)};
}

// v x M for a row vector.
Vector3 MultiplyRow(const Vector3& v, const Matrix3& matrix) {
  return matrix.rows[0] * v.x + matrix.rows[1] * v.y + matrix.rows[2] * v.z;
}

float RowDot(const float* a, const float* b) {
  // Elements 0 to 2 are the linear part and 4 to 6 the angular part; 3 and 7 are padding and stay
  // out of the sum.
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[4] * b[4] + a[5] * b[5] + a[6] * b[6];
}

// J M⁻¹ for one body, optionally scaled by the joint's factor.
void MultiplyInverseMass(float* out, const float* jacobian, int m, float inverseMass, const Matrix3& invInertia,
                         float scale) {
  for (int i = 0; i < m; ++i) {
    const float* row = jacobian + i * S;
    float* o = out + i * S;
    Vector3 linear = ConstraintRows::Get(row, 0) * inverseMass;
    Vector3 angular = MultiplyRow(ConstraintRows::Get(row + 4, 0), invInertia);
    // JointForce applies the same factor to the resulting force. The two must agree, or the
    // velocity change the solve plans for is not the one the body receives.
    if (scale != 1.0f) {
      linear *= scale;
      angular *= scale;
    }
    o[0] = linear.x, o[1] = linear.y, o[2] = linear.z, o[3] = 0.0f;
    o[4] = angular.x, o[5] = angular.y, o[6] = angular.z, o[7] = 0.0f;
  }
}

// A += (J M⁻¹) Jᵀ, both triangles.
void AddLhs(float* a, const float* jinvm, const float* jacobian, int m) {
  // Adds to what is there, so the caller starts from a zeroed matrix and both bodies' parts sum
  // up.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) a[i * S + j] += RowDot(jinvm + i * S, jacobian + j * S);
}

// The body's velocity step and accumulated forces through M⁻¹: what the
// right-hand side takes off for it. A static body contributes its velocity
// only.
void VelocityTerm(float out[8], const RigidBody& body, const Matrix3* invInertia, float h) {
  // Here h is steps per second, so this is the acceleration that one step's velocity stands for: 2
  // m/s at 100 steps per second gives 200.
  Vector3 linear = body.linearVelocity * h;
  Vector3 angular = body.angularVelocity * h;
  if (invInertia) {
    linear = body.force * body.inverseMass + linear;
    angular = Multiply(*invInertia, body.torque) + angular;
  }
  out[0] = linear.x, out[1] = linear.y, out[2] = linear.z, out[3] = 0.0f;
  out[4] = angular.x, out[5] = angular.y, out[6] = angular.z, out[7] = 0.0f;
}

void JointForce(const float* jacobian, const float* lambda, int m, float scale, Vector3& force, Vector3& torque) {
  force = {};
  torque = {};
  for (int i = 0; i < m; ++i) {
    force += ConstraintRows::Get(jacobian + i * S, 0) * lambda[i];
    torque += ConstraintRows::Get(jacobian + i * S + 4, 0) * lambda[i];
  }
  force *= scale;
  torque *= scale;
}

void ApplyJointForce(RigidBody& body, const Vector3& force, const Vector3& torque, float stepLength) {
  body.force += force;
  body.torque += torque;
  // Damage grows by the impulse of the step: 500 N over 0.01 s adds 5.
  if (body.flags & kBodyAccumulateDamage) body.damage += force.Length() * stepLength;
}

// The slot of a body of this island, or none when the body is not one of
// its bodies (its tag then belongs to another island or an older step).
const Matrix3* IslandSlot(const RigidBody* body, const PtrArray<RigidBody>& bodies,
                          const std::vector<Matrix3>& slots) {
  if (!body) return nullptr;
  int32_t k = body->islandTag;
  // Comparing the pointer as well as the range catches an old tag that happens to be a valid index
  // in this island.
  if (k < 0 || size_t(k) >= bodies.Count() || bodies[size_t(k)] != body) return nullptr;
  return &slots[size_t(k)];
}

}  // namespace

// Works in three passes: inertia and gyroscopic torque for every body, then the joints in list
// order, then integration. Each joint is solved once and sees the forces that earlier joints left
// in the accumulators, so the order of the list affects the result.
void PhysicsWorld::SolveIsland(PtrArray<Joint>& joints, PtrArray<RigidBody>& bodies) {
  solveLength = stepLength;
  solveRate = stepRate;
  // Grown before the joint loop, because IslandSlot hands out pointers into this vector that a
  // later resize would leave dangling.
  if (inertiaSlots_.size() < bodies.Count()) inertiaSlots_.resize(bodies.Count());

  for (size_t k = 0; k < bodies.Count(); ++k) {
    RigidBody& body = *bodies[k];
    body.islandTag = int32_t(k);
    Matrix3 inertia;
    body.ComputeWorldInertia(inertia, inertiaSlots_[k]);
    // Takes off the gyroscopic term, angular velocity x (inertia * angular velocity), before any
    // joint is solved, so that the joints' velocity terms already include it.
    body.torque -= body.angularVelocity.Cross(Multiply(inertia, body.angularVelocity));
  }

  for (Joint* joint : joints) {
    if (!(joint->flags & Joint::kEnabled)) continue;
    RigidBody* body1 = joint->Body1();
    RigidBody* body2 = joint->Body2();
    SolveJoint(*joint, body1, body2, IslandSlot(body1, bodies, inertiaSlots_),
               IslandSlot(body2, bodies, inertiaSlots_));
  }

  // Integration waits for the last joint, since the solves read the velocities from the start of
  // the step.
  for (size_t k = 0; k < bodies.Count(); ++k) {
    bodies[k]->IntegrateStep(stepLength, inertiaSlots_[k]);
    bodies[k]->islandTag = 1;
  }
}

void PhysicsWorld::SolveJoint(Joint& joint, RigidBody* body1, RigidBody* body2, const Matrix3* invInertia1,
                              const Matrix3* invInertia2) {
  // The rate, not the length, of a step. The system solved is (J M⁻¹ Jᵀ + cfm * h) * lambda = h *
  // c - J (h * v + M⁻¹ f). For a 2 kg body moving at 1 m/s along a row with c = 0 at 100 steps per
  // second, the right side is -100 and the matrix 0.5 + 0.001, so lambda is about -200 N, which
  // stops the body within 0.01 s.
  const float h = stepRate;
  RowCounts counts;
  joint.GetInfo1(counts);
  const int m = counts.m;
  // Leaving here skips the break test too, and lastJointForces keeps the values of an earlier
  // joint.
  if (m <= 0 || m > kMaxRows) return;

  float j1[kMaxRows * S] = {}, j2[kMaxRows * S] = {};
  float c[kLcpMaxRows], rowCfm[kLcpMaxRows], lo[kLcpMaxRows], hi[kLcpMaxRows];
  int32_t findex[kLcpMaxRows];
  // The starting values describe a plain two-sided row with no bounds and no link to another row;
  // they are set first so that GetInfo2 can leave them as they are.
  for (int i = 0; i < m; ++i) {
    c[i] = 0.0f;
    rowCfm[i] = cfm;
    lo[i] = -kInfinity;
    hi[i] = kInfinity;
    findex[i] = -1;
  }
  ConstraintRows rows;
  rows.fps = h;
  rows.erp = erp;
  rows.J1l = j1;
  rows.J1a = j1 + 4;
  rows.J2l = j2;
  rows.J2a = j2 + 4;
  rows.c = c;
  rows.cfm = rowCfm;
  rows.lo = lo;
  rows.hi = hi;
  rows.findex = findex;
  // A body outside the island has no inverse inertia here: its velocity still enters the
  // right-hand side, but it adds nothing to the matrix and receives no force.
  const bool dynamic1 = body1 && invInertia1;
  const bool dynamic2 = body2 && invInertia2;
  // A motor working against its stop pushes the bodies' accumulators
  // directly; a body held static takes none of that.
  const Vector3 heldTorque1 = body1 ? body1->torque : Vector3{};
  const Vector3 heldTorque2 = body2 ? body2->torque : Vector3{};
  joint.GetInfo2(rows);
  if (body1 && !dynamic1) body1->torque = heldTorque1;
  if (body2 && !dynamic2) body2->torque = heldTorque2;

  const float scale1 = (joint.flags & Joint::kScaleBody1) ? joint.factor : 1.0f;
  const float scale2 = (joint.flags & Joint::kScaleBody2) ? joint.factor : 1.0f;

  float a[kLcpMaxRows * S] = {}, jinvm[kMaxRows * S];
  if (dynamic1) {
    MultiplyInverseMass(jinvm, j1, m, body1->inverseMass, *invInertia1, scale1);
    AddLhs(a, jinvm, j1, m);
  }
  if (dynamic2) {
    MultiplyInverseMass(jinvm, j2, m, body2->inverseMass, *invInertia2, scale2);
    AddLhs(a, jinvm, j2, m);
  }
  // Keeps the diagonal above zero even when rows repeat each other or neither body is dynamic; the
  // default 1e-5 at 100 steps per second adds 0.001.
  for (int i = 0; i < m; ++i) a[i * S + i] += rowCfm[i] * h;

  float rhs[kLcpMaxRows], w[kLcpMaxRows], tmp1[8], tmp2[8];
  if (body1) VelocityTerm(tmp1, *body1, dynamic1 ? invInertia1 : nullptr, h);
  if (body2) VelocityTerm(tmp2, *body2, dynamic2 ? invInertia2 : nullptr, h);
  // Must finish before SolveLcp, which is handed c as its solution array; after that call c holds
  // the row multipliers and no longer the targets.
  for (int i = 0; i < m; ++i) {
    rhs[i] = h * c[i];
    if (body1) rhs[i] -= RowDot(j1 + i * S, tmp1);
    if (body2) rhs[i] -= RowDot(j2 + i * S, tmp2);
  }

  if (!SolveLcp(lcp, m, counts.nub, a, c, rhs, w, lo, hi, findex, lcpScratch_)) ++lcpFailures;

  JointForces& forces = lastJointForces;
  // Both sides are worked out even for a static or absent body, because the break test and
  // lastJointForces use them.
  JointForce(j1, c, m, scale1, forces.force1, forces.torque1);
  JointForce(j2, c, m, scale2, forces.force2, forces.torque2);
  if (dynamic1) ApplyJointForce(*body1, forces.force1, forces.torque1, stepLength);
  if (dynamic2) ApplyJointForce(*body2, forces.force2, forces.torque2, stepLength);

  JointBreakLimits* limits = joint.breakLimits;
  if (!limits) return;
  const bool hasBody2 = joint.Body2() != nullptr;
  // Squared so that no square root is needed: a limit of 500 is compared as 250000, and a force
  // exactly at the limit does not break the joint.
  const float forceLimit2 = limits->forceLimit * limits->forceLimit;
  const float torqueLimit2 = limits->torqueLimit * limits->torqueLimit;
  const bool forceBroken = (limits->flags & JointBreakLimits::kTestForce) &&
                           (forces.force1.LengthSquared() > forceLimit2 ||
                            (hasBody2 && forces.force2.LengthSquared() > forceLimit2));
  const bool torqueBroken = (limits->flags & JointBreakLimits::kTestTorque) &&
                            (forces.torque1.LengthSquared() > torqueLimit2 ||
                             (hasBody2 && forces.torque2.LengthSquared() > torqueLimit2));
  if (!forceBroken && !torqueBroken) return;
  // The forces of this solve have already been applied, so the joint still acts in the step that
  // breaks it; SolveIsland skips it from then on.
  joint.flags &= ~Joint::kEnabled;
  limits->flags |= JointBreakLimits::kBroken;
  if (limits->flags & JointBreakLimits::kDetach) joint.Detach();
  if (limits->flags & JointBreakLimits::kMarkBodies) {
    if (RigidBody* b = joint.Body1()) b->flags |= kBodyTestStatic;
    if (RigidBody* b = joint.Body2()) b->flags |= kBodyTestStatic;
  }
}

}  // namespace vv

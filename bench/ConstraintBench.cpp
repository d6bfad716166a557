// Joints solved per second on 6-row systems: a hinge at its stop (five
// unbounded rows and one bounded) and a ball joint with all three angles at
// their stops (three unbounded, three bounded), each between two bodies.
// Every solve builds the rows, the 6 x 6 system, runs the LCP and applies
// the forces; the failure counter shows that the solves succeed.

#include <benchmark/benchmark.h>

#include <memory>

#include "physics/BallJoint.h"
#include "physics/BodyShape.h"
#include "physics/HingeJoint.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace vv;

struct Pair {
  BodyShape shape;
  RigidBody body1, body2;
  Matrix3 inverse1, inverse2;
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();

  Pair() {
    shape.box.halfExtents = {0.2f, 0.5f, 0.2f};
    shape.SetUnitInertia(BodyShape::BoxUnitInertia(shape.box.halfExtents));
    for (RigidBody* body : {&body1, &body2}) {
      body->shape = &shape;
      body->mass = 2.0f;
      body->inverseMass = 0.5f;
    }
    body2.SetPosition({0.0f, -1.0f, 0.0f});
    body1.angularVelocity = {0.3f, -0.2f, 0.5f};
    body2.linearVelocity = {0.1f, 0.4f, -0.2f};
  }
  void Inertia() {
    Matrix3 inertia;
    body1.ComputeWorldInertia(inertia, inverse1);
    body2.ComputeWorldInertia(inertia, inverse2);
  }
  void Run(benchmark::State& state, Joint& joint) {
    Inertia();
    RowCounts counts;
    joint.GetInfo1(counts);
    if (counts.m != 6) state.SkipWithError("not a 6-row system");
    for (auto _ : state) {
      world->SolveJoint(joint, &body1, &body2, &inverse1, &inverse2);
      body1.force = body1.torque = body2.force = body2.torque = {};
      benchmark::DoNotOptimize(body1.force);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lcpFailures"] = double(world->lcpFailures);
  }
};

void BM_SolveHingeAtStop(benchmark::State& state) {
  Pair pair;
  HingeJoint hinge;
  hinge.Attach(&pair.body1, &pair.body2);
  hinge.SetAnchor({0.0f, -0.5f, 0.0f});
  hinge.SetAxis({0.0f, 0.0f, 1.0f});
  hinge.SetReferenceRotation();
  hinge.limitMotor.lowStop = 0.1f;  // angle 0 is below it
  hinge.limitMotor.highStop = 1.0f;
  pair.Run(state, hinge);
}
BENCHMARK(BM_SolveHingeAtStop);

void BM_SolveBallAtThreeStops(benchmark::State& state) {
  Pair pair;
  BallJoint ball;
  ball.Attach(&pair.body1, &pair.body2);
  ball.SetAnchor({0.0f, -0.5f, 0.0f});
  ball.SetAxis1({0.0f, 0.0f, 1.0f});
  ball.SetAxis2({1.0f, 0.0f, 0.0f});
  ball.UpdateAxes();
  for (LimitMotor& limitMotor : ball.limitMotors) {
    limitMotor.lowStop = 0.1f;  // every angle is 0: all at the low stop
    limitMotor.highStop = 1.0f;
  }
  pair.Run(state, ball);
}
BENCHMARK(BM_SolveBallAtThreeStops);

}  // namespace

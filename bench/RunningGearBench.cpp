// One car's running gear for one sub-step on the flat test track: the
// engine's torque, the drivetrain update, the wheels' spins, the
// drivetrain's post-step and the four wheels' suspension sweeps.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FlatTrack.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"

namespace {

class FlatTrack : public vv::TrackServices, public vv::SceneContainer {
 public:
  FlatTrack() {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vv::demo::BuildFlatTrack(bytes, error) || !mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error))
      std::abort();
    for (vv::PhysicsSurface& s : physics) s.collisionFlags = vv::kBodyCollision;
  }
  vv::PhysicsWorld* GetPhysicsWorld() const override { return nullptr; }
  vv::SceneContainer& GetScene() override { return *this; }
  const vv::CollisionMesh* GetCollisionMesh() const override { return &mesh; }
  std::span<const vv::PhysicsSurface, vv::kTrackSurfaceCount> GetPhysicsSurfaces() const override { return physics; }
  std::span<const vv::SurfaceType, vv::kTrackSurfaceCount> GetSurfaces() const override { return surfaces; }
  std::span<const vv::SkidMarkKind, vv::kSkidMarkKindCount> GetSkidMarkKinds() const override { return kinds; }
  std::array<float, 4> GetSkidMarkColour() const override { return {0, 0, 0, 1}; }
  vv::DeviceTexture* GetEnvironmentTexture(int) const override { return nullptr; }
  const vv::Matrix4& GetShadowProjection() const override { return shadow; }
  bool HasWaterPlane() const override { return false; }
  bool ApplyRagdollWaterForces(vv::RigidBody&) override { return false; }
  void Insert(vv::SceneNode&, float) override {}

  vv::CollisionMesh mesh;
  vv::PhysicsSurface physics[vv::kTrackSurfaceCount];
  vv::SurfaceType surfaces[vv::kTrackSurfaceCount];
  vv::SkidMarkKind kinds[vv::kSkidMarkKindCount];
  vv::Matrix4 shadow;

 protected:
  void Unfile(vv::SceneNode&) override {}
  void Refile(vv::SceneNode&) override {}
};

void LoadDemoDatabase() {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  vv::DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!vv::ParsePropertyDbSource(text.str().c_str(), &root, &error) || !vv::WritePropertyDb(root, &bytes, &error) ||
      !vv::LoadPropertyDbImage(bytes, &error))
    std::abort();
}

void BM_RunningGearSubStep(benchmark::State& state) {
  LoadDemoDatabase();
  FlatTrack track;
  vv::currentTrackServices = &track;
  vv::Participant participant;
  auto car = std::make_unique<vv::Car>(participant, vv::CarServices{}, 0, nullptr);
  const float hubY = car->Tires().axle[vv::kFrontAxle].radius - car->Physics().centerOfMass.y;
  const vv::Vector3 rest[4] = {{0.75f, hubY, 1.3f}, {-0.75f, hubY, 1.3f}, {-0.75f, hubY, -1.2f}, {0.75f, hubY, -1.2f}};
  for (int i = 0; i < 4; ++i) car->wheelRestPositions[i] = rest[i];
  car->SetUpWheels();
  car->Body().SetPosition({0, 0.7f, 0});
  car->controls.throttle = 1.0f;
  vv::Drivetrain& d = car->GetDrivetrain();
  d.gearbox.Shift(1);
  int step = 0;
  for (auto _ : state) {
    // Cruising: the road holds the driven wheels back, and every few
    // seconds the car starts again from rest.
    if (++step % 500 == 0) {
      d.Reset();
      d.gearbox.Shift(1);
    }
    car->Wheel(2).reactionTorque = car->Wheel(3).reactionTorque = -80.0f;
    d.engine.SetThrottle(car->controls.throttle);
    d.engine.PreStep();
    d.Update();
    for (int i = 0; i < 4; ++i) car->Wheel(i).IntegrateSpin(0.01f);
    d.PostStep(0.01f);
    car->UpdateSuspension();
    benchmark::DoNotOptimize(car->suspensionStates[0].length);
  }
  car.reset();
  vv::currentTrackServices = nullptr;
  vv::FreePropertyDb();
}
BENCHMARK(BM_RunningGearSubStep);

}  // namespace

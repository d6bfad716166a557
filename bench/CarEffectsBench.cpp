// The cars' ground effects: a shadow's two meshes rebuilt from a fine
// ground mesh on a renderer that draws nothing (the per-car, per-frame
// cost), skid marks laid point by point, and every tyre's skid marks drawn
// in batched strips on the headless driver.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "car/CarShadow.h"
#include "car/SkidMarks.h"
#include "car/TrackServices.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "platform/Gl.h"
#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/NullRenderer.h"

namespace {

// Flagged ground in 1 m cells over 40 x 40 m.
class GroundTrack : public vv::TrackServices {
 public:
  GroundTrack() {
    vv::CollisionSource s;
    const int n = 40;
    // The inner loop runs over j, so vertex (i, j) gets index i * 41 + j; the cell corners below
    // depend on that order. Both coordinates run from -20 to 20.
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) s.vertices.push_back({{float(i - n / 2), 0, float(j - n / 2)}, {0, 0}});
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // The corners go round the cell: for i = 0, j = 0 they are a = 0, b = 1, c = 42 and d =
        // 41, where 41 is the length of a row of vertices. Both triangles share the diagonal a-c
        // and wind the same way, so the ground faces one side throughout.
        const uint32_t a = uint32_t(i * (n + 1) + j), b = a + 1, c = a + uint32_t(n) + 2, d = a + uint32_t(n) + 1;
        for (auto [x, y, z] : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
          vv::CollisionSourceTriangle t;
          t.vertices[0] = x, t.vertices[1] = y, t.vertices[2] = z;
          t.triangleFlags = 1;
          s.triangles.push_back(t);
        }
      }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // Without ground there is nothing to measure, so a failed write ends the run.
    if (!vv::WriteCollisionMesh(s, vv::CollisionWriteOptions{}, bytes, error)) std::abort();
    mesh_.LoadFromBytes(bytes.data(), bytes.size(), "ground");
  }
  vv::PhysicsWorld* GetPhysicsWorld() const override { return nullptr; }
  // The result is a reference and this track has no scene to refer to, so a call ends the run.
  vv::SceneContainer& GetScene() override { std::abort(); }
  const vv::CollisionMesh* GetCollisionMesh() const override { return &mesh_; }
  std::span<const vv::PhysicsSurface, vv::kTrackSurfaceCount> GetPhysicsSurfaces() const override { return physics_; }
  std::span<const vv::SurfaceType, vv::kTrackSurfaceCount> GetSurfaces() const override { return surfaces_; }
  std::span<const vv::SkidMarkKind, vv::kSkidMarkKindCount> GetSkidMarkKinds() const override { return kinds_; }
  std::array<float, 4> GetSkidMarkColour() const override { return {0, 0, 0, 1}; }
  vv::DeviceTexture* GetEnvironmentTexture(int) const override { return nullptr; }
  const vv::Matrix4& GetShadowProjection() const override { return shadow_; }
  bool HasWaterPlane() const override { return false; }
  bool ApplyRagdollWaterForces(vv::RigidBody&) override { return false; }
  vv::GroundLight GetGroundLight(const vv::Vector3&) const override { return {}; }

 private:
  vv::CollisionMesh mesh_;
  vv::PhysicsSurface physics_[vv::kTrackSurfaceCount];
  vv::SurfaceType surfaces_[vv::kTrackSurfaceCount];
  vv::SkidMarkKind kinds_[vv::kSkidMarkKindCount];
  vv::Matrix4 shadow_;
};

// Draws nothing, but offers render-target textures so that both shadow
// techniques are built.
class TargetRenderer : public vv::NullRenderer {
 public:
  TargetRenderer() { info_.flags = vv::kCapsRenderTargetTexture; }
  const vv::DeviceInfo* GetDeviceInfo() override { return &info_; }
  // The texture carries only a size. Each call makes a new one and the renderer keeps no pointer
  // to it, so ownership passes to the caller.
  vv::DeviceTexture* CreateRenderTarget(vv::DeviceTexture*, int width, int height, int, int) override {
    auto* t = new vv::DeviceTexture("shadow", 0);
    t->width = width;
    t->height = height;
    return t;
  }

 private:
  vv::DeviceInfo info_;
};

void BM_CarShadowUpdate(benchmark::State& state) {
  GroundTrack track;
  TargetRenderer renderer;
  // Both globals are saved here and put back at the end, because the track and renderer installed
  // in them are locals that die with this function.
  vv::Renderer* previousRenderer = vv::CurrentRenderer();
  vv::SetCurrentRenderer(&renderer);
  vv::TrackServices* previousTrack = vv::currentTrackServices;
  vv::currentTrackServices = &track;
  {
    // The inner block destroys the shadow and its car node while the renderer and track are still
    // installed; the globals are restored only after it closes.
    vv::MeshNode body;
    body.boundsMin = {-0.9f, -0.5f, -2.2f};
    body.boundsMax = {0.9f, 0.6f, 2.2f};
    vv::CarShadow shadow;
    // The three rows are unit length and at right angles: 0.8 and 0.6 square to 0.64 + 0.36 = 1,
    // and rows 1 and 2 give -0.48 + 0.48 = 0. Keep that when changing the tilt.
    shadow.lightFrame.SetRow(0, {1, 0, 0});
    shadow.lightFrame.SetRow(1, {0, 0.8f, 0.6f});
    shadow.lightFrame.SetRow(2, {0, -0.6f, 0.8f});
    shadow.carNode = &body;
    shadow.Init(vv::CarShadow::kProjected | vv::CarShadow::kBlob, 256);
    float angle = 0;
    for (auto _ : state) {
      // The car turns and moves a little every frame, over the same ground.
      angle += 0.01f;
      vv::Matrix4::RotationY(body.world, angle);
      // The circle has a radius of 5 m, so the car moves about 5 cm a frame and stays well inside
      // the ground's 20 m edges. At height 0.8 the underside of its box is 0.3 m above the ground.
      body.world.SetTranslation({5 * std::sin(angle), 0.8f, 5 * std::cos(angle)});
      shadow.Update();
      benchmark::DoNotOptimize(shadow.projectedMesh.vertexCount);
    }
    // Read after the loop, so these are the counts of the last frame and not an average.
    state.counters["triangles"] = double(shadow.projectedMesh.primitiveCount + shadow.blobMesh.primitiveCount);
  }
  vv::currentTrackServices = previousTrack;
  vv::SetCurrentRenderer(previousRenderer);
}
BENCHMARK(BM_CarShadowUpdate)->Unit(benchmark::kMicrosecond);

// One tyre's marks along a wavy line, one point per 10 ms step at 20 m/s.
void BM_SkidMarksAddPoint(benchmark::State& state) {
  vv::SkidMarks marks;
  const vv::Vector3 up{0, 1, 0}, side{1, 0, 0};
  float z = 0;
  for (auto _ : state) {
    z += 0.2f;
    const vv::Vector3 p{std::sin(z * 0.1f) * 5, 0, z};
    // The last argument changes every 50 m and cycles through 0 to 3: z = 120 gives 2, and z = 210
    // gives 4 & 3 = 0.
    marks.AddPoint(&p, up, side, 0.8f, 1.0f, int(z / 50) & 3);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkidMarksAddPoint);

// 32 tyres with full rings in view, drawn once per iteration.
void BM_SkidMarksRender(benchmark::State& state) {
  vv::RenderDevice* device = vv::bench::HeadlessDevice();
  vv::Material material;
  material.blendMode = 1;
  vv::SetMaterialShader(material, *device, 0);
  // Held by pointer so that a registered tyre keeps its address while the vector grows.
  std::vector<std::unique_ptr<vv::SkidMarks>> tyres;
  const vv::Vector3 up{0, 1, 0}, side{1, 0, 0};
  for (int t = 0; t < 32; ++t) {
    tyres.push_back(std::make_unique<vv::SkidMarks>());
    vv::SkidMarks::Register(*tyres.back());
    for (int i = 0; i < 400; ++i) {
      // The tyres lie 1 m apart from x = -16 to 15, each with 400 points 0.3 m apart, from z = -60
      // to just under 60. With t & 3 below, each of the four kinds gets eight tyres.
      const vv::Vector3 p{float(t) - 16, 0, float(i) * 0.3f - 60};
      tyres.back()->AddPoint(&p, up, side, 1.0f, 1.0f, t & 3);
    }
  }
  vv::CameraNode camera;
  // The camera hangs 30 m over the middle of the marks and looks straight down, with +z as its up
  // direction.
  camera.world.SetRow(1, {0, 0, 1});
  camera.world.SetRow(2, {0, -1, 0});
  camera.world.SetTranslation({0, 30, 0});
  vv::MakeFrustumFromFov(camera.bounds, 1.5f, 0.75f, 1, 1000);
  device->SetViewFromCamera(camera.world);
  device->SetProjection(camera.bounds);
  // Taken before the loop so that the counter covers only the draws made by the iterations,
  // averaged over them.
  const uint32_t draws = device->DrawCount();
  for (auto _ : state) {
    vv::SkidMarks::Render(&material, camera);
    // Waits until the driver has finished the commands, so the time includes the drawing and not
    // just its submission.
    vv::gl::Finish();
  }
  state.counters["draws"] = double(device->DrawCount() - draws) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * 32);
  device->Present();
  // The list is shared by the whole program and the tyres are locals, so it is emptied before they
  // are destroyed.
  vv::SkidMarkList::Marks().Clear();
}
BENCHMARK(BM_SkidMarksRender)->Unit(benchmark::kMicrosecond);

}  // namespace

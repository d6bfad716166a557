#include "camera/StandInRaceView.h"

#include <cmath>

#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"
#include "world/DynamicObjectManager.h"
#include "world/RaceTrack.h"
#include "world/Visibility.h"

namespace vv {

namespace {

constexpr float kEyeHeight = 2.0f;
constexpr float kFov = 1.4f;  // horizontal, radians
constexpr float kNear = 0.5f;
constexpr float kFar = 1000.0f;
// The water plane's quad: wide enough for any pool of the grid, just under
// the water line so that ground lying at the line hides it and only the
// pools show it.
constexpr float kWaterHalf = 600.0f;
constexpr float kWaterHeight = -0.02f;

// Until the race views draw the water plane: one quad with the world's
// water material.
void DrawWaterPlane(Renderer& renderer, Material& material) {
  struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
  };
  static const Vertex kQuad[4] = {{-kWaterHalf, kWaterHeight, -kWaterHalf, 0xFFFFFFFFu, 0, 0},
                                  {-kWaterHalf, kWaterHeight, kWaterHalf, 0xFFFFFFFFu, 0, 1},
                                  {kWaterHalf, kWaterHeight, kWaterHalf, 0xFFFFFFFFu, 1, 1},
                                  {kWaterHalf, kWaterHeight, -kWaterHalf, 0xFFFFFFFFu, 1, 0}};
  SurfaceRecord s;
  s.material = &material;
  s.vertexFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
  s.vertexStride = sizeof(Vertex);
  s.primitiveType = kTriangleFan;
  s.vertexCount = 4;
  s.primitiveCount = 2;
  s.vertices = kQuad;
  renderer.SetWorldIdentity();
  const int passes = renderer.BeginMaterial(&material);
  for (int pass = 0; pass < passes; ++pass) {
    renderer.BeginPass(pass);
    renderer.CommitShaderChanges(s, 0);
  }
  renderer.EndMaterial();
}

}  // namespace

StandInRaceView::StandInRaceView() = default;

StandInRaceView::~StandInRaceView() = default;

void StandInRaceView::SetTrack(Track* track) {
  track_ = track;
  camera_.world = Matrix4::Identity();
  const auto* race = dynamic_cast<RaceTrack*>(track);
  if (!race || race->startPointCount < 1) return;
  // Rows: right, up, forward, position, as the start point's own axes.
  const StartPoint& start = race->startPoints[0];
  camera_.world = start.orientation;
  camera_.world.SetTranslation(start.position + Vector3{0, kEyeHeight, 0});
  camera_.local = camera_.world;
}

void StandInRaceView::Render(Renderer& renderer) {
  if (!track_) return;
  int x = 0, y = 0, width = 640, height = 480;
  renderer.GetViewport(&x, &y, &width, &height);
  RenderView(renderer, camera_, width, height);
  timeMs_ += 16;
}

void StandInRaceView::RenderViews(Renderer& renderer, const View* views, int count) {
  if (!track_) return;
  int x = 0, y = 0, width = 640, height = 480;
  renderer.GetViewport(&x, &y, &width, &height);
  for (int i = 0; i < count; ++i) {
    const View& v = views[i];
    if (v.width <= 0 || v.height <= 0) continue;
    renderer.SetViewport(v.left, v.top, v.width, v.height, 0.0f);
    renderer.Clear(0xFF000000u, 1.0f, kClearDepth);
    CameraNode& camera = v.camera ? *v.camera : camera_;
    RenderView(renderer, camera, v.width, v.height);
  }
  renderer.SetViewport(x, y, width, height, 0.0f);
  timeMs_ += 16;
}

void StandInRaceView::RenderView(Renderer& renderer, CameraNode& camera, int width, int height) {
  if (!queue_) queue_ = std::make_unique<RenderQueue>(renderer);
  const float ratio = width > 0 ? float(height) / float(width) : 0.75f;
  const float fov = &camera == &camera_ ? kFov : camera.fov;
  const float nearZ = &camera == &camera_ ? kNear : camera.nearZ;
  const float farZ = &camera == &camera_ ? kFar : camera.farZ;
  camera.fov = fov;
  MakeFrustumFromFov(camera.bounds, fov, ratio, nearZ, farZ);
  if (&camera == &camera_) camera_.ResetViewHistory();
  renderer.SetViewFromCamera(camera.world);
  renderer.SetProjection(camera.bounds);

  // The world's calls of a view, in order; the particles come with their
  // subsystem.
  track_->ApplyViewLighting(renderer, 1, nullptr);
  track_->RenderSky(renderer, camera, ratio > 0.0f ? 1.0f / ratio : 1.0f, queue_.get(), &visible_);
  const float verticalHalf = std::atan(std::tan(fov * 0.5f) * ratio);
  visible_.Reset();
  CullBatches(camera, track_->scene, visible_, float(height) * 0.5f / std::tan(verticalHalf));
  queue_->Clear();
  for (const VisibleEntry& e : visible_) e.drawable->Submit(camera, 0, *queue_);
  // The fade buckets draw with the track's fade materials of kind 0: its
  // near surfaces' and its far billboards'.
  ViewMaterials materials;
  if (const TrackGeometry* g = track_->geometry.get()) {
    materials.batch = g->fadeMaterials[0][2];
    materials.sprite = g->fadeMaterials[0][0];
  }
  queue_->DrawRaceView(materials);
  track_->vegetation.Render(renderer, camera_, track_->scene, float(timeMs_) * 0.001f, kNear);
  if (const DynamicObjectManager* objects = track_->dynamicObjects.get()) {
    if (!objects->wires.empty()) Wire::RenderAll(objects->wires, renderer, camera, track_->wireMaterial);
    LightSprite::RenderAll(objects->sprites, renderer, camera, timeMs_);
  }
  if (track_->hasWaterPlane && track_->waterMaterial) DrawWaterPlane(renderer, *track_->waterMaterial);
  if (track_->lensFlare) track_->lensFlare->Render(renderer, camera);
}

}  // namespace vv

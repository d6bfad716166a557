#include "camera/StandInRaceView.h"

#include <cmath>

#include "render/RenderQueue.h"
#include "render/Renderer.h"
#include "world/RaceTrack.h"
#include "world/Visibility.h"

namespace vv {

namespace {

constexpr float kEyeHeight = 2.0f;
constexpr float kFov = 1.4f;  // horizontal, radians
constexpr float kNear = 0.5f;
constexpr float kFar = 1000.0f;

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
  if (!queue_) queue_ = std::make_unique<RenderQueue>(renderer);
  int x = 0, y = 0, width = 640, height = 480;
  renderer.GetViewport(&x, &y, &width, &height);
  const float ratio = width > 0 ? float(height) / float(width) : 0.75f;
  camera_.fov = kFov;
  MakeFrustumFromFov(camera_.bounds, kFov, ratio, kNear, kFar);
  camera_.ResetViewHistory();
  renderer.SetViewFromCamera(camera_.world);
  renderer.SetProjection(camera_.bounds);

  // The world's calls of a view, in order; the sky, the flare, the
  // vegetation, light sprites, wires and particles come with their
  // subsystems.
  track_->ApplyViewLighting(renderer, 1, nullptr);
  const float verticalHalf = std::atan(std::tan(kFov * 0.5f) * ratio);
  visible_.Reset();
  CullBatches(camera_, track_->scene, visible_, float(height) * 0.5f / std::tan(verticalHalf));
  queue_->Clear();
  for (const VisibleEntry& e : visible_) e.drawable->Submit(camera_, 0, *queue_);
  // The fade buckets draw with the track's fade materials of kind 0: its
  // near surfaces' and its far billboards'.
  ViewMaterials materials;
  if (const TrackGeometry* g = track_->geometry.get()) {
    materials.batch = g->fadeMaterials[0][2];
    materials.sprite = g->fadeMaterials[0][0];
  }
  queue_->DrawRaceView(materials);
}

}  // namespace vv

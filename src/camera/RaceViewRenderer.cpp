#include "camera/RaceViewRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/SettingsStore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/ExplosionBloom.h"
#include "camera/WaterPlane.h"
#include "car/Car.h"
#include "car/CarLightGlows.h"
#include "car/CarShadow.h"
#include "car/RaceStepObserver.h"
#include "car/SkidMarks.h"
#include "core/FatalError.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "render/CameraNode.h"
#include "render/Frustum.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/RenderTypes.h"
#include "world/DynamicObjectManager.h"
#include "world/ParticleSystem.h"
#include "world/Track.h"
#include "world/Visibility.h"
#include "world/Wire.h"

namespace vv {

namespace {

// The level-of-detail zoom of a field of view: 1 at 90 degrees.
constexpr float kLodZoomScale = 1.2820513f;
// A zoom of z widens the aspect by half as much as the field of view.
constexpr float kZoomAspectShare = 0.5f;
constexpr int kMaxCars = 8;

// The full screen: the viewport a frame starts with.
void ScreenSize(Renderer& renderer, int& width, int& height) {
  int x = 0, y = 0;
  renderer.GetViewport(&x, &y, &width, &height);
}

}  // namespace

RaceViewRenderer::RaceViewRenderer(Renderer& renderer) : renderer_(renderer) {
  const SettingsStore* options = SettingsStore::Instance();
  const int detail = options ? options->trackDetail : SettingsStore().trackDetail;
  RenderQueue::SetDetailLevel(detail);
  // The detail setting chooses the post-processing's cost too.
  renderer_.SetPostDetail(detail);
  SetViewCount(1);
  ExplosionBloom::Init();
}

RaceViewRenderer::~RaceViewRenderer() = default;

void RaceViewRenderer::SetViewCount(int count) {
  count = std::clamp(count, 1, kMaxViews);
  viewCount_ = count;
  queues_.clear();
  try {
    for (int i = 0; i < count; ++i) queues_.push_back(std::make_unique<RenderQueue>(renderer_));
  } catch (const std::bad_alloc&) {
    // The passes take every queue for granted.
    FatalError("Failed to allocate the race views' render queues.");
  }
}

void RaceViewRenderer::SetTrackLighting(Track& track) {
  track_ = &track;
  // The drawers that take their own material use the track's fade
  // materials of kind 0: its near surfaces' and its far billboards'.
  materials_ = ViewMaterials{};
  if (const TrackGeometry* g = track.geometry.get()) {
    materials_.batch = g->fadeMaterials[0][2];
    materials_.sprite = g->fadeMaterials[0][0];
  }
  // Only a track with water needs the grid's buffers; failing to make
  // them is fatal here, before any frame.
  if (track.hasWaterPlane && !water_) water_ = std::make_unique<WaterPlane>(renderer_);
}

float RaceViewRenderer::ViewAspect() const {
  float w = 4.0f, h = 3.0f;
  renderer_.GetAspectRatio(&w, &h);
  float aspect = h > 0.0f ? w / h : 4.0f / 3.0f;
  // Two views are half-height strips of the whole width; three and four
  // are quarters and keep the screen's aspect.
  if (viewCount_ == 2) aspect *= 2.0f;
  return aspect;
}

void RaceViewRenderer::SetUpProjection(CameraNode& camera, float aspect) {
  camera.aspect = aspect;
  camera.lodScale = std::atan(camera.fov * 0.5f) * kLodZoomScale;
  const float t = camera.nearZ * std::tan(camera.fov * 0.5f);
  camera.bounds.orthographic = 0;
  camera.bounds.left = -t;
  camera.bounds.right = t;
  camera.bounds.bottom = -t / aspect;
  camera.bounds.top = t / aspect;
  camera.bounds.nearZ = camera.nearZ;
  camera.bounds.farZ = camera.farZ;
}

float RaceViewRenderer::ReducedSideShare() const {
  return viewCount_ >= 3 ? kQuarterSideShare : 1.0f;
}

float RaceViewRenderer::ViewNarrowing(int view) const {
  const RaceSession* session = currentRaceSession;
  if (!session || screenWidth_ <= 0) return 1.0f;
  const int width = session->viewLayout.viewports[view].width;
  return width > 0 && width < screenWidth_ ? float(screenWidth_) / float(width) : 1.0f;
}

void RaceViewRenderer::SelectView(int view, const CameraNode& camera) {
  if (view == lastViewSet_) return;
  int x = 0, y = 0, width = screenWidth_, height = screenHeight_;
  if (const RaceSession* session = currentRaceSession) {
    const ViewLayout::Viewport& v = session->viewLayout.viewports[view];
    if (v.width > 0 && v.height > 0) x = v.left, y = v.top, width = v.width, height = v.height;
  }
  renderer_.SetViewport(x, y, width, height, 0.0f);
  renderer_.SetViewFromCamera(camera.world);
  renderer_.SetProjection(camera.bounds);
  lastViewSet_ = view;
}

template <class Step>
void RaceViewRenderer::EachView(CameraNode* const* cameras, Step step) {
  for (int i = 0; i < viewCount_; ++i) {
    SelectView(i, *cameras[i]);
    step(i, *cameras[i]);
  }
}

int RaceViewRenderer::CollectCars(Car* out[kMaxCars]) const {
  const RaceSession* session = currentRaceSession;
  if (!session) return 0;
  int n = 0;
  for (int i = 0, count = std::min(session->GetParticipantCount(), kMaxCars); i < count; ++i)
    if (Player* p = session->GetParticipant(i); p && p->car) out[n++] = p->car;
  return n;
}

void RaceViewRenderer::UpdateDrawnCars(CameraNode* const* cameras, int count) {
  RaceStepObserver* observer = currentRaceSession ? currentRaceSession->stepObserver : nullptr;
  if (observer) observer->Begin(RaceStepObserver::kDrawnState);
  frustumCount_ = std::clamp(count, 0, kMaxViews);
  for (int i = 0; i < frustumCount_; ++i) Frustum::Setup(cameras[i]->world, frusta_[i], cameras[i]->bounds);
  Car* cars[kMaxCars];
  for (int c = 0, n = CollectCars(cars); c < n; ++c)
    cars[c]->UpdateDrawnStateIfSeen({frusta_, size_t(frustumCount_)});
  if (track_) track_->scene.UpdateDirty();
  if (observer) observer->End(RaceStepObserver::kDrawnState);
}

void RaceViewRenderer::PrepareView(const CameraNode& camera, int view) {
  if (currentRaceSession) {
    // The car the view follows is seen as its camera asks; every other
    // car whole. Each car wears its participant's look first: see-through
    // for a ghost, the loaded one (with its broken windows) for every other.
    const CameraManager* manager = CameraManager::Current();
    Car* cars[kMaxCars];
    for (int i = 0, n = CollectCars(cars); i < n; ++i) {
      cars[i]->ApplyGhostLook();
      cars[i]->UpdateVisibility(manager ? manager->CarViewMode(view, *cars[i]) : 1);
    }
  }
  visible_.Reset();
  if (!track_) return;
  // The culling's pixel size: half the viewport's height over the tangent
  // of half the vertical field of view.
  int height = screenHeight_;
  if (const RaceSession* session = currentRaceSession; session && session->viewLayout.viewports[view].height > 0)
    height = session->viewLayout.viewports[view].height;
  const float verticalTangent = std::tan(camera.fov * 0.5f) / (camera.aspect > 0.0f ? camera.aspect : 1.0f);
  CullBatches(camera, track_->scene, visible_, float(height) * 0.5f / verticalTangent);
}

void RaceViewRenderer::GatherView(const CameraNode& camera, int view) {
  PrepareView(camera, view);
  RenderQueue& queue = *queues_[size_t(view)];
  queue.Clear();
  std::vector<Renderable*>& held = heldCars_[size_t(view)];
  held.clear();
  for (const VisibleEntry& e : visible_) {
    if (e.overGround) held.push_back(e.drawable);
    else e.drawable->Submit(camera, 0, queue);
  }
}

void RaceViewRenderer::SubmitCars(const CameraNode& camera, int view) {
  RenderQueue& queue = *queues_[size_t(view)];
  for (Renderable* drawable : heldCars_[size_t(view)]) drawable->Submit(camera, 0, queue);
}

void RaceViewRenderer::RenderTargets(const CameraNode* flareCamera) {
  renderer_.PushRenderTarget();
  renderer_.SetRenderOption(kOptionDepthWrite, 0);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  seenShadows_.clear();
  for (CarShadow* shadow : CarShadowList::Shadows())
    for (int i = 0; i < frustumCount_; ++i)
      if (Frustum::TestBox(frusta_[i], shadow->boundsMin, shadow->boundsMax)) {
        seenShadows_.push_back(shadow);
        break;
      }
  for (CarShadow* shadow : seenShadows_) shadow->Render();
  renderer_.PopRenderTarget();
  // The occlusion keeps the target it found itself: the device saves one
  // target only, so it must not run inside the shadows' bracket.
  if (flareCamera && track_ && track_->lensFlare)
    track_->lensFlare->MeasureOcclusion(renderer_, *flareCamera, *queues_[0], visible_, track_->scene,
                                        track_->geometry.get());
  renderer_.Clear(0, 1.0f, kClearDepth);
  renderer_.SetRenderOption(kOptionDepthWrite, 1);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  renderer_.SetWorldIdentity();
}

void RaceViewRenderer::SubmitShadows(const CameraNode& camera, int view) {
  RenderQueue& queue = *queues_[size_t(view)];
  for (CarShadow* shadow : seenShadows_)
    if (view >= frustumCount_ || Frustum::TestBox(frusta_[view], shadow->boundsMin, shadow->boundsMax))
      shadow->Submit(camera, kShadowWord, queue);
}

void RaceViewRenderer::DrawBucket6(RenderQueue& queue) {
  if (simpleBucket6) queue.DrawBucketC(6);
  else queue.DrawBucketB(6);
}

void RaceViewRenderer::Render(CameraNode* const* cameras, const float* zoom) {
  const int32_t timeMs = int32_t(std::lround(renderer_.SceneTime() * 1000.0f));
  lastViewSet_ = -1;
  ScreenSize(renderer_, screenWidth_, screenHeight_);
  const float aspect = ViewAspect();
  // Where the renderer gains by it the views are drawn smaller and brought
  // up to the window after the post chain, before the flares and the HUD.
  if (auto* device = dynamic_cast<RenderDevice*>(&renderer_))
    device->SetReducedSceneScale(kReducedSceneScale * ReducedSideShare());
  renderer_.BeginReducedScene();

  // A camera that takes no speed zoom is drawn unzoomed.
  float zooms[kMaxViews] = {1, 1, 1, 1};
  if (zoom) {
    const CameraManager* manager = CameraManager::Current();
    for (int i = 0; i < viewCount_; ++i) {
      zooms[i] = zoom[i];
      const PlayerView* v = manager ? manager->View(i) : nullptr;
      if (!v || (v->activeDirector != v->playerDirector.get() && v->activeDirector != v->autoDirector.get()))
        continue;
      if (const Camera* camera = v->activeDirector->GetCamera(); camera && !camera->speedEffect) zooms[i] = 1.0f;
    }
  }
  // The speed zoom narrows the view and widens its aspect for this frame;
  // both are put back at the end.
  float savedFov[kMaxViews] = {};
  for (int i = 0; i < viewCount_; ++i) {
    CameraNode& camera = *cameras[i];
    if (zoom) {
      savedFov[i] = camera.fov;
      camera.fov *= zooms[i];
      SetUpProjection(camera, aspect * ((zooms[i] - 1.0f) * kZoomAspectShare + 1.0f));
    } else {
      SetUpProjection(camera, aspect);
    }
    // Detail follows a thing's size on the view's screen: a quarter view
    // shows it at half the width, as twice as far away on a whole screen.
    camera.lodScale *= ViewNarrowing(i);
  }

  UpdateDrawnCars(cameras, viewCount_);

  // Each view's light, brightened by explosions in sight.
  BloomOverride bloom[kMaxViews];
  if (track_) {
    ExplosionBloom::ComputeViewBloom(viewCount_, cameras, bloom, timeMs, ExplosionBloom::TrackBloom(*track_));
    track_->ApplyViewLighting(renderer_, viewCount_, bloom);
  }
  // The cars' shadow textures and the flare's occlusion are drawn into their
  // own targets before any view.
  RenderTargets(cameras[0]);
  PassIssued("targets");

  // Every view gathers what it sees, with the cars' shadows.
  EachView(cameras, [&](int i, CameraNode& camera) { GatherView(camera, i); });
  EachView(cameras, [&](int i, CameraNode& camera) { SubmitShadows(camera, i); });
  renderer_.SetRenderOption(kOptionDepthWrite, 1);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  PassIssued("gather");

  // The sky; it leaves the view's matrices as it found them. Drawn first it
  // is the backdrop of everything. When bucket 3 hides what lies behind it,
  // the sky goes behind bucket 0's surfaces that do (the ground, the track;
  // the cars come later and cover it by depth) instead, before its first
  // that does not: the picture is the same, and only the pixels they leave
  // are shaded.
  bool skyBehind = true;
  for (int i = 0; i < viewCount_; ++i) skyBehind = skyBehind && queues_[size_t(i)]->HidesBehind(3);
  if (!skyBehind) {
    EachView(cameras, [&](int, CameraNode& camera) {
      if (track_) track_->RenderSky(renderer_, camera, camera.aspect);
    });
    PassIssued("sky");
  }

  // The world's opaque buckets (with the sky behind bucket 0's hiding
  // surfaces when it goes there), then what lies on its ground: the skid
  // marks, the water and the blobs under thrown-out drivers. The cars come
  // only then, so that both stay under a car, a see-through ghost (which
  // writes no depth) as well as a solid one standing in a pool; then the
  // rest of the buckets, the cars' own see-through surfaces among them.
  static const int kOpaqueBuckets[] = {3, 0, 10, 2, 1, 17};
  static const int kLaterBuckets[] = {4, 18, 5, 19, 16, 15, 12, 11, 14, 13};
  auto drawBuckets = [&](const auto& buckets, bool skyInBucket0) {
    for (int bucket : buckets)
      EachView(cameras, [&](int i, CameraNode& camera) {
        if (bucket == 0 && skyInBucket0)
          queues_[size_t(i)]->DrawHidingFirst(0, [&] {
            if (track_) track_->RenderSky(renderer_, camera, camera.aspect, nullptr, nullptr, true);
          });
        else
          queues_[size_t(i)]->DrawViewBucket(bucket, materials_);
      });
  };
  drawBuckets(kOpaqueBuckets, skyBehind);
  EachView(cameras, [&](int, CameraNode& camera) {
    if (track_) SkidMarks::Render(&track_->skidMarkMaterial, camera);
  });
  renderer_.SetWorldIdentity();
  PassIssued("world");
  Car* cars[kMaxCars];
  const int carCount = CollectCars(cars);
  if (track_ && track_->hasWaterPlane && water_) {
    EachView(cameras, [&](int, CameraNode& camera) { water_->Render(camera, track_->waterMaterial); });
    EachView(cameras, [&](int, CameraNode& camera) {
      for (int c = 0; c < carCount; ++c) {
        Ragdoll& driver = cars[c]->driver;
        if (driver.InWorld() && driver.SegmentCount() > 2)
          water_->DrawDriverBlob(driver.Segment(2).Position(), driver.ShadowTexture(), camera);
      }
    });
  }
  PassIssued("water");
  // The drawers rewound the buckets: the second opaque pass draws the cars.
  EachView(cameras, [&](int i, CameraNode& camera) { SubmitCars(camera, i); });
  drawBuckets(kOpaqueBuckets, false);
  PassIssued("cars");
  drawBuckets(kLaterBuckets, false);
  EachView(cameras, [&](int i, CameraNode&) { DrawBucket6(*queues_[size_t(i)]); });
  PassIssued("later");
  // Wires, the see-through bucket, then light sprites and the cars' glows.
  const DynamicObjectManager* objects = track_ ? track_->dynamicObjects.get() : nullptr;
  EachView(cameras, [&](int, CameraNode& camera) {
    if (objects && !objects->wires.empty()) Wire::RenderAll(objects->wires, renderer_, camera, track_->wireMaterial);
  });
  EachView(cameras, [&](int i, CameraNode&) { queues_[size_t(i)]->DrawViewBucket(7, materials_); });
  EachView(cameras, [&](int, CameraNode& camera) {
    if (objects) LightSprite::RenderAll(objects->sprites, renderer_, camera, uint32_t(timeMs));
    CarLightGlows::Render(camera);
  });
  PassIssued("see-through");
  // Vegetation.
  EachView(cameras, [&](int, CameraNode& camera) {
    if (track_) track_->vegetation.Render(renderer_, camera, track_->scene, float(timeMs) * 0.001f, camera.nearZ);
  });
  PassIssued("plants");
  // Particles between the two late buckets.
  EachView(cameras, [&](int i, CameraNode&) { queues_[size_t(i)]->DrawViewBucket(8, materials_); });
  ParticleSystem* particles = ParticleSystem::Instance();
  EachView(cameras, [&](int i, CameraNode& camera) {
    if (particles) particles->Render(i, camera, camera.nearZ);
  });
  EachView(cameras, [&](int i, CameraNode&) { queues_[size_t(i)]->DrawViewBucket(9, materials_); });
  PassIssued("particles");

  // Without depth: post-processing, lens flares over it, then the 2-D layer.
  renderer_.FlushLines();
  renderer_.SetRenderOption(kOptionDepthWrite, 0);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  renderer_.RunPostProcess();
  renderer_.EndReducedScene();
  PassIssued("post");
  if (track_ && track_->lensFlare)
    EachView(cameras, [&](int, CameraNode& camera) { track_->lensFlare->Render(renderer_, camera); });
  renderer_.Flush2D(3);
  renderer_.SetWorldIdentity();
  PassIssued("flare");

  // The zoomed cameras get their own field of view back.
  if (zoom)
    for (int i = 0; i < viewCount_; ++i) cameras[i]->fov = savedFov[i], cameras[i]->aspect = aspect;
  renderer_.SetViewport(0, 0, screenWidth_, screenHeight_, 0.0f);
}

void RaceViewRenderer::RenderSimple(CameraNode* const* cameras) {
  lastViewSet_ = -1;
  ScreenSize(renderer_, screenWidth_, screenHeight_);
  CameraNode& camera = *cameras[0];
  SetUpProjection(camera, ViewAspect());
  UpdateDrawnCars(cameras, 1);
  if (track_) track_->ApplyViewLighting(renderer_, 1, nullptr);
  RenderTargets(nullptr);
  renderer_.SetViewport(0, 0, screenWidth_, screenHeight_, 0.0f);
  renderer_.SetViewFromCamera(camera.world);
  renderer_.SetProjection(camera.bounds);
  lastViewSet_ = 0;
  // No water here: the cars go into the queue with the rest.
  for (int i = 0; i < viewCount_; ++i) {
    GatherView(camera, i);
    SubmitCars(camera, i);
  }
  RenderQueue& queue = *queues_[0];
  SubmitShadows(camera, 0);
  renderer_.SetRenderOption(kOptionDepthWrite, 1);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareLessEqual);
  for (int bucket : {3, 0, 2, 1, 17}) queue.DrawViewBucket(bucket, materials_);
  if (track_) SkidMarks::Render(&track_->skidMarkMaterial, camera);
  renderer_.SetWorldIdentity();
  for (int bucket : {4, 5, 19}) queue.DrawViewBucket(bucket, materials_);
  DrawBucket6(queue);
  for (int bucket : {7, 8, 9}) queue.DrawViewBucket(bucket, materials_);
  renderer_.FlushLines();
  renderer_.SetRenderOption(kOptionDepthWrite, 0);
  renderer_.SetRenderOption(kOptionDepthCompare, kCompareAlways);
  renderer_.Flush2D(3);
  renderer_.SetViewport(0, 0, screenWidth_, screenHeight_, 0.0f);
}

}  // namespace vv

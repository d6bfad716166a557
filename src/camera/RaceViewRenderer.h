#pragma once

// Draws the 3-D scene of a race into its one to four split-screen views
// every frame. The drawing is pass-major: each pass runs over all views
// before the next starts, so that the views' items of one kind are drawn
// one after the other with only the viewport, view and projection switched
// between them (and not even those when the view is already current). It
// owns a render queue per view, the visible list the culling fills, and the
// water plane, and drives the explosion bloom and the track's, cars' and
// effects' own drawing in a fixed order.

#include <memory>
#include <vector>

#include "render/Frustum.h"
#include "render/PassClock.h"
#include "render/RenderQueue.h"
#include "world/VisibleList.h"

namespace vv {

class Car;
class CarShadow;
class CameraNode;
class Renderable;
class Renderer;
class Track;
class WaterPlane;

class RaceViewRenderer {
 public:
  static constexpr int kMaxViews = 4;
  // The visible list's room before it first grows.
  static constexpr size_t kVisibleEntries = 8192;
  // The drawing word car shadows are submitted with.
  static constexpr uint32_t kShadowWord = 63;
  // Where the device draws the views smaller (see
  // RenderDevice::BeginReducedScene), three or four quarter views go smaller
  // still by this share of the side: the software rasteriser's time per
  // view does not shrink with the view (each quarter draws the whole
  // scene's triangles, and the idle players' cameras sit behind smoking
  // cars), and this brings a split screen's frame near one view's.
  static constexpr float kQuarterSideShare = 0.75f;

  // Sets the queues' detail level from the options, empties the blasts'
  // list; one view until SetViewCount.
  explicit RaceViewRenderer(Renderer& renderer);
  ~RaceViewRenderer();
  RaceViewRenderer(const RaceViewRenderer&) = delete;
  RaceViewRenderer& operator=(const RaceViewRenderer&) = delete;

  // Once, right after construction: a queue per view (1 to 4). Queues that
  // cannot be allocated are fatal.
  void SetViewCount(int count);
  // The track whose world is drawn: its geometry for the culling, its
  // materials for the drawers, and the water plane when its settings
  // enable one (its buffers failing is fatal).
  void SetTrackLighting(Track& track);

  // The frame: `cameras` one per view in view order, `zoom` (null: none)
  // one factor per view widening its field of view for this frame only.
  void Render(CameraNode* const* cameras, const float* zoom);
  // The reduced single view of a menu backdrop from cameras[0]: no bloom,
  // sky, water, wires, light sprites, plants, particles, sprite and
  // far-batch buckets, post-processing or flare.
  void RenderSimple(CameraNode* const* cameras);
  // A view's car visibility (the followed car seen from inside or not at
  // all) and the culling of the track into the visible list.
  void PrepareView(const CameraNode& camera, int view);

  int ViewCount() const { return viewCount_; }
  // The share of the reduced side the frame's views are drawn at.
  float ReducedSideShare() const;
  RenderQueue& Queue(int view) { return *queues_[size_t(view)]; }
  const VisibleList& Visible() const { return visible_; }
  WaterPlane* Water() const { return water_.get(); }

  // Bucket 6 is drawn in two passes while set (a race), else in one.
  bool simpleBucket6 = true;
  // Null but when the passes are timed (a benchmark, VELVANE_PASS_TIMES).
  RenderPassObserver* passObserver = nullptr;

 private:
  // Selects view i: viewport, view and projection unless it is current.
  void SelectView(int view, const CameraNode& camera);
  // The projection of a view's camera for the aspect (width over height).
  static void SetUpProjection(CameraNode& camera, float aspect);
  // How many times narrower than the screen view i is (1: as wide): the
  // field of view spans the view's width, so a thing drawn there is that
  // many times smaller than on the whole screen.
  float ViewNarrowing(int view) const;
  // The display aspect, doubled for two half-height views.
  float ViewAspect() const;
  // The frame's participants' cars (single focus applied).
  int CollectCars(Car* out[8]) const;
  // Before anything is gathered: the drawn state of the cars the views'
  // cameras (their projections set up) can see, then the scene's moves.
  void UpdateDrawnCars(CameraNode* const* cameras, int count);
  // Gather: the view's culling into its emptied queue, but for the cars'
  // drawables, which are held back for SubmitCars.
  void GatherView(const CameraNode& camera, int view);
  // The view's held-back car drawables into its queue.
  void SubmitCars(const CameraNode& camera, int view);
  // Off-screen work before the frame: the targets of the car shadows some
  // view can see and, for the first view, the sun's occlusion.
  void RenderTargets(const CameraNode* flareCamera);
  // The seen car shadows that reach into this view, into its queue: a
  // split screen's view draws only those in its own sight.
  void SubmitShadows(const CameraNode& camera, int view);
  void DrawBucket6(RenderQueue& queue);
  // A per-view pass over every view.
  template <class Step>
  void EachView(CameraNode* const* cameras, Step step);
  void PassIssued(const char* pass) {
    if (passObserver) passObserver->PassIssued(pass);
  }

  Renderer& renderer_;
  Track* track_ = nullptr;
  ViewMaterials materials_;
  VisibleList visible_{kVisibleEntries};
  std::vector<std::unique_ptr<RenderQueue>> queues_;
  std::vector<Renderable*> heldCars_[kMaxViews];
  // The frame's view volumes, and the car shadows reaching into one: a
  // shadow no view can see is neither drawn into its target nor submitted.
  Frustum frusta_[kMaxViews];
  int frustumCount_ = 0;
  std::vector<CarShadow*> seenShadows_;
  int viewCount_ = 1;
  int lastViewSet_ = -1;
  // The screen of the frame under way (the viewport found at its start).
  int screenWidth_ = 0, screenHeight_ = 0;
  std::unique_ptr<WaterPlane> water_;
};

}  // namespace vv

/*
 * Turns the game's calls into frames of one renderer that lives as long as the track set. SetTrack
 * rebuilds it and places the fallback camera; Render draws through that camera alone, RenderViews
 * through the callers' cameras. The view count is read only in SetTrack, so a count set later
 * waits for the next track.
 */
#include "camera/RaceViewService.h"

#include <algorithm>
#include <cstdlib>

#include "render/Renderer.h"
#include "world/RaceTrack.h"

namespace vv {

RaceViewService::RaceViewService() {
  // Unset, empty or unopenable leaves the log null, and with it the clock, so frames go untimed.
  if (const char* path = std::getenv("VELVANE_PASS_TIMES"); path && *path) passLog_ = std::fopen(path, "w");
  if (passLog_) passClock_ = std::make_unique<PassClock>(passLog_);
}

RaceViewService::~RaceViewService() {
  if (passLog_) std::fclose(passLog_);
}

void RaceViewService::SetViewCount(int count) { viewCount_ = std::clamp(count, 1, RaceViewRenderer::kMaxViews); }

void RaceViewService::SetTrack(Track* track) {
  // Dropped before the early return below, so a null track or absent device leaves both render
  // calls doing nothing.
  renderer_.reset();
  camera_.world = Matrix4::Identity();
  camera_.fov = kFov;
  camera_.nearZ = kNear;
  camera_.farZ = kFar;
  if (const auto* race = dynamic_cast<RaceTrack*>(track); race && race->startPointCount > 0) {
    // Rows: right, up, forward, position, as the start point's own axes.
    const StartPoint& start = race->startPoints[0];
    camera_.world = start.orientation;
    camera_.world.SetTranslation(start.position + Vector3{0, kEyeHeight, 0});
  }
  camera_.local = camera_.world;
  camera_.ResetViewHistory();
  Renderer* device = CurrentRenderer();
  if (!track || !device) return;
  renderer_ = std::make_unique<RaceViewRenderer>(*device);
  renderer_->SetViewCount(viewCount_);
  renderer_->SetTrackLighting(*track);
  renderer_->passObserver = passClock_.get();
  // Makes the next RenderViews restart the clock instead of booking the track change as "outside".
  passClockRunning_ = false;
}

void RaceViewService::Render(Renderer&) {
  if (!renderer_) return;
  CameraNode* cameras[RaceViewRenderer::kMaxViews] = {&camera_, &camera_, &camera_, &camera_};
  renderer_->Render(cameras, nullptr);
}

void RaceViewService::RenderViews(Renderer&, const View* views, int count) {
  if (!renderer_) return;
  // The renderer draws the views it was made for, into the race session's
  // rectangles; views it was not told of stay undrawn.
  CameraNode* cameras[RaceViewRenderer::kMaxViews] = {&camera_, &camera_, &camera_, &camera_};
  float zoom[RaceViewRenderer::kMaxViews] = {1, 1, 1, 1};
  // With a count of 2, entries 2 and 3 keep the own camera and zoom 1.
  for (int i = 0; i < std::min(count, RaceViewRenderer::kMaxViews); ++i) {
    if (views[i].camera) cameras[i] = views[i].camera;
    zoom[i] = views[i].factor;
  }
  if (passClock_) {
    // A frame's line can end only here, once the next frame begins and its "outside" time is
    // known.
    if (passClockRunning_) {
      passClock_->PassIssued("outside");
      passClock_->EndLine();
    } else {
      passClock_->Start();
      passClockRunning_ = true;
    }
  }
  renderer_->Render(cameras, zoom);
}

}  // namespace vv

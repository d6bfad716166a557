/*
 * Aims the camera at a stunt's landing area, choosing eye and look point by the current stunt kind
 * on each update. Most kinds take fixed points from the settings, soccer picks its eye by spot,
 * and basketball follows a rag-doll and works out its own field of view. Basketball relies on Arm
 * having set the ball, rim and stand; its lock and closest distance then carry over from update to
 * update until Arm is called again.
 */
#include "camera/GoalCameraTracker.h"

#include <algorithm>

#include "camera/CameraContext.h"
#include "camera/CameraTrackerSettings.h"
#include "car/GameRaceState.h"
#include "car/Ragdoll.h"
#include "car/TrackServices.h"
#include "render/CameraNode.h"

namespace vv {

namespace {

// The stunt kinds (STUNT_ values) the goal camera knows.
enum : int32_t {
  kCurling = 1,
  kHighJump = 3,
  kDarts = 6,
  kTollwick = 8,
  kFieldGoal = 10,
  kBowling = 11,
  kBasketball = 12,
  kSoccer = 14,
};

// Gives the index into the settings' locations and targets, or -1 for kinds without such a pair;
// Update handles soccer and basketball itself.
int PlaceOf(int32_t stunt) {
  switch (stunt) {
    case kCurling: return GoalCameraSettings::kCurling;
    case kHighJump: return GoalCameraSettings::kHighJump;
    case kDarts: return GoalCameraSettings::kDarts;
    case kTollwick: return GoalCameraSettings::kTollwick;
    case kFieldGoal: return GoalCameraSettings::kFieldGoal;
    case kBowling: return GoalCameraSettings::kBowling;
    default: return -1;
  }
}

}  // namespace

GoalCameraTracker::GoalCameraTracker(Camera* owner) : CameraTracker(owner) { MapGoalCameraSettings(); }

std::unique_ptr<CameraTracker> GoalCameraTracker::Clone(Camera* owner) const {
  // The constructor maps the settings again; the fields are then copied one by one, so a new field
  // must be added here too. The ball is a plain pointer, and both trackers follow the same
  // rag-doll.
  std::unique_ptr<GoalCameraTracker> copy(new GoalCameraTracker(owner));
  copy->soccerSpot = soccerSpot;
  copy->ball = ball;
  copy->ballStart = ballStart;
  copy->closest = closest;
  copy->goalPosition = goalPosition;
  copy->standPosition = standPosition;
  copy->locked = locked;
  copy->eye = eye;
  copy->lookAt = lookAt;
  return copy;
}

void GoalCameraTracker::Arm(Ragdoll* ragdoll, const Vector3& goal, int32_t spot, const Vector3& stand) {
  ball = ragdoll;
  ballStart = ragdoll ? ragdoll->Segment(2).transform.Translation() : Vector3{};
  // The largest float, so the first measured distance replaces it.
  closest = 3.402823466e38f;
  locked = false;
  goalPosition = goal;
  standPosition = stand;
  soccerSpot = spot;
  // The ball is armed as it goes through the rim, so it may be below it
  // at the first look: the camera then looks where it went through, not at
  // an earlier event's point.
  lookAt = ballStart;
}

float GoalCameraTracker::BasketballFov(const Vector3& from, const Vector3& look) {
  const GoalCameraSettings& g = GoalCameraSettings::Get();
  const float h = g.heightOffset;
  const float floor = goalPosition.y - kFloorBelowRim;
  // The height factor is 1 at the ball's starting height and sinks to h at the floor. With h 0.5,
  // rim at 3 and start at 4, the floor is 2 and a look point at 3 gives 0.5 + 1 * 0.5 / 2 = 0.75.
  // The 0.01 keeps the division finite when the ball starts at or below the floor.
  float f = std::max(h + (look.y - floor) * (1.0f - h) / std::max(ballStart.y - floor, 0.01f), h);
  // A database heightOffset of 0 would let f reach 0 and the zoom divide by
  // it.
  f = std::max(f, kMinHeightFactor);
  const float d = std::max((from - look).Length(), 1.0f);
  // The distance only ever shrinks, so a ball moving away again does not narrow the view through
  // this term.
  closest = std::min(closest, d);
  const float fov = g.fovScale / (f * closest);
  return fov >= kMinFov ? std::min(fov, kMaxFov) : kMinFov;
}

bool GoalCameraTracker::Update(float, CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  const GoalCameraSettings& g = GoalCameraSettings::Get();
  float fov = node.fov;
  // The fallback eye, kept for unknown kinds and for a soccer spot outside 0 to 3.
  eye = CameraContext::Frame(context.secondaryTarget).Translation();
  const GameRaceState* game = GameRaceState::Instance();
  const int32_t stunt = game ? game->StuntKind() : 0;
  if (const int place = PlaceOf(stunt); place >= 0) {
    eye = g.locations[place];
    lookAt = g.targets[place];
  } else if (stunt == kSoccer) {
    if (soccerSpot >= 0 && soccerSpot < 4) eye = g.soccerLocations[soccerSpot];
    lookAt = g.soccerTarget;
  } else if (stunt == kBasketball) {
    const Vector3 b = ball ? ball->Segment(2).transform.Translation() : eye;
    // Once below the rim the look point freezes at its last value, even if the ball bounces back
    // above.
    if (b.y < goalPosition.y) locked = true;
    if (!locked) lookAt = b;
    eye = {standPosition.x, goalPosition.y + kEyeAboveRim, standPosition.z};
    fov = BasketballFov(eye, lookAt);
  }
  if (currentTrackServices && currentTrackServices->HasWaterPlane()) eye.y = std::max(eye.y, kWaterFloor);
  BuildLookAt(eye, *this, lookAt, node);
  node.fov = fov;
  return true;
}

}  // namespace vv

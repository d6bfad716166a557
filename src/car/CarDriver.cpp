#include "car/CarDriver.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "car/AnimationClip.h"
#include "car/Car.h"
#include "car/ClipCache.h"
#include "core/FatalError.h"
#include "core/Matrix3.h"
#include "core/PresentationRandom.h"
#include "render/SceneContainer.h"
#include "render/SceneNode.h"

namespace vv {

namespace {

constexpr int32_t kOneBits = 0x3F800000;
constexpr float kWobbleBase = 0.00001f;
constexpr float kSwayBase = 0.00002f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kWiperCycle = 2.0f;  // seconds

void MarkMoved(SceneNode& node) {
  if (node.gridEntry) MovedNodeList::Add(node);
  node.flags |= kNodeMoved;
}

}  // namespace

CarWiper::~CarWiper() { ClipCache::Release(clip); }

float FastPower(float base, float dt) {
  const int32_t offset = std::bit_cast<int32_t>(base) - kOneBits;
  // A long frame (a stall, a slow machine) takes a decaying power to 0
  // rather than past the float's bits, where the cast would overflow.
  constexpr float kLowest = -float(kOneBits);
  constexpr float kHighest = float(0x7F7FFFFF - kOneBits);
  const float scaled = std::clamp(std::nearbyint(dt * float(offset)), kLowest, kHighest);
  return std::bit_cast<float>(kOneBits + int32_t(scaled));
}

void Car::SetWiper(int side, MeshNode* node, const char* clipFile, const Vector3& offset) {
  CarWiper& w = wipers[side];
  AnimationClip* clip = ClipCache::Get(clipFile);
  if (clip->BoneCount() > CarWiper::kMaxBones) {
    const int bones = clip->BoneCount();
    ClipCache::Release(clip);
    FatalError("Wiper clip<%s> has %d bones; a wiper has room for %d", clipFile, bones, CarWiper::kMaxBones);
  }
  ClipCache::Release(w.clip);
  w.clip = clip;
  w.node = node;
  w.offset = offset;
}

void Car::SeatDriverInScene() {
  MeshNode* seated = driver.Node();
  if (!scene_ || !seated) return;
  if (!seated->gridEntry) scene_->InsertOverGround(*seated);
  driver.inCar = true;
}

void Car::UpdateSeatVelocity() {
  const Vector3 r = body_.transform.TransformVector(physics_.driverSeat);
  seat.seatMotion = body_.angularVelocity.Cross(r);
}

void Car::UpdateSeatAcceleration(const Vector3& subStepAcceleration) {
  // The sway fades in between 0.1 and 0.5 m/s, so a car at rest sits still.
  const float q = body_.linearVelocity.LengthSquared();
  const float fade = q <= 0.010000001f ? 0.0f : q <= 0.25f ? (std::sqrt(q) - 0.1f) * 2.5f : 1.0f;
  const Vector3 r = body_.transform.TransformVector(physics_.driverSeat);
  seat.seatMotion = ((body_.angularVelocity.Cross(r) - seat.seatMotion) * inverseStep + subStepAcceleration) * fade;
  seat.smoothedAcceleration = seat.smoothedAcceleration * 0.65f + seat.seatMotion * 0.35000002f;
}

void Car::MoveSeat(float dt) {
  // The wobble only moves what is drawn: it draws from the
  // presentation generator, one number every frame, even at low speed, so
  // that the sequence does not depend on which frames are drawn.
  const uint32_t u = PresentationRandom::Next();
  const float v = body_.linearVelocity.Length();
  const float ramp = v <= 5.0f ? 0.0f : v < 20.0f ? (v - 5.0f) * 0.06666667f : 1.0f;
  const float n = MersenneTwister::ToSigned(u) * ramp * 0.4f;
  const float f = FastPower(kWobbleBase, dt);
  seat.wheelWobble = f * seat.wheelWobble + (1.0f - f) * 0.1f * n;
  seat.steeringWheelTurn = std::fmax(-1.0f, std::fmin(1.0f, controls.steering + seat.wheelWobble));

  // The in-car camera sways with the felt acceleration above 2 m/s²,
  // fully from 14.
  const Vector3& s = seat.smoothedAcceleration;
  const float len = s.Length();
  Vector3 m;
  if (len > 14.0f)
    m = s / len;
  else if (len >= 2.0f)
    m = s / len * ((len - 2.0f) * 0.083333336f);
  const Vector3 local{m.Dot(body_.transform.Row(0)), m.Dot(body_.transform.Row(1)), m.Dot(body_.transform.Row(2))};
  const float g = FastPower(kSwayBase, dt);
  seat.cameraSway = seat.cameraSway * g + local * (1.0f - g);

  seat.wiperPhase = std::fmod(seat.wiperPhase + dt, kWiperCycle);
}

void Car::PoseCabin() {
  const float w = seat.steeringWheelTurn;
  // The wheel turns about its own column, up to a quarter turn each way.
  if (SceneNode* wheel = steeringWheelNode) {
    const Vector3 d = wheel->local.Row(2);
    const Vector3 x = Vector3{0, 1, 0}.Cross(d).Normalized();
    const Vector3 y = d.Cross(x);
    Matrix4 turn;
    Matrix4::FromAxisAngle(turn, {0, 0, 1}, w * kQuarterTurn);
    Matrix3 rows;
    for (int i = 0; i < 3; ++i) rows.rows[i] = turn.Row(i);
    Matrix4 frame;
    frame.SetRow(0, x);
    frame.SetRow(1, y);
    frame.SetRow(2, d);
    Matrix3::MultiplyRotation(rows, frame);
    for (int i = 0; i < 3; ++i) wheel->local.SetRow(i, rows.rows[i]);
  }

  // Wipers.
  const float t = WiperParameter(seat.wiperPhase);
  for (CarWiper& wiper : wipers) {
    if (!wiper.node || !wiper.clip) continue;
    Matrix4 place = body_.transform;
    place.SetTranslation(body_.transform.TransformPoint(wiper.offset));
    wiper.node->local = place;
    wiper.node->world = place;
    MarkMoved(*wiper.node);
    visualLink.moved = 1;
    visualLink.centre = place.Translation();
    wiper.clip->Sample(AnimationClip::kFraction, t, wiper.node->world, wiper.bones);
    wiper.node->bones.count = wiper.clip->BoneCount();
    wiper.node->bones.matrices = wiper.bones;
  }
}

}  // namespace vv

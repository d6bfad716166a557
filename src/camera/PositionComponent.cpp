/*
 * Turns a camera's current key into a world position, or for the seat and head types a whole
 * frame. The path type evaluates a spline in world space and can smooth its motion along it, while
 * the others place offsets in the primary target's frame. That frame comes from the current camera
 * context, which must therefore be written before a component is asked. Key, fraction and step
 * time are inputs set from outside; only the path keeps state between updates.
 */
#include "camera/PositionComponent.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraContext.h"
#include "camera/CameraKeys.h"
#include "camera/CameraParticipant.h"
#include "car/Car.h"
#include "core/FatalError.h"
#include "core/PropertyDb.h"

namespace vv {

namespace {

// Outside an update (trackers activating, the builder reading keys) the
// step time is 0; the smoothing never divides by such a step.
constexpr float kMinStep = 0.0000001f;

const Matrix4& PrimaryFrame() { return CameraContext::Frame(CameraContext::Current().primaryTarget); }

}  // namespace

// --- type 1: the path ------------------------------------------------------------

std::unique_ptr<PositionComponent> SplinePosition::Clone() const {
  return std::unique_ptr<PositionComponent>(new SplinePosition(*this));
}

// A negative count empties the path. The count has to be set before the keys, since SetKey ignores
// an index outside it.
void SplinePosition::SetKeyCount(int32_t n) { path_->Resize(uint32_t(std::max(n, 0))); }

void SplinePosition::SetKey(int32_t i, const Vector3& point) {
  CatmullRomSpline& path = *path_;
  if (i < 0 || uint32_t(i) >= path.Count()) return;
  path.Points()[i] = point;
  // The moved point makes the remembered segment and the length table stale, so both are renewed.
  // This happens for every key set, at the cost of a full table each time.
  path.ForgetSegment();
  path.BuildLengthTable(kTableSamples);
}

void SplinePosition::GetPosition(Vector3& out) {
  CatmullRomSpline& path = *path_;
  const int32_t n = int32_t(path.Count());
  out = {};
  if (n == 0) return;
  const int32_t k = ClampKey(key, size_t(n));
  // The last key is pinned to the end, which also avoids dividing by zero on a path of one point.
  // With 5 points, key 2 and fraction 0.5 give 2.5 / 4 = 0.625.
  const float u = k == n - 1 ? 1.0f : (float(k) + fraction) / float(n - 1);
  // Without a real step the plain path point is returned and the smoothing state stays untouched,
  // so reading keys does not disturb a running camera.
  if (dt <= kMinStep) {
    path.Evaluate(out, u);
    return;
  }
  const float c = path.ArcLengthAt(u, kArcSteps);
  float at = u;
  if (!carDriven) {
    // Follow the key exactly and keep estimating speed and acceleration.
    e0 = 0.0f;
    const float speed = (c - s) / dt;
    a = (speed - v) / dt;
    v = speed;
    s = c;
  } else if (std::fabs(s + 1.0f) <= 0.0001f) {
    s = c;
  } else if (std::fabs(v + 9999.0f) < 0.1f) {
    v = (c - s) / dt;
    a = 0.0f;
    e0 = 0.0f;
  } else {
    // Moves the arc position on by the speed and acceleration of the previous step, then measures
    // how far it trails the key.
    s = s + dt * (v + dt * a / 2.0f);
    const float error = c - s;
    const float d = (e0 - error) / dt;
    e0 = error;
    v = v + dt * a;
    if (v > kMaxSpeed || v < -kMaxSpeed) {
      v = std::clamp(v, -kMaxSpeed, kMaxSpeed);
      a = 0.0f;
    } else {
      // A spring with damping: the lag itself and its growth both add acceleration. If the lag
      // rises from 0 to 0.5 in a step of 0.1, d is -5 and a becomes 15 + 150 = 165. At the speed
      // limit a is zeroed instead, so it does not push further.
      a = 30.0f * error - 30.0f * d;
    }
    at = path.ParameterAtArcLength(s, kArcSteps);
  }
  path.Evaluate(out, at);
}

void SplinePosition::GetLocalOffset(Vector3& out) {
  Vector3 eye;
  // Inside a driven update this call advances the smoothing by a step, just as asking for the
  // position does.
  GetPosition(eye);
  const Matrix4& frame = PrimaryFrame();
  Matrix4 inverse;
  Matrix4::GetInverseAffine(frame, inverse);
  out = inverse.TransformVector(frame.Translation() - eye);
}

// --- offsets ---------------------------------------------------------------------

void OffsetPositionBase::SetKeyCount(int32_t n) { keys_->resize(size_t(std::max(n, 0))); }

void OffsetPositionBase::SetKey(int32_t i, const Vector3& offset) {
  if (i >= 0 && size_t(i) < keys_->size()) (*keys_)[size_t(i)] = offset;
}

// Steps from key to key without blending; the fraction is used only by the orbit type.
Vector3 OffsetPositionBase::CurrentKey() const {
  const CameraKeyVector<Vector3>& k = *keys_;
  return k.empty() ? Vector3{} : k[size_t(ClampKey(key, k.size()))];
}

std::unique_ptr<PositionComponent> OrbitPosition::Clone() const {
  return std::unique_ptr<PositionComponent>(new OrbitPosition(*this));
}

void OrbitPosition::GetPosition(Vector3& out) {
  Vector3 offset;
  GetLocalOffset(offset);
  out = PrimaryFrame().TransformPoint(offset);
}

void OrbitPosition::GetLocalOffset(Vector3& out) { out = InterpolateKeys<Vector3>(*keys_, key, fraction); }

std::unique_ptr<PositionComponent> AttachedPosition::Clone() const {
  return std::unique_ptr<PositionComponent>(new AttachedPosition(*this));
}

void AttachedPosition::GetPosition(Vector3& out) { out = PrimaryFrame().TransformPoint(CurrentKey()); }

void AttachedPosition::GetFrame(Matrix4& out) {
  const Matrix4& frame = PrimaryFrame();
  out = frame;
  out.SetTranslation(frame.TransformPoint(CurrentKey()));
}

// --- type 4: the head --------------------------------------------------------------

std::unique_ptr<PositionComponent> HeadPosition::Clone() const {
  // The settings are shared, so mapping them here refreshes every head camera, not just the copy.
  FixedHeadSettings::Map();
  return std::unique_ptr<PositionComponent>(new HeadPosition(*this));
}

// Without a participant or car the head is the bare key and the sway is zero.
Vector3 HeadPosition::Head(Vector3* sway) const {
  Vector3 head = CurrentKey();
  if (sway) *sway = {};
  const CameraParticipant* participant = CameraContext::Current().participant;
  if (const Car* car = participant ? participant->GetCar() : nullptr) {
    head += car->Physics().driverSeat;
    if (sway) *sway = car->seat.cameraSway;
  }
  return head;
}

// Leaves the sway out, so this point can differ from the translation GetFrame gives.
void HeadPosition::GetPosition(Vector3& out) { out = PrimaryFrame().TransformPoint(Head(nullptr)); }

void HeadPosition::GetFrame(Matrix4& out) {
  const FixedHeadSettings& c = FixedHeadSettings::Get();
  Vector3 w;
  const Vector3 h = Head(&w);
  // The eye moves against the sway: by default a sway of 1 along x shifts it by -0.024.
  const Vector3 eye{h.x - c.locationScaleX * w.x, h.y - c.locationScaleY * w.y, h.z - c.locationScaleZ * w.z};
  const float dx = -w.x * c.directionScaleX + c.directionOffsetX;
  const float dz = -w.z * c.directionScaleZ + c.directionOffsetZ;
  // Up leans against the sway too and is brought to unit length. The cross products then build the
  // other two axes at right angles to it; with no sway and no offsets the tilt is the identity.
  const Vector3 up = Vector3{dx, 1.0f, dz} / std::sqrt(dx * dx + dz * dz + 1.0f);
  const Vector3 right = up.Cross({0.0f, 0.0f, 1.0f});
  const Vector3 forward = right.Cross(up);
  Matrix4 tilt;
  tilt.SetRow(0, right);
  tilt.SetRow(1, up);
  tilt.SetRow(2, forward);
  const Matrix4& frame = PrimaryFrame();
  Matrix4::MultiplyRotation(out, frame, tilt);
  // The eye goes through the car's untilted frame, so the tilt turns the view without moving the
  // eye.
  out.SetTranslation(frame.TransformPoint(eye));
}

// --- settings ----------------------------------------------------------------------

FixedHeadSettings& FixedHeadSettings::Get() {
  static FixedHeadSettings settings;
  return settings;
}

void FixedHeadSettings::Map() {
  static constexpr const char* kTable = "Data.Camera.FixedHead";
  FixedHeadSettings& s = Get();
  // Assigned in place, so the addresses mapped below stay those of the one shared object.
  s = FixedHeadSettings{};
  constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
  const PropertyMapping mappings[] = {
      {"Location Scale X", kFloat, uintptr_t(&s.locationScaleX)},
      {"Location Scale Y", kFloat, uintptr_t(&s.locationScaleY)},
      {"Location Scale Z", kFloat, uintptr_t(&s.locationScaleZ)},
      {"Direction Scale X", kFloat, uintptr_t(&s.directionScaleX)},
      {"Direction Scale Z", kFloat, uintptr_t(&s.directionScaleZ)},
      {"Direction Offset X", kFloat, uintptr_t(&s.directionOffsetX)},
      {"Direction Offset Z", kFloat, uintptr_t(&s.directionOffsetZ)},
      {nullptr, 0, 0}};
  PropertyDb* db = GetPropertyDb();
  if (!db) FatalError("PropertyDb/AddMappedTable: Table '%s' not found!", kTable);
  db->AddMappedTable(kTable, mappings, TABLE_PERSISTENT, nullptr);
}

}  // namespace vv

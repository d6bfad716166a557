/*
 * Works out which key a camera is on and how far it has moved towards the next, from the car's
 * place along a spline or from a running clock. The route search starts at the result of the
 * previous call, so GetKey changes state and its answer depends on earlier calls. The timed kind
 * is moved on by Advance, and its GetKey only reads the clock.
 */
#include "camera/AnimationComponent.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraContext.h"
#include "camera/CameraKeys.h"
#include "core/SafeFloat.h"
#include "physics/RigidBody.h"

namespace vv {

std::unique_ptr<AnimationComponent> FixedAnimation::Clone() const {
  return std::unique_ptr<AnimationComponent>(new FixedAnimation(*this));
}

// --- car position -------------------------------------------------------------

std::unique_ptr<AnimationComponent> CarPositionAnimation::Clone() const {
  return std::unique_ptr<AnimationComponent>(new CarPositionAnimation(*this));
}

void CarPositionAnimation::SetKeyCount(int32_t n) {
  keys_->route.Resize(uint32_t(std::max(n, 0)));
  keys_->heights.resize(size_t(std::max(n, 0)));
}

void CarPositionAnimation::SetKey(int32_t i, const Vector3& point) {
  Keys& k = *keys_;
  if (i < 0 || uint32_t(i) >= k.route.Count()) return;
  // The route is kept flat so that distances to it ignore height; GetKeyPoint puts the height
  // back.
  k.route.Points()[i] = {point.x, 0.0f, point.z};
  k.heights[size_t(i)] = point.y;
  k.route.ForgetSegment();
}

Vector3 CarPositionAnimation::GetKeyPoint(int32_t i) const {
  Keys& k = *keys_;
  if (k.route.Count() == 0) return {};
  i = ClampKey(i, k.route.Count());
  const Vector3& p = k.route.Points()[i];
  return {p.x, k.heights[size_t(i)], p.z};
}

void CarPositionAnimation::GetKey(int32_t& key, float& fraction) {
  key = 0, fraction = 0.0f;
  const int32_t n = GetKeyCount();
  if (n < 2) return;  // one key, or none to sample
  const Vector3 at = CameraContext::Frame(CameraContext::Current().primaryTarget).Translation();
  const float u = FindParameter({at.x, 0.0f, at.z});
  lastParameter = u;
  const float span = 1.0f / float(n - 1);
  // With 5 keys and u = 0.6, the key is floor(2.4) = 2 and the fraction (0.6 - 0.5) / (0.75 - 0.5)
  // = 0.4. On the last key the fraction stays 0.
  key = FloatToIndex(std::floor(u * float(n - 1)), n);
  if (key + 1 < n) fraction = (u - float(key) * span) / (float(key + 1) * span - float(key) * span);
}

// Starts with the key span that holds lastParameter, samples it at 20 points and projects p on the
// line through them. Each hit narrows the window to four steps around the segment found, and the
// third hit gives the result. A miss moves the window forward without being counted, which ends at
// the latest when the window reaches 1.
float CarPositionAnimation::FindParameter(const Vector3& p) {
  const int32_t n = GetKeyCount();
  if (n <= 1) return 0.0f;
  CatmullRomSpline& route = keys_->route;
  const float last = float(n - 1);
  const int32_t s = FloatToIndex(std::floor(lastParameter * last), n);
  int32_t i = s + 1 == n ? s : s + 1;
  float q = float(i - 1) / last, r = float(i) / last;
  float e = 0.0f;
  for (int counted = 0; counted < kIterations;) {
    q = std::max(q, 0.0f);
    r = std::min(r, 1.0f);
    const float step = (r - q) / float(kSamples - 1);
    for (int k = 0; k < kSamples; ++k) route.Evaluate(samples_[k], q + float(k) * step);

    // Project p on the polyline of the samples, from its first segment.
    int m = 0;
    float f = -1.0f;
    for (; m < kSamples - 1; ++m) {
      const Vector3 a = samples_[m], ab = samples_[m + 1] - a;
      const float length2 = ab.LengthSquared();
      // Samples this close together give no usable direction, and the division below would blow
      // up, so the segment's start is taken.
      if (length2 < 0.00001f) {
        f = float(m) / float(kSamples - 1);
        break;
      }
      const float t = (p - a).Dot(ab) / length2;
      // Takes the first segment whose end p has not passed, not the nearest of all. In segment 4
      // with t = 0.5, f is 4.5 / 19.
      if (t <= 1.0f) {
        f = (float(m) + std::max(t, 0.0f)) / float(kSamples - 1);
        break;
      }
    }
    if (f < 0.0f) {
      // p lies beyond the window. At the route's end there is nothing more
      // to search: the car is past the last key.
      if (r >= 1.0f) return 1.0f;
      // Restarts at the last sample but one, so the windows overlap by one step.
      q = q + (18.0f / 19.0f) * (r - q);
      i += 1;
      r = i >= n - 1 ? 1.0f : float(i) / last;
      continue;
    }
    e = q + f * (r - q);
    // Two steps of margin behind the segment's start also let the result move back before the old
    // window, for a car that reverses.
    const float centre = q + float(m) * step;
    q = centre - 2.0f * step;
    r = centre + 2.0f * step;
    ++counted;
  }
  return std::clamp(e, 0.0f, 1.0f);
}

// --- time ----------------------------------------------------------------------

std::unique_ptr<AnimationComponent> TimedAnimation::Clone() const {
  return std::unique_ptr<AnimationComponent>(new TimedAnimation(*this));
}

void TimedAnimation::SetKeyCount(int32_t n) { durations_->resize(size_t(std::max(n, 0))); }

void TimedAnimation::SetDuration(int32_t i, float seconds) {
  CameraKeyVector<float>& d = *durations_;
  if (i < 0 || size_t(i) >= d.size()) return;
  d[size_t(i)] = seconds;
  total = 0.0f;
  for (float v : d) total += v;
}

void TimedAnimation::Advance(float dt) {
  // The step that follows a restart is dropped, so the first key begins at exactly 0.
  if (restartPending) {
    elapsed = 0.0f;
    restartPending = false;
  } else {
    elapsed += dt;
  }
}

void TimedAnimation::GetKey(int32_t& key, float& fraction) {
  const CameraKeyVector<float>& d = *durations_;
  key = 0, fraction = 0.0f;
  if (d.empty()) return;
  float sum = 0.0f;
  // Leaves sum at the end time of the current key. For durations 2, 3, 4 and 3.5 s elapsed, key is
  // 1 and sum 5, so 1.5 s of 3 remain and the fraction is 0.5. Past the end, the last key is held
  // with fraction 1.
  for (float v : d) {
    sum += v;
    if (sum > elapsed) break;
    ++key;
  }
  if (size_t(key) >= d.size()) key = int32_t(d.size()) - 1;
  const float rest = std::max(0.0f, sum - elapsed);
  const float length = d[size_t(key)];
  // A last key of zero length can be reached here, and must not be divided by.
  fraction = length != 0.0f ? (length - rest) / length : 0.0f;
}

}  // namespace vv

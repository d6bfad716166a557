/*
 * Does the geometry of a single sector: testing points against its band, interpolating curves
 * through it, placing the racing line and estimating the corner ahead. A sector stores only its
 * start line, so its far edge and its curves are read through `next` and `previous`, which must be
 * linked first. Corner estimates also walk by `length`, so lengths and the racing line have to be
 * final before they are made.
 */
#include "ai/trackdata/AiSector.h"

#include <algorithm>
#include <cmath>

#include "core/CatmullRomSpline.h"

namespace vv {

namespace {

constexpr float kTurnRadius = 80.0f;
constexpr float kNoCorner = 1000000.0f;

Vector3 Flat(const Vector3& v) { return {v.x, 0.0f, v.z}; }

Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
  return Flat(CatmullRomPoint(p0, p1, p2, p3, u));
}

// How far across from `from` to `to` a point lies: 0 at `from`, 1 at `to`
// (0 when they meet).
float Fraction(const Vector3& from, const Vector3& to, const Vector3& p) {
  // Measured by distance, not projection, so it is meaningful only for points on the line itself.
  const float width = (to - from).Length();
  return width > 0.0f ? std::clamp((p - from).Length() / width, 0.0f, 1.0f) : 0.0f;
}

Vector3 Lane(const AiSector& s, float f) { return s.left * (1.0f - f) + s.right * f; }

// The racing-line point `ahead` units after the start of `s` (walking
// forwards over whole sectors), or `ahead` units before the end of `s`
// (walking backwards).
Vector3 AlongRacingLine(const AiSector* s, float ahead, bool forwards, int maxSteps) {
  // With sectors 10 long, 15 ahead steps over one and lands halfway along the second. If the links
  // or steps run out, the result is clamped to the end of the last sector reached.
  for (int step = 0; step < maxSteps && ahead > s->length; ++step) {
    const AiSector* following = forwards ? s->next : s->previous;
    if (!following) break;
    ahead -= s->length;
    s = following;
  }
  const float u = s->length > 0.0f ? std::clamp(ahead / s->length, 0.0f, 1.0f) : 0.0f;
  return s->InterpolateRacingLine(forwards ? u : 1.0f - u);
}

// Radius of the circle through three points, with the area from Heron's formula: sides 3, 4 and 5
// have area 6 and give 60 / 24 = 2.5. Points nearly in line have almost no area and count as no
// corner.
float CircleRadius(const Vector3& a, const Vector3& b, const Vector3& c) {
  const float ab = (b - a).Length(), bc = (c - b).Length(), ca = (a - c).Length();
  const float s = (ab + bc + ca) * 0.5f;
  const float area = std::sqrt(std::max(0.0f, s * (s - ab) * (s - bc) * (s - ca)));
  return area < 0.001f ? kNoCorner : ab * bc * ca / (4.0f * area);
}

}  // namespace

int AiSector::Contains(const Vector3& p) const {
  const Vector3& L = left;
  const Vector3& R = right;
  const Vector3& L2 = next->left;
  const Vector3& R2 = next->right;
  // The end is tested before the start and the borders, so a point both past the end and outside a
  // border reports `kAiBeyondEnd`.
  if ((R2.z - L2.z) * (p.x - R2.x) + (L2.x - R2.x) * (p.z - R2.z) < 0.0f) return kAiBeyondEnd;
  if ((R.x - L.x) * (p.z - L.z) + (L.z - R.z) * (p.x - L.x) < 0.0f) return kAiBeforeStart;
  if ((p.z - L.z) * (L.x - L2.x) + (p.x - L.x) * (L2.z - L.z) < 0.0f ||
      (p.z - R2.z) * (R2.x - R.x) + (p.x - R2.x) * (R.z - R2.z) < 0.0f)
    return kAiBesideBorders;
  return kAiInside;
}

Vector3 AiSector::InterpolateRacingLine(float u) const {
  return CatmullRom(previous->racingLine, racingLine, next->racingLine, next->next->racingLine, u);
}

Vector3 AiSector::InterpolateLane(float u, float f) const {
  return CatmullRom(Lane(*previous, f), Lane(*this, f), Lane(*next, f), Lane(*next->next, f), u);
}

void AiSector::MoveStartLine(const Vector3& newLeft, const Vector3& newRight) {
  const float line = Fraction(left, right, racingLine), inner0 = Fraction(left, right, innerLeft),
              inner1 = Fraction(left, right, innerRight);
  left = newLeft;
  right = newRight;
  const Vector3 across = right - left;
  racingLine = left + across * line;
  innerLeft = left + across * inner0;
  innerRight = left + across * inner1;
}

void AiSector::SetLineFraction(float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  racingLine = innerLeft * (1.0f - f) + innerRight * f;
}

float AiSector::GetLineFraction() const { return Fraction(innerLeft, innerRight, racingLine); }

void AiSector::EstimateCorner(int maxSteps) {
  const Vector3 middle = Flat(next->racingLine);
  Vector3 before[2], after[2];
  const float reach[2] = {15.0f, 20.0f};
  for (int k = 0; k < 2; ++k) {
    before[k] = AlongRacingLine(this, reach[k], false, maxSteps);
    after[k] = AlongRacingLine(next, reach[k], true, maxSteps);
  }
  // Radii of 60 and 100 blend to 70, a corner. If the wider circle is straight, its huge radius
  // outweighs even a tight near one.
  cornerRadius = 0.75f * CircleRadius(before[0], middle, after[0]) + 0.25f * CircleRadius(before[1], middle, after[1]);
  const float side = (after[0] - middle).Cross(before[0] - middle).y;
  turnDirection = cornerRadius < kTurnRadius ? (side > 0.0f ? 1 : -1) : 0;
}

}  // namespace vv

// A route's sectors and racing line built from its border lines.

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/trackdata/AiRoute.h"
#include "ai/trackdata/AiTrackData.h"
#include "core/Geometry.h"

namespace vv {

namespace {

// A cut every this many metres of centre line.
constexpr float kCutLength = 20.0f;
// Three halvings split a span into at most eight parts, about 2.5 m each for a 20 m cut.
constexpr int kCutDepth = 3;
// A span is halved when the middle of a line lies this far off its chord.
constexpr float kBorderDeviation = 1.0f;
constexpr float kCentreDeviation = 1.5f;
// Share of the lane band's width that a point moves per radian of bend, in one pass.
constexpr float kRelaxRate = 0.1f;

Vector3 ClosestOnLine(const Vector3& from, const Vector3& to, const Vector3& p) {
  Vector3 out;
  ClosestPointOnSegment(out, p, Segment{from, to - from});
  return out;
}

// How far the middle lies off the chord from start to end, across it in the
// ground plane.
float Deviation(const Vector3& start, const Vector3& middle, const Vector3& end) {
  // The normal has no y, so height is ignored. From (0, 0, 0) to (0, 0, 20) it is (1, 0, 0), and a
  // middle at (1.2, 5, 10) gives 1.2, enough to halve a border span.
  const Vector3 d = end - start;
  const Vector3 normal = Vector3{d.z, 0.0f, -d.x}.Normalized();
  return std::fabs((middle - start).Dot(normal));
}

Vector3 FlatDirection(const Vector3& from, const Vector3& to) { return Vector3{to.x - from.x, 0.0f, to.z - from.z}.Normalized(); }

}  // namespace

// Takes each control point of the border with more points and goes halfway to the nearest point of
// the other border. An alternative route needs the main centre line built first, and that line
// must outlive this one because `parent` is a bare pointer.
void AiRoute::BuildCentreSpline(const AiRoute& main, const AiTrackData& data) {
  const AiSpline* reference = leftSpline.get();
  const AiSpline* partner = rightSpline.get();
  if (rightSpline->Count() > leftSpline->Count()) std::swap(reference, partner);
  std::vector<Vector3> points;
  points.reserve(size_t(reference->Count()));
  for (const Vector3& p : reference->points) {
    Vector3 nearest;
    partner->NearestParameter(p, nearest, 0.0f, 1.0f);
    Vector3 centre{(p.x + nearest.x) * 0.5f, 0.0f, (p.z + nearest.z) * 0.5f};
    centre.y = data.GroundHeight(centre, false);
    points.push_back(centre);
  }
  centreSpline = std::make_unique<AiSpline>();
  centreSpline->points = std::move(points);
  const AiSpline* parent = index == 0 ? nullptr : main.centreSpline.get();
  centreSpline->standalone = parent == nullptr;
  centreSpline->parent = parent;
  if (parent && centreSpline->Count() > 0) {
    // The main centre line's points nearest to this line's ends.
    auto nearestIndex = [&](const Vector3& p) {
      int best = 0;
      float bestDistance = std::numeric_limits<float>::infinity();
      for (int i = 0; i < parent->Count(); ++i) {
        const float d = (parent->points[size_t(i)] - p).LengthSquared();
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      return best;
    };
    // Control points before the first or past the last are read from the parent at these indices,
    // so the curve runs on into the main line. `ComputeLength` reads them too and must come after.
    centreSpline->startIndex = nearestIndex(centreSpline->points.front());
    centreSpline->endIndex = nearestIndex(centreSpline->points.back());
  }
  centreSpline->ComputeLength();
}

// Needs the centre line and, for an alternative route, the main route's sectors already linked.
// Lines that are too short return false with `why` untouched; a failed junction fills it in.
bool AiRoute::BuildSectors(AiTrackData& data, std::string& why) {
  sectors.clear();
  sectors.reserve(256);
  const AiSpline& centre = *centreSpline;
  const float L = centre.length;
  // Rounded to whole cuts: 407 m gives 20 cuts of 20.35 m.
  const int n = L > 0.0f ? int(std::lround(L / kCutLength)) : 0;
  // Fewer than two cuts make no band to drive: the route stays empty.
  if (leftSpline->Count() < 2 || rightSpline->Count() < 2 || centre.Count() < 2 || n < 2) return false;
  const float step = kCutLength / L, eps = 0.001f / L;
  const bool alternative = !centre.standalone;

  // A span of no width at depth 0 adds just the sector at the start.
  AddSectorSpan(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  AiSector* twin = nullptr;
  if (alternative) {
    twin = data.FindSectorOnMainRoute(sectors[0].racingLine);
    if (!twin || twin->twin) {
      why = twin ? "it leaves the main route where another alternative route does"
                 : "its first line lies on no sector of the main route";
      sectors.clear();
      return false;
    }
    sectors[0].racingLine = twin->racingLine;
    sectors[0].left = twin->left;
    sectors[0].right = twin->right;
  }
  float c = 0.0f, l = 0.0f, r = 0.0f;
  for (int i = 1; i < n; ++i) {
    const float tc = float(i) / float(n);
    const Vector3 k = centre.PointAt(tc);
    Vector3 nearest;
    // Searching from the last cut to two cuts ahead keeps the border from jumping to a distant
    // stretch: with L = 400 and l = 0.30 it covers 0.30 to 0.40. `eps` makes the cut advance even
    // when the nearest point is still the old one.
    const float tl = std::max(leftSpline->NearestParameter(k, nearest, l, l + 2.0f * step), l + eps);
    const float tr = std::max(rightSpline->NearestParameter(k, nearest, r, r + 2.0f * step), r + eps);
    // An alternative route has to end on its borders' last points, so its last span covers two
    // cuts: 0.90 to 1 when n is 20. A closed route stops at 0.95 and closes through `next`.
    if (alternative && i == n - 1) {
      AddSectorSpan(0, c, 1.0f, l, 1.0f, r, 1.0f);
    } else {
      AddSectorSpan(kCutDepth, c, tc, l, tl, r, tr);
    }
    c = tc;
    l = tl;
    r = tr;
  }

  const int count = SectorCount();
  AiSector* rejoin = nullptr;
  if (!leftSpline->standalone) {
    const AiSector& last = sectors.back();
    for (const Vector3* p : {&last.racingLine, &last.left, &last.right}) {
      if ((rejoin = data.FindSectorOnMainRoute(*p))) break;
    }
    if (!rejoin) {
      why = "its last line lies on no sector of the main route";
      sectors.clear();
      return false;
    }
  }
  // The sectors stay where they are from here on: link them.
  for (int j = 0; j < count; ++j) {
    AiSector& s = sectors[size_t(j)];
    s.previous = j > 0 ? &sectors[size_t(j - 1)] : alternative ? twin->previous : &sectors.back();
    s.next = j + 1 < count ? &sectors[size_t(j + 1)] : rejoin ? rejoin->next : &sectors[0];
  }
  // Set only once both junctions are found, so a failed route leaves the main sector free for
  // another.
  if (twin) {
    sectors[0].twin = twin;
    twin->twin = &sectors[0];
  }
  return true;
}

// Adds the sectors after the span's start up to its end, first half before second, so they stay in
// driving order.
void AiRoute::AddSectorSpan(int depth, float c0, float c1, float l0, float l1, float r0, float r1) {
  const Vector3 left = leftSpline->PointAt(l1), right = rightSpline->PointAt(r1);
  const Vector3 k = centreSpline->PointAt(c1);
  if (depth > 0) {
    const float cm = (c0 + c1) * 0.5f, lm = (l0 + l1) * 0.5f, rm = (r0 + r1) * 0.5f;
    if (Deviation(leftSpline->PointAt(l0), leftSpline->PointAt(lm), left) >= kBorderDeviation ||
        Deviation(rightSpline->PointAt(r0), rightSpline->PointAt(rm), right) >= kBorderDeviation ||
        Deviation(centreSpline->PointAt(c0), centreSpline->PointAt(cm), k) >= kCentreDeviation) {
      AddSectorSpan(depth - 1, c0, cm, l0, lm, r0, rm);
      AddSectorSpan(depth - 1, cm, c1, lm, l1, rm, r1);
      return;
    }
  }
  // One sector at the span's end, its racing line across from the centre
  // line's point nearest to the start line.
  const Vector3 m = ClosestOnLine(left, right, k);
  // The first sector's span has no width; without this minimum the search would visit no segment
  // and return the origin.
  const float w = std::max(c1 - c0, 0.001f);
  Vector3 nearest;
  centreSpline->NearestParameter(m, nearest, c0 - w, c1 + w);
  AiSector& s = sectors.emplace_back();
  s.left = left;
  s.right = right;
  s.racingLine = ClosestOnLine(left, right, nearest);
  s.route = this;
}

void AiRoute::SetLaneLimits(float inset) {
  for (AiSector& s : sectors) {
    // On a line narrower than both insets the band closes to its middle
    // rather than reaching past the borders.
    const Vector3 across = s.right - s.left;
    const Vector3 u = across.Normalized() * std::min(inset, 0.5f * across.Length());
    s.innerLeft = s.left + u;
    s.innerRight = s.right - u;
    s.racingLine = (s.innerLeft + s.innerRight) * 0.5f;
  }
}

// Run after `SetLaneLimits`, since fractions are measured across the lane band. Points are updated
// in place, and alternating the direction lets changes spread both ways along the route.
void AiRoute::RelaxRacingLine(int passes) {
  for (AiSector& s : sectors) s.SetLineFraction(0.5f);
  const int count = SectorCount();
  for (int pass = 0; pass < passes && count > 0; ++pass) {
    const bool forwards = pass % 2 == 0;
    for (int step = 0; step < count; ++step) {
      const int k = forwards ? step : count - 1 - step;
      AiSector& s = sectors[size_t(k)];
      // A right bend has a negative angle, so 0.5 rad moves the fraction from 0.50 to 0.55,
      // towards the right border, which flattens the bend.
      s.SetLineFraction(s.GetLineFraction() - kRelaxRate * LineBendAngle(k));
      // The junction stays pinned to the main route's line, so relax the main route first.
      if (index != 0 && s.twin) s.racingLine = s.twin->racingLine;
    }
  }
}

float AiRoute::LineBendAngle(int k) const {
  const AiSector& q = sectors[size_t(k)];
  if (!q.previous || !q.next) return 0.0f;
  const Vector3 in = FlatDirection(q.previous->racingLine, q.racingLine);
  const Vector3 out = FlatDirection(q.racingLine, q.next->racingLine);
  // Rounding can push the dot product just past 1, where `acos` gives NaN.
  const float angle = std::acos(std::clamp(in.Dot(out), -1.0f, 1.0f));
  return in.z * out.x - in.x * out.z > 0.0f ? -angle : angle;
}

}  // namespace vv

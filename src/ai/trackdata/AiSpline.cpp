#include "ai/trackdata/AiSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/CatmullRomSpline.h"
#include "core/Geometry.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr int kChords = 30;
constexpr float kMatch = 0.01f;
// How far a Catmull-Rom segment strays from its chord, per unit of its end
// tangents' lengths (the Hermite weights of the tangents peak at 4/27), and
// the slack that keeps rounding from passing over a segment it should not.
constexpr float kCurveReach = 4.0f / 27.0f;
constexpr float kReachMargin = 1.001f;
constexpr float kReachSlack = 1e-3f;

Vector3 Flat(const Vector3& v) { return {v.x, 0.0f, v.z}; }

// "Splines.<name><what>".
std::string Describe(const char* name, const std::string& what) { return std::string("Splines.") + name + what; }

// Pushes t[key] of the table at `table` without metamethods, so reading
// runs no script.
void PushRaw(lua_State* L, int table, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, table);
}

bool Coordinate(lua_State* L, int point, int element, float& out) {
  lua_rawgeti(L, point, element);
  const bool ok = lua_isnumber(L, -1) != 0;
  out = ok ? float(lua_tonumber(L, -1)) : 0.0f;
  lua_pop(L, 1);
  return ok && std::isfinite(out) && std::fabs(out) <= AiSpline::kMaxCoordinate;
}

// Reads the line's points into `points`; the reason when it cannot.
bool ReadPoints(lua_State* L, int line, const char* name, std::vector<Vector3>& points, std::string& error) {
  PushRaw(L, line, "Count");
  const bool isNumber = lua_isnumber(L, -1) != 0;
  const lua_Number number = isNumber ? lua_tonumber(L, -1) : 0;
  lua_pop(L, 1);
  if (!isNumber) {
    error = Describe(name, ".Count is not a number");
    return false;
  }
  const int count = ScriptNumberToInt(number);
  if (count < 0 || count > AiSpline::kMaxControlPoints) {
    error = Describe(name, ".Count " + std::to_string(count) + " is not 0 to " + std::to_string(AiSpline::kMaxControlPoints));
    return false;
  }
  if (count == 0) return true;
  PushRaw(L, line, "ControlPoints");
  const int list = lua_gettop(L);
  if (!lua_istable(L, list)) {
    error = Describe(name, ".ControlPoints is not a table");
    lua_pop(L, 1);
    return false;
  }
  points.reserve(size_t(count));
  for (int k = 1; k <= count; ++k) {
    lua_rawgeti(L, list, k);
    Vector3 p;
    const bool ok = lua_istable(L, -1) && Coordinate(L, lua_gettop(L), 1, p.x) && Coordinate(L, lua_gettop(L), 3, p.z);
    lua_pop(L, 1);
    if (!ok) {
      error = Describe(name, ".ControlPoints[" + std::to_string(k) + "] is not a point of finite x and z within 100 km");
      lua_pop(L, 1);
      return false;
    }
    points.push_back(p);
  }
  lua_pop(L, 1);
  return true;
}

}  // namespace

std::unique_ptr<AiSpline> AiSpline::ReadFromScript(const char* name, const ScriptValue& splines,
                                                   const AiSpline* parent, std::string& error) {
  lua_State* L = splines.State();
  const int top = lua_gettop(L);
  PushRaw(L, splines.Index(), name);
  const int line = lua_gettop(L);
  std::vector<Vector3> points;
  bool ok = true;
  if (lua_istable(L, line)) {
    ok = ReadPoints(L, line, name, points, error);
  } else if (!lua_isnil(L, line)) {
    error = Describe(name, " is not a table");
    ok = false;
  }
  lua_settop(L, top);
  if (!ok) return nullptr;
  auto spline = FromPoints(points, parent);
  // A line too short to drive leaves its route empty later; only a line
  // that could be built must meet its parent.
  if (parent && spline->Count() >= 2 &&
      (parent->FindParentPoint(points.front()) < 0 || parent->FindParentPoint(points.back()) < 0)) {
    error = Describe(name, parent->FindParentPoint(points.front()) < 0 ? " starts on no point of its main-route line"
                                                                     : " ends on no point of its main-route line");
    return nullptr;
  }
  return spline;
}

std::unique_ptr<AiSpline> AiSpline::FromPoints(std::span<const Vector3> points, const AiSpline* parent) {
  auto spline = std::make_unique<AiSpline>();
  spline->points.assign(points.begin(), points.end());
  spline->standalone = parent == nullptr;
  spline->parent = parent;
  spline->ComputeLength();
  if (parent && !points.empty()) {
    spline->startIndex = std::max(0, parent->FindParentPoint(points.front()));
    spline->endIndex = std::max(0, parent->FindParentPoint(points.back()));
    spline->ComputeLength();
  }
  return spline;
}

int AiSpline::FindParentPoint(const Vector3& p) const {
  for (int i = 0; i < Count(); ++i) {
    const Vector3& q = points[size_t(i)];
    if (std::fabs(q.x - p.x) <= kMatch && std::fabs(q.z - p.z) <= kMatch) return i;
  }
  return -1;
}

Vector3 AiSpline::ControlPoint(int i) const {
  const AiSpline* s = this;
  long long k = i;
  // A parent is a standalone line, so this ends within two steps.
  for (;;) {
    const long long count = s->Count();
    if (count == 0) return {};
    if (s->standalone || !s->parent) {
      k = k < 0 ? k + count + 1 : k;
      return s->points[size_t(((k % count) + count) % count)];
    }
    if (k < 0) {
      k += s->startIndex;
    } else if (k < count) {
      return s->points[size_t(k)];
    } else {
      k = k - count + s->endIndex;
    }
    s = s->parent;
  }
}

Vector3 AiSpline::CurveAt(int i, float u) const {
  return CatmullRomPoint(ControlPoint(i - 1), ControlPoint(i), ControlPoint(i + 1), ControlPoint(i + 2), u);
}

void AiSpline::ComputeLength() {
  const int count = Count();
  segmentLength_.assign(size_t(count) + 2, 0.0f);
  segmentStart_.assign(size_t(count) + 2, 0.0f);
  float sum = 0.0f;
  length = 0.0f;
  for (int i = 0; i <= count + 1 && count > 0; ++i) {
    segmentStart_[size_t(i)] = sum;
    segmentLength_[size_t(i)] = (ControlPoint(i + 1) - ControlPoint(i)).Length();
    sum += segmentLength_[size_t(i)];
    if (i == count - 1) length = sum;
  }
}

Vector3 AiSpline::PointAt(float t) const {
  const int count = Count();
  if (count == 0) return {};
  const float target = t * length;
  // The first segment whose end reaches the target (the walk adds segments
  // until the sum does), at most one past the last.
  int i = 0;
  float sum = 0.0f;
  while (sum < target && i <= count) {
    sum = segmentStart_[size_t(i)] + segmentLength_[size_t(i)];
    ++i;
  }
  if (standalone || t != 0.0f) --i;
  const float span = i >= 0 ? segmentLength_[size_t(i)] : (ControlPoint(0) - ControlPoint(-1)).Length();
  float u = 0.0f;
  if (target != 0.0f && span > 0.0f) u = std::clamp(1.0f - (sum - target) / span, 0.0f, 1.0f);
  return CurveAt(i, u);
}

float AiSpline::NearestParameter(const Vector3& p, Vector3& nearest, float t0, float t1) const {
  nearest = {};
  const int count = Count();
  if (count == 0 || !(length > 0.0f)) return 0.0f;
  const float from = t0 * length, to = t1 * length;
  const Vector3 q = Flat(p);
  // The segments to search, and how near each may come: a segment's curve
  // strays from its chord by at most 4/27 of its two tangents (each half of
  // the span round its end), so segments that cannot come nearer than the
  // nearest chord's farthest reach are passed over. The search keeps the
  // first of equally near points, as a search of every segment would.
  struct Candidate {
    int i;
    Vector3 p0, p1, p2, p3;
    float lowest;
  };
  std::vector<Candidate> candidates;
  float threshold = std::numeric_limits<float>::infinity();
  for (int i = 0; i <= count; ++i) {
    const float s = segmentStart_[size_t(i)], len = segmentLength_[size_t(i)];
    if (s >= to) break;
    if (s + len <= from) continue;
    Candidate c{i, ControlPoint(i - 1), ControlPoint(i), ControlPoint(i + 1), ControlPoint(i + 2), 0.0f};
    Vector3 onChord;
    ClosestPointOnSegment(onChord, q, Segment{Flat(c.p1), Flat(c.p2) - Flat(c.p1)});
    const float reach = kCurveReach * 0.5f * (Flat(c.p2 - c.p0).Length() + Flat(c.p3 - c.p1).Length());
    const float chordDistance = (onChord - q).Length();
    c.lowest = chordDistance - reach;
    threshold = std::min(threshold, chordDistance + reach);
    candidates.push_back(c);
  }
  float best = std::numeric_limits<float>::infinity();
  float t = 0.0f;
  for (const Candidate& c : candidates) {
    if (c.lowest > threshold * kReachMargin + kReachSlack) continue;
    const float s = segmentStart_[size_t(c.i)], len = segmentLength_[size_t(c.i)];
    Vector3 a = Flat(c.p1);
    for (int j = 0; j < kChords; ++j) {
      const Vector3 b = Flat(CatmullRomPoint(c.p0, c.p1, c.p2, c.p3, float(j + 1) / kChords));
      const Vector3 chord = b - a;
      const float chord2 = chord.LengthSquared();
      const float along = chord2 > 0.0f ? std::clamp((q - a).Dot(chord) / chord2, 0.0f, 1.0f) : 0.0f;
      const Vector3 point = a + chord * along;
      const float d2 = (point - q).LengthSquared();
      if (d2 < best) {
        best = d2;
        nearest = point;
        t = (s + (float(j) + along) / kChords * len) / length;
      }
      a = b;
    }
  }
  return t;
}

}  // namespace vv

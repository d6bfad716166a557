#include "core/Geometry.h"

#include <cmath>

namespace vv {

bool PointInTriangle(const Vector3& a, const Vector3& p, const Vector3& b, const Vector3& c) {
  Vector3 e1 = b - a, e2 = c - a, d = p - a;
  float e11 = e1.Dot(e1), e12 = e1.Dot(e2), e22 = e2.Dot(e2);
  float d1 = d.Dot(e1), d2 = d.Dot(e2);
  float u = d2 * e11 - d1 * e12;
  float v = d1 * e22 - d2 * e12;
  return u >= 0.0f && v >= 0.0f && u + v <= e11 * e22 - e12 * e12;
}

namespace {

// The minimiser of a one-dimensional quadratic clamped to [0, 1], given as
// numerator over denominator with the numerator already known positive.
float ClampRatio(float numer, float denom) { return numer >= denom ? 1.0f : numer / denom; }

// s in [0, 1] minimising along one edge, from the edge's linear term.
float ClampEdge(float linear, float quadratic) {
  if (linear >= 0.0f) return 0.0f;
  return ClampRatio(-linear, quadratic);
}

// Beyond the far edge with s < 0: the minimum lies on the far edge
// (s + t = 1) or on the edge s = 0.
void NearCorner(float a, float b, float c, float d, float e, float& s, float& t) {
  float tmp0 = b + d, tmp1 = c + e;
  if (tmp1 > tmp0) {
    s = ClampRatio(tmp1 - tmp0, a - 2.0f * b + c);
    t = 1.0f - s;
  } else {
    s = 0.0f;
    t = tmp1 <= 0.0f ? 1.0f : (e >= 0.0f ? 0.0f : -e / c);
  }
}

// A triangle without area (a sliver of a collision mesh): the region test
// would divide by its zero determinant, so take the nearest of its edges.
float DegenerateTriangleDistanceSquared(const Vector3& point, const Vector3& edge1, const Vector3& edge0,
                                        Vector3& closest, const Vector3& vertex) {
  const Segment edges[3] = {{vertex, edge0}, {vertex, edge1}, {vertex + edge0, edge1 - edge0}};
  float best = -1.0f;
  for (const Segment& edge : edges) {
    Vector3 candidate;
    ClosestPointOnSegment(candidate, point, edge);
    float d2 = (candidate - point).LengthSquared();
    if (best < 0.0f || d2 < best) {
      best = d2;
      closest = candidate;
    }
  }
  return best;
}

}  // namespace

float PointTriangleDistanceSquared(const Vector3& point, const Vector3& edge1, const Vector3& edge0,
                                   Vector3& closest, const Vector3& vertex) {
  // Minimise |vertex + s edge0 + t edge1 - point|² over s, t >= 0, s + t <= 1
  // by the region of the unconstrained minimum (Eberly's classification).
  Vector3 diff = vertex - point;
  float a = edge0.Dot(edge0), b = edge0.Dot(edge1), c = edge1.Dot(edge1);
  float d = edge0.Dot(diff), e = edge1.Dot(diff);
  float det = a * c - b * b;
  if (det <= 0.0f) return DegenerateTriangleDistanceSquared(point, edge1, edge0, closest, vertex);
  float s = b * e - c * d;
  float t = b * d - a * e;

  if (s + t <= det) {
    if (s < 0.0f) {
      if (t < 0.0f && d < 0.0f) {  // region 4, nearest along edge 0
        t = 0.0f;
        s = ClampRatio(-d, a);
      } else {  // regions 3 and 4: along edge 1
        s = 0.0f;
        t = ClampEdge(e, c);
      }
    } else if (t < 0.0f) {  // region 5
      t = 0.0f;
      s = ClampEdge(d, a);
    } else {  // region 0: inside
      float inv = 1.0f / det;
      s *= inv;
      t *= inv;
    }
  } else if (s < 0.0f) {  // region 2
    NearCorner(a, b, c, d, e, s, t);
  } else if (t < 0.0f) {  // region 6: region 2 with the edges swapped
    NearCorner(c, b, a, e, d, t, s);
  } else {  // region 1
    float numer = c + e - b - d;
    s = numer <= 0.0f ? 0.0f : ClampRatio(numer, a - 2.0f * b + c);
    t = 1.0f - s;
  }

  closest = vertex + edge0 * s + edge1 * t;
  return (closest - point).LengthSquared();
}

void ClosestPointOnSegment(Vector3& out, const Vector3& p, const Segment& segment) {
  float e = (p - segment.start).Dot(segment.direction);
  if (e <= 0.0f) {
    out = segment.start;
    return;
  }
  float length2 = segment.direction.LengthSquared();
  if (e >= length2) {
    out = segment.start + segment.direction;
    return;
  }
  out = segment.start + segment.direction * (e / length2);
}

namespace {

// The smaller root of q x² + 2 h x + c = 0, or false when the discriminant
// is not positive.
bool SmallerRoot(float q, float h, float c, float& root) {
  float disc = h * h - q * c;
  if (!(disc > 0.0f)) return false;
  float r = std::sqrt(disc);
  float x0 = (-h - r) / q, x1 = (-h + r) / q;
  root = x0 < x1 ? x0 : x1;
  return true;
}

}  // namespace

bool RayCylinderIntersect(const Segment& segment, const Ray& ray, Vector3& point, float& tmax, float radius) {
  const Vector3& S = segment.start;
  const Vector3& A = segment.direction;
  const Vector3& O = ray.origin;
  const Vector3& D = ray.direction;
  Vector3 w = O - S;
  float m = D.Dot(A), dd = D.Dot(D), aa = A.Dot(A);
  float aw = A.Dot(w), dw = D.Dot(w), ww = w.Dot(w), r2 = radius * radius;
  float v = m * m - dd * aa;

  if (std::fabs(v) >= 0.0001f) {
    // Distance from the axis line equals the radius.
    float k = m * aw - aa * dw;
    float root;
    if (!SmallerRoot(v, k, aw * aw - aa * (ww - r2), root)) return false;
    if (root < 0.0f || root >= tmax) return false;
    float e = A.Dot(O + D * root - S);
    if (e >= 0.0f && e <= aa) {
      tmax = root;
      point = S + A * (e / aa);
      return true;
    }
  }

  // The sphere around the start.
  float root;
  if (!SmallerRoot(dd, dw, ww - r2, root)) return false;
  if (root < 0.0f || root >= tmax) return false;
  tmax = root;
  point = S;
  return true;
}

bool IntersectSegments2D(const Vector3& aStart, const Vector3& bStart, const Vector3& bEnd,
                         const Vector3& aDirection, float& t, float& u) {
  float bx = bEnd.x - bStart.x, by = bEnd.y - bStart.y;
  float cross = aDirection.x * by - aDirection.y * bx;
  if (cross == 0.0f) return false;
  float dx = bStart.x - aStart.x, dy = bStart.y - aStart.y;
  t = (dx * by - dy * bx) / cross;
  u = (dx * aDirection.y - dy * aDirection.x) / cross;
  return t > 0.0f && u > 0.0f && u < 1.0f;
}

}  // namespace vv

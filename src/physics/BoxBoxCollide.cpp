/*
 * Finds where two oriented boxes touch. BoxBoxContacts picks the boxes of two bodies and hands
 * them to BoxBoxCollide, which seeks the axis of least overlap among 15 and returns at once when
 * one separates the boxes. An edge axis yields one point between two edges; a face axis sends the
 * other box's near face through IntersectRectQuad, and CullContactPoints thins the result when it
 * exceeds the budget. BoxBoxOverlap checks the same kinds of axis but only answers yes or no. No
 * state is kept between calls.
 */
#include "physics/BoxBoxCollide.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "physics/BodyShape.h"
#include "physics/RigidBody.h"

namespace vv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Closest points of the lines pa + alpha ua and pb + beta ub; nearly
// parallel lines give 0 and 0.
void LineClosestApproach(const Vector3& pa, const Vector3& ua, const Vector3& pb, const Vector3& ub, float& alpha,
                         float& beta) {
  Vector3 p = pb - pa;
  float uaub = ua.Dot(ub);
  float q1 = ua.Dot(p);
  float q2 = -ub.Dot(p);
  // Both directions must be unit length: d is then the squared sine of the angle between the
  // lines, and the cutoff below is about 0.01 radians.
  float d = 1.0f - uaub * uaub;
  if (d <= 0.0001f) {
    alpha = 0.0f;
    beta = 0.0f;
    return;
  }
  d = 1.0f / d;
  alpha = (q1 + uaub * q2) * d;
  beta = (uaub * q1 + q2) * d;
}

// The other two indices of 0..2.
constexpr int kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};

}  // namespace

int IntersectRectQuad(const float halfSize[2], const float quad[8], float out[16]) {
  // Clip against x <= h, x >= -h, y <= h, y >= -h in turn, ping-ponging
  // between `out` and a buffer; never more than 8 points.
  float buffer[16];
  const float* q = quad;
  float* r = out;
  int nq = 4, nr = 0;
  for (int dir = 0; dir <= 1; ++dir) {
    for (float sign : {1.0f, -1.0f}) {
      const float h = halfSize[dir];
      const float* pq = q;
      float* pr = r;
      nr = 0;
      for (int i = nq; i > 0; --i) {
        // The sign folds two sides into one test: with -1, -x <= h means x >= -h.
        bool inside = sign * pq[dir] <= h;
        if (inside) {
          pr[0] = pq[0];
          pr[1] = pq[1];
          pr += 2;
          if (++nr == kMaxBoxBoxPoints) goto done;
        }
        const float* nextq = i > 1 ? pq + 2 : q;
        // An edge whose ends fall on different sides adds its crossing point; its ends differ in
        // this coordinate, so the divisor is not zero. From (0, 0) to (4, 2) against x <= 2 it
        // adds (2, 1).
        if (inside != (sign * nextq[dir] <= h)) {
          pr[1 - dir] = pq[1 - dir] + (nextq[1 - dir] - pq[1 - dir]) / (nextq[dir] - pq[dir]) * (sign * h - pq[dir]);
          pr[dir] = sign * h;
          pr += 2;
          if (++nr == kMaxBoxBoxPoints) goto done;
        }
        pq += 2;
      }
      q = r;
      r = q == out ? buffer : out;
      nq = nr;
    }
  }
  // The last pass wrote into q; r is the spare.
  if (q != out) std::memcpy(out, q, size_t(nr) * 2 * sizeof(float));
  return nr;
done:
  // An early exit leaves in the middle of a pass, so the points are in r, the array being written,
  // and not in q.
  if (r != out) std::memcpy(out, r, size_t(nr) * 2 * sizeof(float));
  return nr;
}

void CullContactPoints(int n, const float p[], int m, int first, int outIndices[]) {
  if (n > kMaxBoxBoxPoints) n = kMaxBoxBoxPoints;
  if (m > n) m = n;
  if (m <= 0) return;
  if (first < 0 || first >= n) first = 0;
  float cx, cy;
  if (n == 1) {
    cx = p[0];
    cy = p[1];
  } else if (n == 2) {
    cx = 0.5f * (p[0] + p[2]);
    cy = 0.5f * (p[1] + p[3]);
  } else {
    float a = 0.0f;
    cx = 0.0f;
    cy = 0.0f;
    for (int i = 0; i < n - 1; ++i) {
      // q is twice a signed triangle area, and the centroid is the weighted sum over three times
      // their total. The points must therefore come in order around the outline, as the clipper
      // leaves them.
      float q = p[i * 2] * p[i * 2 + 3] - p[i * 2 + 2] * p[i * 2 + 1];
      a += q;
      cx += q * (p[i * 2] + p[i * 2 + 2]);
      cy += q * (p[i * 2 + 1] + p[i * 2 + 3]);
    }
    float q = p[n * 2 - 2] * p[1] - p[0] * p[n * 2 - 1];
    a = std::fabs(a + q) > FLT_EPSILON ? 1.0f / (3.0f * (a + q)) : 1e18f;
    cx = a * (cx + q * (p[n * 2 - 2] + p[0]));
    cy = a * (cy + q * (p[n * 2 - 1] + p[1]));
  }

  float angle[kMaxBoxBoxPoints];
  bool available[kMaxBoxBoxPoints];
  for (int i = 0; i < n; ++i) {
    angle[i] = std::atan2(p[i * 2 + 1] - cy, p[i * 2] - cx);
    available[i] = true;
  }
  available[first] = false;
  outIndices[0] = first;
  for (int j = 1; j < m; ++j) {
    // With m = 4 and a first angle of 3, j = 1 aims at 4.57, which wraps to -1.71.
    float target = float(j) * (2.0f * kPi / float(m)) + angle[first];
    if (target > kPi) target -= 2.0f * kPi;
    float best = 1e9f;
    // Start from any free point, so that NaN angles cannot repeat an index.
    int chosen = -1;
    for (int i = 0; i < n; ++i) {
      if (!available[i]) continue;
      if (chosen < 0) chosen = i;
      float diff = std::fabs(angle[i] - target);
      // Measures the short way round: 3.1 and -3.1 are 0.08 apart, not 6.2.
      if (diff > kPi) diff = 2.0f * kPi - diff;
      if (diff < best) {
        best = diff;
        chosen = i;
      }
    }
    available[chosen] = false;
    outIndices[j] = chosen;
  }
}

int BoxBoxCollide(const BoxShape& box1, const Matrix4& matrix1, const BoxShape& box2, const Matrix4& matrix2,
                  ContactRecord* out, int budget) {
  if (budget > kMaxBoxBoxPoints) budget = kMaxBoxBoxPoints;
  if (budget <= 0) return 0;

  const Vector3 c1 = matrix1.TransformPoint(box1.centre);
  const Vector3 c2 = matrix2.TransformPoint(box2.centre);
  const Vector3 axes1[3] = {matrix1.Row(0), matrix1.Row(1), matrix1.Row(2)};
  const Vector3 axes2[3] = {matrix2.Row(0), matrix2.Row(1), matrix2.Row(2)};
  const Vector3& A = box1.halfExtents;
  const Vector3& B = box2.halfExtents;

  // p in box 1's frame; R[i][j] = axis1_i . axis2_j; Q = |R|.
  const Vector3 p = c2 - c1;
  float pp[3], R[3][3], Q[3][3];
  for (int i = 0; i < 3; ++i) {
    pp[i] = axes1[i].Dot(p);
    for (int j = 0; j < 3; ++j) {
      R[i][j] = axes1[i].Dot(axes2[j]);
      Q[i][j] = std::fabs(R[i][j]);
    }
  }

  float best = -INFINITY;
  int code = 0;
  Vector3 normal;
  bool invert = false;

  // Face axes: box 1's, then box 2's. Ties keep the earlier axis.
  for (int k = 0; k < 6; ++k) {
    const int i = k % 3;
    float expr, radius;
    if (k < 3) {
      expr = pp[i];
      radius = A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2];
    } else {
      expr = axes2[i].Dot(p);
      radius = A[0] * Q[0][i] + A[1] * Q[1][i] + A[2] * Q[2][i] + B[i];
    }
    // The gap along the axis: positive means apart, otherwise the largest s marks the least
    // penetration. Two aligned boxes of half extent 1 with centres 1.5 apart give 1.5 - 2 = -0.5,
    // a depth of 0.5.
    float s = std::fabs(expr) - radius;
    if (s > 0.0f) return 0;
    if (s > best) {
      best = s;
      normal = k < 3 ? axes1[i] : axes2[i];
      invert = expr < 0.0f;
      code = 1 + k;
    }
  }

  // Edge axes: box 1's axis i crossed with box 2's axis j, in box 1's frame.
  bool edgeWon = false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float n[3];
      float expr;
      if (i == 0) {
        n[0] = 0.0f, n[1] = -R[2][j], n[2] = R[1][j];
        expr = pp[2] * R[1][j] - pp[1] * R[2][j];
      } else if (i == 1) {
        n[0] = R[2][j], n[1] = 0.0f, n[2] = -R[0][j];
        expr = pp[0] * R[2][j] - pp[2] * R[0][j];
      } else {
        n[0] = -R[1][j], n[1] = R[0][j], n[2] = 0.0f;
        expr = pp[1] * R[0][j] - pp[0] * R[1][j];
      }
      const int k1 = kOther[i][0], k2 = kOther[i][1];
      const int l1 = kOther[j][0], l2 = kOther[j][1];
      float radius = A[k1] * Q[k2][j] + A[k2] * Q[k1][j] + B[l1] * Q[i][l2] + B[l2] * Q[i][l1];
      float s = std::fabs(expr) - radius;
      if (s > 0.0f) return 0;
      // The axis is not unit length, which leaves the sign of s alone but scales its size, so s is
      // divided before it competes. Parallel edges have no cross product to use and are skipped.
      float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (!(l > 1e-19f)) continue;
      s /= l;
      // An edge axis must beat the faces clearly before it is preferred.
      float threshold = edgeWon ? best : 0.99f * best;
      // Since best is negative, 0.99 of it is slightly higher: with the faces at -0.5, the first
      // edge axis needs more than -0.495. Later edges only have to beat the best edge.
      if (s > threshold) {
        best = s;
        normal = (axes1[0] * n[0] + axes1[1] * n[1] + axes1[2] * n[2]) * (1.0f / l);
        invert = expr < 0.0f;
        code = 7 + i * 3 + j;
        edgeWon = true;
      }
    }
  }
  // When NaN spoils every test, all the comparisons above fail and no contact is reported.
  if (code == 0) return 0;
  if (invert) normal = -normal;  // now from box 1 towards box 2

  if (code > 6) {
    Vector3 pa = c1;
    // Starts from box 1's corner furthest along the normal and, below, box 2's corner furthest
    // against it. The touching edges run through these corners; which end of an edge is taken
    // hardly matters, because the closest-point step slides along it.
    for (int k = 0; k < 3; ++k) pa += axes1[k] * ((normal.Dot(axes1[k]) > 0.0f ? 1.0f : -1.0f) * A[k]);
    Vector3 pb = c2;
    for (int k = 0; k < 3; ++k) pb += axes2[k] * ((normal.Dot(axes2[k]) >= 0.0f ? -1.0f : 1.0f) * B[k]);
    const Vector3& ua = axes1[(code - 7) / 3];
    const Vector3& ub = axes2[(code - 7) % 3];
    float alpha, beta;
    LineClosestApproach(pa, ua, pb, ub, alpha, beta);
    pa += ua * alpha;
    pb += ub * beta;
    out[0].position = (pa + pb) * 0.5f;
    out[0].normal = -normal;
    out[0].depth = -best;
    return 1;
  }

  // Face case: the box of the winning axis is the reference box.
  const bool firstIsReference = code <= 3;
  const Vector3* Ra = firstIsReference ? axes1 : axes2;
  const Vector3* Rb = firstIsReference ? axes2 : axes1;
  const Vector3& pa = firstIsReference ? c1 : c2;
  const Vector3& pb = firstIsReference ? c2 : c1;
  const Vector3& Sa = firstIsReference ? A : B;
  const Vector3& Sb = firstIsReference ? B : A;
  // Points out of the reference box towards the other one, whichever box is the reference.
  const Vector3 normal2 = firstIsReference ? normal : -normal;

  // The incident face: the other box's face most anti-parallel to normal2.
  float nr[3], anr[3];
  for (int k = 0; k < 3; ++k) {
    nr[k] = Rb[k].Dot(normal2);
    anr[k] = std::fabs(nr[k]);
  }
  int lanr, a1, a2;
  if (anr[1] > anr[0]) {
    if (anr[1] > anr[2]) {
      a1 = 0, lanr = 1, a2 = 2;
    } else {
      a1 = 0, a2 = 1, lanr = 2;
    }
  } else {
    if (anr[0] > anr[2]) {
      lanr = 0, a1 = 1, a2 = 2;
    } else {
      a1 = 0, a2 = 1, lanr = 2;
    }
  }
  Vector3 center = pb - pa;
  // A negative nr means this axis points back at the reference box, so the near face is on its
  // plus side. The result is that face's middle, relative to the reference box's centre.
  if (nr[lanr] < 0.0f) center += Rb[lanr] * Sb[lanr];
  else center -= Rb[lanr] * Sb[lanr];

  // The winning axis within its own box: code 5 gives 1, so axes 0 and 2 span the reference face.
  const int codeN = firstIsReference ? code - 1 : code - 4;
  const int code1 = kOther[codeN][0], code2 = kOther[codeN][1];

  // The incident face's corners in the reference face's coordinates.
  float c1r = center.Dot(Ra[code1]);
  float c2r = center.Dot(Ra[code2]);
  float m11 = Ra[code1].Dot(Rb[a1]);
  float m12 = Ra[code1].Dot(Rb[a2]);
  float m21 = Ra[code2].Dot(Rb[a1]);
  float m22 = Ra[code2].Dot(Rb[a2]);
  {
    float k1 = m11 * Sb[a1], k2 = m21 * Sb[a1], k3 = m12 * Sb[a2], k4 = m22 * Sb[a2];
    // The corners go around the face in order, because the clipper joins each point to the next.
    float quad[8] = {c1r - k1 - k3, c2r - k2 - k4, c1r - k1 + k3, c2r - k2 + k4,
                     c1r + k1 + k3, c2r + k2 + k4, c1r + k1 - k3, c2r + k2 - k4};
    float rect[2] = {Sa[code1], Sa[code2]};
    float ret[16];
    int n = IntersectRectQuad(rect, quad, ret);
    if (n < 1) return 0;

    // Lift the points back onto the incident face and keep those below
    // the reference face.
    float det1 = 1.0f / (m11 * m22 - m12 * m21);
    m11 *= det1, m12 *= det1, m21 *= det1, m22 *= det1;
    Vector3 points[kMaxBoxBoxPoints];
    float depths[kMaxBoxBoxPoints];
    int cnum = 0;
    for (int j = 0; j < n; ++j) {
      float u = ret[j * 2] - c1r, v = ret[j * 2 + 1] - c2r;
      float k1 = m22 * u - m12 * v;
      float k2 = -m21 * u + m11 * v;
      Vector3 point = center + Rb[a1] * k1 + Rb[a2] * k2;
      // With a half extent of 1, a point 0.8 along normal2 is 0.2 deep; one at 1.1 gives -0.1 and
      // is dropped.
      float depth = Sa[codeN] - normal2.Dot(point);
      if (depth >= 0.0f) {
        points[cnum] = point;
        depths[cnum] = depth;
        // Packed in step with points and depths, so that an index chosen by the cull fits all
        // three arrays.
        ret[cnum * 2] = ret[j * 2];
        ret[cnum * 2 + 1] = ret[j * 2 + 1];
        ++cnum;
      }
    }
    if (cnum < 1) return 0;

    int chosen[kMaxBoxBoxPoints];
    int count = cnum;
    if (cnum > budget) {
      int deepest = 0;
      for (int i = 1; i < cnum; ++i)
        if (depths[i] > depths[deepest]) deepest = i;
      // Passing the deepest point as the first makes sure that it is kept.
      CullContactPoints(cnum, ret, budget, deepest, chosen);
      count = budget;
    } else {
      for (int i = 0; i < cnum; ++i) chosen[i] = i;
    }
    for (int i = 0; i < count; ++i) {
      // The points were relative to the reference box's centre; adding pa puts them in the world.
      out[i].position = points[chosen[i]] + pa;
      out[i].normal = -normal;
      out[i].depth = depths[chosen[i]];
    }
    return count;
  }
}

int BoxBoxContacts(const RigidBody& body1, const RigidBody& body2, ContactRecord* out, int budget) {
  if (budget > kMaxBoxBoxPoints) budget = kMaxBoxBoxPoints;
  const BodyShape& shape1 = *body1.shape;
  const BodyShape& shape2 = *body2.shape;
  const bool compound1 = (body1.flags & kBodyCompound) && shape1.extraBoxes;
  const bool compound2 = (body2.flags & kBodyCompound) && shape2.extraBoxes;
  if (compound1 == compound2)
    return BoxBoxCollide(shape1.box, body1.transform, shape2.box, body2.transform, out, budget);

  // A budget of 8 then yields at most 8 records in all, but 6 stays 6 per box and can yield 12, so
  // `out` needs room beyond the budget.
  if (budget == 8) budget = 4;
  int count = 0;
  for (int k = 0; k < 2; ++k) {
    if (compound1)
      count += BoxBoxCollide(shape1.extraBoxes[k], body1.transform, shape2.box, body2.transform, out + count, budget);
    else
      count += BoxBoxCollide(shape1.box, body1.transform, shape2.extraBoxes[k], body2.transform, out + count, budget);
  }
  return count;
}

bool BoxBoxOverlap(const RigidBody& body1, const BoxShape& box1, const BoxShape& box2, const RigidBody& body2) {
  // Everything in body 1's frame: box 2's axes are the rows of `relative`.
  Matrix4 relative;
  Matrix4::MultiplyInverseRigid(relative, body2.transform, body1.transform);
  const Vector3 t = relative.TransformPoint(box2.centre) - box1.centre;
  const Vector3& a = box1.halfExtents;
  const Vector3& b = box2.halfExtents;
  float R[3][3], Q[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Row j of `relative` is box 2's axis j in body 1's frame, so its component i is the dot
      // product of the two axes.
      R[i][j] = relative.m[j][i];
      // For nearly parallel edges both sides of the edge test shrink towards zero, where rounding
      // could show a gap that is not there; the small term widens the radius against that.
      Q[i][j] = std::fabs(R[i][j]) + 1e-6f;
    }

  for (int i = 0; i < 3; ++i)
    if (std::fabs(t[i]) > a[i] + b[0] * Q[i][0] + b[1] * Q[i][1] + b[2] * Q[i][2]) return false;
  for (int j = 0; j < 3; ++j) {
    float d = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
    if (std::fabs(d) > a[0] * Q[0][j] + a[1] * Q[1][j] + a[2] * Q[2][j] + b[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      float d = t[i2] * R[i1][j] - t[i1] * R[i2][j];
      float radius = a[i1] * Q[i2][j] + a[i2] * Q[i1][j] + b[j1] * Q[i][j2] + b[j2] * Q[i][j1];
      // Nothing is normalised here: both sides scale with the length of the cross product, and
      // only the comparison counts.
      if (std::fabs(d) > radius) return false;
    }
  }
  return true;
}

}  // namespace vv

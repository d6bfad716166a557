/*
 * Checks the 4x4 matrix operations, and the quaternion and smaller matrix types that work with
 * them, against values worked by hand or against products of simpler operations. Points and
 * vectors are rows multiplied from the left, and row 3 holds the translation. Two fixed matrices,
 * one rigid and one with scale and shear, serve as operands in several tests. Each call builds a
 * fresh copy, so the result of an in-place operation can be compared with an untouched original.
 */
#include "core/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Matrix3.h"
#include "core/Matrix43.h"

namespace vv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The tolerance is absolute, not relative to the element's size. A failure prints the two indices
// side by side, so "element 31" is m[3][1].
void ExpectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << j;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// A rigid transform: a rotation about a skew axis and a translation.
Matrix4 Rigid() {
  Quaternion q;
  // The axis is not of unit length, so tests that take the result as rigid also rely on that
  // length being taken out on the way to the matrix.
  Quaternion::FromAxisAngle({1, 2, 3}, q, 0.7f);
  Matrix4 m;
  Matrix4::FromQuaternion(m, q);
  m.SetTranslation({4, -5, 6});
  return m;
}

// An affine transform with scale and shear.
Matrix4 Affine() {
  Matrix4 m;
  // The upper three rows have determinant 2 * 2.75 - 0.5 * 0.1875 = 5.40625, well away from 0, so
  // the inverse exists. The last row is the translation.
  const float rows[4][3] = {{2, 0.5f, 0}, {0.25f, 3, -1}, {0, 0.5f, 0.75f}, {1, 2, 3}};
  for (int i = 0; i < 4; ++i) m.SetRow(i, {rows[i][0], rows[i][1], rows[i][2]});
  return m;
}

TEST(Matrix4, RowVectorsApplyTheLeftMatrixFirst) {
  Matrix4 rotate, move;
  Matrix4::RotationZ(rotate, kPi / 2);
  move.SetTranslation({10, 0, 0});
  // (1, 0, 0) x RotationZ(90°) = row 0 = (0, 1, 0).
  ExpectNear(rotate.TransformPoint({1, 0, 0}), {0, 1, 0});
  // Rotated first, then moved: (1, 0, 0) -> (0, 1, 0) -> (10, 1, 0).
  ExpectNear((rotate * move).TransformPoint({1, 0, 0}), {10, 1, 0});
  // Moved first, then rotated: (1, 0, 0) -> (11, 0, 0) -> (0, 11, 0).
  ExpectNear((move * rotate).TransformPoint({1, 0, 0}), {0, 11, 0});
  ExpectNear(move.TransformVector({1, 0, 0}), {1, 0, 0});

  // Results may alias an operand.
  Matrix4 a = Affine(), expected = Affine() * Rigid();
  // The destination is the left operand here and the right one in MultiplyAffine below; writing
  // elements before the operands are fully read would spoil either product.
  Matrix4::SetProduct(a, a, Rigid());
  ExpectNear(a, expected);
  Matrix4 b = Affine();
  b.MultiplyInPlace(Rigid());
  ExpectNear(b, expected);
  Matrix4 c = Rigid();
  Matrix4::MultiplyAffine(c, Affine(), c);
  ExpectNear(c, expected);
  EXPECT_EQ(&Matrix4::Multiply(c, Affine(), Rigid()), &c);
}

TEST(Matrix4, AxisRotationsAndEuler) {
  const float angle = 0.4f;
  Matrix4 x, y, z;
  Matrix4::RotationX(x, angle);
  Matrix4::RotationY(y, angle);
  Matrix4::RotationZ(z, angle);
  // Each turns one axis into the next (x -> y -> z -> x) for a quarter turn.
  Matrix4 qx, qy, qz;
  Matrix4::RotationX(qx, kPi / 2);
  Matrix4::RotationY(qy, kPi / 2);
  Matrix4::RotationZ(qz, kPi / 2);
  ExpectNear(qx.TransformVector({0, 1, 0}), {0, 0, 1});
  ExpectNear(qy.TransformVector({0, 0, 1}), {1, 0, 0});
  ExpectNear(qz.TransformVector({1, 0, 0}), {0, 1, 0});

  Matrix4 euler;
  euler.SetTranslation({9, 9, 9});
  // The translation set just before must be cleared by this call, whereas FromQuaternion keeps the
  // one it finds.
  Matrix4::FromEuler(euler, 0.3f, -1.1f, 2.0f);
  Matrix4 rx, ry, rz;
  Matrix4::RotationX(rx, 0.3f);
  Matrix4::RotationY(ry, -1.1f);
  Matrix4::RotationZ(rz, 2.0f);
  ExpectNear(euler, rx * ry * rz);
  EXPECT_EQ(euler.Translation(), Vector3());

  // The axis-angle matrix turns the other way round from the axis rotations.
  Matrix4 axisAngle;
  Matrix4::FromAxisAngle(axisAngle, {1, 0, 0}, angle);
  Matrix4::RotationX(x, -angle);
  ExpectNear(axisAngle, x);
  Matrix4::FromAxisAngle(axisAngle, {0, 0, 1}, angle);
  Matrix4::RotationZ(z, -angle);
  ExpectNear(axisAngle, z);
}

TEST(Matrix4, QuaternionRoundTripsThroughEveryBranch) {
  // Angles near a half turn about each axis drive the conversion through its
  // largest-diagonal branches; small ones through the trace branch.
  const struct {
    // The trace of a rotation is 1 + 2 cos(angle): about 2.91 for 0.3 and -0.98 for 3.0, so the
    // large angles cannot go by the trace.
    Vector3 axis;
    float angle;
  } cases[] = {
      {{0, 0, 1}, 0.3f},  {{1, 2, 3}, 1.2f}, {{1, 0, 0}, 3.0f},  {{0, 1, 0}, 3.0f},
      {{0, 0, 1}, 3.0f},  {{1, 1, 0}, kPi},  {{-1, 2, 0.5f}, 2.8f}, {{0, 1, 0}, -2.5f},
  };
  for (const auto& c : cases) {
    Quaternion q, back;
    Quaternion::FromAxisAngle(c.axis, q, c.angle);
    Matrix4 m;
    m.SetTranslation({1, 2, 3});
    Matrix4::FromQuaternion(m, q);
    EXPECT_EQ(m.Translation(), Vector3(1, 2, 3));  // kept
    Matrix4::ToQuaternion(m, back);
    // q and -q are the same rotation, so either may come back. For -2.5 about y, (0, -0.949, 0,
    // 0.315) and (0, 0.949, 0, -0.315) are both right.
    float sign = back.Dot(q) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
    EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
    EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
    EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
  }
  // The quaternion and the axis rotations agree in direction.
  Quaternion q;
  // An axis of length 2 must not change the angle: the result is still a turn by 0.5.
  Quaternion::FromAxisAngle({0, 0, 2}, q, 0.5f);
  Matrix4 fromQ, rz;
  Matrix4::FromQuaternion(fromQ, q);
  Matrix4::RotationZ(rz, 0.5f);
  ExpectNear(fromQ, rz);
}

TEST(Matrix4, Inverses) {
  Matrix4 inverse = Affine();
  Matrix4::InvertAffine(inverse);
  ExpectNear(Affine() * inverse, Matrix4::Identity());
  ExpectNear(inverse * Affine(), Matrix4::Identity());
  Matrix4 copy;
  Matrix4::GetInverseAffine(Affine(), copy);
  EXPECT_EQ(copy, inverse);

  Matrix4 rigidInverse = Rigid();
  Matrix4::InvertAffine(rigidInverse);
  Matrix4 result;
  // Gives a times the inverse of b; the general affine inverse serves as the reference.
  Matrix4::MultiplyInverseRigid(result, Affine(), Rigid());
  ExpectNear(result, Affine() * rigidInverse);
  Matrix4::MultiplyInverseRigid(result, Rigid(), Rigid());
  ExpectNear(result, Matrix4::Identity());
}

TEST(Matrix4, RotationProducts) {
  Matrix4 r = Rigid(), result;
  result.SetTranslation({7, 8, 9});
  // A rotation times its own transpose is the identity, and r's translation (4, -5, 6) must not
  // leak into the result.
  Matrix4::MultiplyRotationTransposed(result, r, r);
  Matrix4 expected;
  expected.SetTranslation({7, 8, 9});  // row 3 untouched
  ExpectNear(result, expected);
  Matrix4::TransposeMultiplyRotation(result, r, r);
  ExpectNear(result, expected);

  Matrix4 a = Affine(), b = Rigid();
  Matrix4::MultiplyRotation(a, a, b);
  Matrix4 full = Affine() * Rigid();
  // Rows 0 to 2 agree with the full product because their fourth element is 0, which keeps b's
  // translation out of them.
  for (int i = 0; i < 3; ++i) ExpectNear(a.Row(i), full.Row(i));
  EXPECT_EQ(a.Translation(), Affine().Translation());
}

TEST(Matrix4, Orthonormalize) {
  Matrix4 m;
  m.SetRow(0, {2, 0, 0});
  m.SetRow(1, {1, 3, 0});
  m.SetRow(2, {5, 5, 5});
  Matrix4::Orthonormalize(m);
  // Row 0 keeps its direction and the others give way: (1, 3, 0) loses its x part and becomes (0,
  // 3, 0), then (0, 1, 0).
  ExpectNear(m.Row(0), {1, 0, 0});
  ExpectNear(m.Row(1), {0, 1, 0});
  ExpectNear(m.Row(2), {0, 0, 1});
}

TEST(Matrix4, FramesAndRowSets) {
  Matrix43 frame;
  frame.rows[0] = {1, 2, 3};
  frame.rows[3] = {-1, 0, 2};
  Matrix43 expected = frame;
  Matrix43::Transform(frame, Rigid());
  // The first three rows are directions, so the translation is left out; row 3 is a position and
  // takes it.
  for (int i = 0; i < 3; ++i) ExpectNear(frame.rows[i], Rigid().TransformVector(expected.rows[i]));
  ExpectNear(frame.rows[3], Rigid().TransformPoint(expected.rows[3]));

  Matrix3 rows;
  rows.rows[1] = {0, 2, -1};
  Matrix3::MultiplyRotation(rows, Affine());
  // Row 0 was never set, so this also relies on a new Matrix3 starting with (1, 0, 0) there.
  ExpectNear(rows.rows[0], Affine().Row(0));
  ExpectNear(rows.rows[1], Affine().TransformVector({0, 2, -1}));
}

TEST(Quaternion, SlerpEndsInEachCase) {
  Quaternion a, b;
  Quaternion::FromAxisAngle({0, 1, 0}, a, 0.2f);
  Quaternion::FromAxisAngle({0, 1, 0}, b, 1.4f);
  // So close to a that the sine of the angle between them is nearly 0. The offset of 1e-5 is still
  // ten times the tolerance, so stopping at a would fail.
  Quaternion near = {a.x, a.y + 0.00001f, a.z, a.w};
  Quaternion opposite = a * -1.0f;
  // The dot product with opposite is -xy + xy - zw + zw = 0. Between a and -a no single shortest
  // arc exists, and at 1 the result is this quaternion, not the target passed in.
  const Quaternion perpendicular = {-opposite.y, opposite.x, -opposite.w, opposite.z};

  const struct {
    Quaternion to;
    Quaternion atOne;
  } cases[] = {{b, b}, {near, near}, {opposite, perpendicular}};
  for (const auto& c : cases) {
    Quaternion out;
    Quaternion::Slerp(out, a, c.to, 0.0f);
    EXPECT_NEAR(out.x, a.x, 1e-6f);
    EXPECT_NEAR(out.y, a.y, 1e-6f);
    EXPECT_NEAR(out.z, a.z, 1e-6f);
    EXPECT_NEAR(out.w, a.w, 1e-6f);
    Quaternion::Slerp(out, a, c.to, 1.0f);
    EXPECT_NEAR(out.x, c.atOne.x, 1e-6f);
    EXPECT_NEAR(out.y, c.atOne.y, 1e-6f);
    EXPECT_NEAR(out.z, c.atOne.z, 1e-6f);
    EXPECT_NEAR(out.w, c.atOne.w, 1e-6f);
  }
  // Halfway is the rotation by the mean angle.
  Quaternion out, mid;
  // The mean of 0.2 and 1.4 is 0.8, so y is sin(0.4) = 0.389 and w is cos(0.4) = 0.921.
  Quaternion::Slerp(out, a, b, 0.5f);
  Quaternion::FromAxisAngle({0, 1, 0}, mid, 0.8f);
  EXPECT_NEAR(out.y, mid.y, 1e-6f);
  EXPECT_NEAR(out.w, mid.w, 1e-6f);
  // The opposite case passes a rotation perpendicular to both ends.
  Quaternion::Slerp(out, a, opposite, 0.5f);
  // A plain average of a and -a would have length 0; the result must keep unit length.
  EXPECT_NEAR(out.Dot(out), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace vv

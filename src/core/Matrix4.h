#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

// A 4x4 single-precision matrix in rows, used with row vectors: a point p
// maps to p x M. Rows 0 to 2 are the rotated x, y and z axes (fourth element
// 0), row 3 the translation (fourth element 1). A x B applies A first.
struct Matrix4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static constexpr Matrix4 Identity() { return {}; }

  Vector3 Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
  void SetRow(int i, const Vector3& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
  Vector3 Translation() const { return Row(3); }
  void SetTranslation(const Vector3& v) { SetRow(3, v); }

  // p x M with the translation (p's fourth element 1). Both are inline:
  // the cars' step calls them millions of times a race.
  Vector3 TransformPoint(const Vector3& p) const { return TransformVector(p) + Translation(); }
  // p x the rotation part (p's fourth element 0).
  Vector3 TransformVector(const Vector3& p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
  }

  bool operator==(const Matrix4& o) const;
  Matrix4 operator*(const Matrix4& right) const;

  // result = left x right; the result may be one of the operands.
  static void SetProduct(Matrix4& result, const Matrix4& left, const Matrix4& right);
  static Matrix4& Multiply(Matrix4& result, const Matrix4& left, const Matrix4& right);
  // this = this x other.
  void MultiplyInPlace(const Matrix4& other);
  // For matrices whose last column is (0, 0, 0, 1): rows 0-2 of left times
  // the rotation part of right; row 3 also gets right's translation. The
  // result may be one of the operands.
  static void MultiplyAffine(Matrix4& result, const Matrix4& left, const Matrix4& right);
  // left x inverse(right) for a rigid right (rotation and translation only).
  static void MultiplyInverseRigid(Matrix4& result, const Matrix4& left, const Matrix4& right);
  // General inverse of the rotation part (cofactors over the determinant);
  // the translation becomes -(t x the inverted rotation part); the last
  // column is copied from the source.
  static void GetInverseAffine(const Matrix4& source, Matrix4& result);
  static void InvertAffine(Matrix4& matrix);

  // Rotation parts only: rows 0-2 of the result (fourth element 0); its
  // row 3 is left as it was. The result may be one of the operands.
  static void MultiplyRotation(Matrix4& result, const Matrix4& left, const Matrix4& right);
  static void MultiplyRotationTransposed(Matrix4& result, const Matrix4& left, const Matrix4& right);
  static void TransposeMultiplyRotation(Matrix4& result, const Matrix4& left, const Matrix4& right);

  // Normalise row 0; make row 1 perpendicular to it and normalise it;
  // row 2 = row 0 x row 1.
  static void Orthonormalize(Matrix4& matrix);

  static void RotationX(Matrix4& matrix, float angle);
  static void RotationY(Matrix4& matrix, float angle);
  static void RotationZ(Matrix4& matrix, float angle);
  // RotationX(a) x RotationY(b) x RotationZ(c), zero translation.
  static void FromEuler(Matrix4& matrix, float a, float b, float c);
  // Note the sense: for a positive angle this turns row vectors the other
  // way round from RotationX/Y/Z and FromQuaternion (it equals
  // RotationX(-angle) about the x axis). Callers are written for that.
  static void FromAxisAngle(Matrix4& matrix, const Vector3& unitAxis, float angle);
  // Sets the rotation part and the last column; the translation row is kept.
  static void FromQuaternion(Matrix4& matrix, const Quaternion& q);
  static void ToQuaternion(const Matrix4& matrix, Quaternion& q);
};

}  // namespace vv

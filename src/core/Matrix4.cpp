/*
 * Builds, multiplies, inverts and converts matrices for row vectors. The single-axis and
 * axis-angle builders go through SetRotationRows, while StoreRotation alone serves where the
 * translation row must survive. The products finish in a local before they write the result, which
 * is what lets a result share storage with an operand. The affine products assume a last column of
 * (0, 0, 0, 1) and do not check it.
 */
#include "core/Matrix4.h"

#include <cmath>

namespace vv {

namespace {

// rows 0-2 of a 3x3 product; transposeLeft/transposeRight read the operand
// by columns instead of rows.
// The transposes are chosen at compile time, so the loops unroll.
template <bool transposeLeft, bool transposeRight>
void RotationProduct(float out[3][3], const Matrix4& left, const Matrix4& right) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) {
        float l = transposeLeft ? left.m[k][i] : left.m[i][k];
        float r = transposeRight ? right.m[j][k] : right.m[k][j];
        sum += l * r;
      }
      out[i][j] = sum;
    }
}

void StoreRotation(Matrix4& result, const float rotation[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) result.m[i][j] = rotation[i][j];
    result.m[i][3] = 0.0f;
  }
}

// Starting from identity clears any old translation and sets the last element of row 3, neither of
// which StoreRotation touches.
void SetRotationRows(Matrix4& matrix, const float rows[3][3]) {
  matrix = Matrix4::Identity();
  StoreRotation(matrix, rows);
}

}  // namespace

// Exact comparison without tolerance: 0 and -0 are equal, and a matrix holding a NaN differs even
// from itself.
bool Matrix4::operator==(const Matrix4& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

Matrix4 Matrix4::operator*(const Matrix4& right) const {
  Matrix4 result;
  SetProduct(result, *this, right);
  return result;
}

void Matrix4::SetProduct(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  Matrix4 product;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      product.m[i][j] = left.m[i][0] * right.m[0][j] + left.m[i][1] * right.m[1][j] +
                        left.m[i][2] * right.m[2][j] + left.m[i][3] * right.m[3][j];
  result = product;
}

Matrix4& Matrix4::Multiply(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  SetProduct(result, left, right);
  return result;
}

void Matrix4::MultiplyInPlace(const Matrix4& other) { SetProduct(*this, *this, other); }

void Matrix4::MultiplyAffine(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  Matrix4 product;
  for (int i = 0; i < 4; ++i) {
    Vector3 row = right.TransformVector(left.Row(i));
    // Row 3 has an implied fourth element of 1, so it alone picks up the translation of right.
    if (i == 3) row += right.Translation();
    product.SetRow(i, row);
    product.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  result = product;
}

// A rotation's inverse is its transpose, and the inverse translation is -t times that transpose,
// so its component i is -t dotted with row i of right. With scale or shear the transpose is no
// inverse; GetInverseAffine handles those.
void Matrix4::MultiplyInverseRigid(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  Matrix4 inverse;
  Vector3 t = right.Translation();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) inverse.m[i][j] = right.m[j][i];
    inverse.m[3][i] = -t.Dot(right.Row(i));
  }
  MultiplyAffine(result, left, inverse);
}

void Matrix4::GetInverseAffine(const Matrix4& source, Matrix4& result) {
  const auto& a = source.m;
  // Cofactors of the first row; they give the determinant and become the first column of the
  // inverse. The determinant must not be zero, since it is divided by.
  float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  float inv = 1.0f / det;
  float r[3][3] = {
      {c00 * inv, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv},
      {c01 * inv, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv},
      {c02 * inv, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv},
  };
  Vector3 t = source.Translation();
  Matrix4 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = r[i][j];
  out.SetTranslation(-out.TransformVector(t));
  for (int i = 0; i < 4; ++i) out.m[i][3] = a[i][3];
  result = out;
}

void Matrix4::InvertAffine(Matrix4& matrix) {
  Matrix4 copy = matrix;
  GetInverseAffine(copy, matrix);
}

void Matrix4::MultiplyRotation(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  float r[3][3];
  RotationProduct<false, false>(r, left, right);
  StoreRotation(result, r);
}

void Matrix4::MultiplyRotationTransposed(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  float r[3][3];
  RotationProduct<false, true>(r, left, right);
  StoreRotation(result, r);
}

void Matrix4::TransposeMultiplyRotation(Matrix4& result, const Matrix4& left, const Matrix4& right) {
  float r[3][3];
  RotationProduct<true, false>(r, left, right);
  StoreRotation(result, r);
}

// Row 0 keeps its direction and row 1 gives up its part along it: from (1, 0, 0) and (1, 1, 0),
// row 1 becomes (0, 1, 0). The old row 2 is not read, so a mirrored matrix comes out unmirrored.
// Row 3 and the last column stay.
void Matrix4::Orthonormalize(Matrix4& matrix) {
  Vector3 x = matrix.Row(0).Normalized();
  Vector3 y = matrix.Row(1);
  y = (y - x * y.Dot(x)).Normalized();
  matrix.SetRow(0, x);
  matrix.SetRow(1, y);
  matrix.SetRow(2, x.Cross(y));
}

// With row vectors, a positive quarter turn takes y to z here, z to x in RotationY and x to y in
// RotationZ.
void Matrix4::RotationX(Matrix4& matrix, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float rows[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
  SetRotationRows(matrix, rows);
}

void Matrix4::RotationY(Matrix4& matrix, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float rows[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
  SetRotationRows(matrix, rows);
}

void Matrix4::RotationZ(Matrix4& matrix, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float rows[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  SetRotationRows(matrix, rows);
}

void Matrix4::FromEuler(Matrix4& matrix, float a, float b, float c) {
  Matrix4 x, y, z;
  RotationX(x, a);
  RotationY(y, b);
  RotationZ(z, c);
  MultiplyRotation(x, x, y);
  MultiplyRotation(x, x, z);
  matrix = Identity();
  for (int i = 0; i < 3; ++i) matrix.SetRow(i, x.Row(i));
}

// The axis must have length 1, or the rows form no rotation. About the x axis row 1 is (0, c, -s),
// where RotationX has (0, c, s).
void Matrix4::FromAxisAngle(Matrix4& matrix, const Vector3& unitAxis, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  float a = unitAxis.x, b = unitAxis.y, d = unitAxis.z;
  const float rows[3][3] = {
      {c + t * a * a, t * a * b - s * d, t * a * d + s * b},
      {t * a * b + s * d, c + t * b * b, t * b * d - s * a},
      {t * a * d - s * b, t * b * d + s * a, c + t * d * d},
  };
  SetRotationRows(matrix, rows);
}

// Expects a unit quaternion, as the diagonal uses 1 in place of the sum of squares.
void Matrix4::FromQuaternion(Matrix4& matrix, const Quaternion& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  const float rows[3][3] = {
      {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
      {2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x},
      {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y},
  };
  StoreRotation(matrix, rows);
  matrix.m[3][3] = 1.0f;
}

void Matrix4::ToQuaternion(const Matrix4& matrix, Quaternion& q) {
  const auto& m = matrix.m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f);
    float r = 0.5f / s;
    q = {(m[1][2] - m[2][1]) * r, (m[2][0] - m[0][2]) * r, (m[0][1] - m[1][0]) * r, s * 0.5f};
    return;
  }
  // Here w may be near zero, so the largest diagonal element picks the component to take the root
  // for, which keeps the divisor large. A half turn about x has the diagonal (1, -1, -1): i is 0,
  // s is 2, and the result is (1, 0, 0, 0).
  int i = m[1][1] > m[0][0] ? 1 : 0;
  if (m[2][2] > m[i][i]) i = 2;
  int j = (i + 1) % 3, k = (j + 1) % 3;
  float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
  // For a true rotation s is at least 1 here; this guards the division below against other input.
  if (s < 0.0001f) {
    q = Quaternion{};
    return;
  }
  float r = 0.5f / s;
  float v[3];
  v[i] = s * 0.5f;
  v[j] = (m[j][i] + m[i][j]) * r;
  v[k] = (m[k][i] + m[i][k]) * r;
  q = {v[0], v[1], v[2], (m[j][k] - m[k][j]) * r};
}

}  // namespace vv

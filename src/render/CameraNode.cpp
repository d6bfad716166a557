/*
 * Keeps a camera's recent view matrices and builds projection matrices. Both history functions
 * invert `local`, so it must be up to date before either is called. Bounds from MakeFrustumFromFov
 * can go straight into MakeProjectionMatrix.
 */
#include "render/CameraNode.h"

#include <cmath>

namespace vv {

CameraNode::CameraNode() {
  type = kNodeCamera;
  ResetViewHistory();
}

void CameraNode::ResetViewHistory() {
  Matrix4 view;
  Matrix4::GetInverseAffine(local, view);
  for (Matrix4& m : viewHistory) m = view;
}

void CameraNode::PushViewHistory() {
  // Runs from the oldest slot down, so each entry is copied before it is overwritten.
  for (int i = kHistory - 1; i > 0; --i) viewHistory[i] = viewHistory[i - 1];
  Matrix4::GetInverseAffine(local, viewHistory[0]);
}

void MakeFrustumFromFov(FrustumBounds& out, float fov, float ratio, float nearZ, float farZ) {
  // With nearZ 1 and fov 1.5708, right is tan(0.7854) = 1; a ratio of 0.75 then makes top 0.75.
  out.right = nearZ * std::tan(fov * 0.5f);
  out.left = -out.right;
  out.top = out.right * ratio;
  out.bottom = -out.top;
  out.nearZ = nearZ;
  out.farZ = farZ;
  out.orthographic = 0;
}

void MakeProjectionMatrix(const FrustumBounds& b, Matrix4& out) {
  Matrix4 m;
  const float l = b.left, r = b.right, bo = b.bottom, t = b.top, n = b.nearZ, f = b.farZ;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 0;
  if (b.orthographic) {
    m.m[0][0] = 2 / (r - l);
    m.m[1][1] = 2 / (t - bo);
    m.m[2][2] = 1 / (f - n);
    m.m[3][0] = (l + r) / (l - r);
    m.m[3][1] = (t + bo) / (bo - t);
    m.m[3][2] = n / (n - f);
    m.m[3][3] = 1;
  } else {
    m.m[0][0] = 2 * n / (r - l);
    m.m[1][1] = 2 * n / (t - bo);
    m.m[2][0] = (l + r) / (l - r);
    m.m[2][1] = (bo + t) / (bo - t);
    m.m[2][2] = f / (f - n);
    // Copies view z into w, so the later divide by w gives perspective.
    m.m[2][3] = 1;
    m.m[3][2] = n * f / (n - f);
  }
  out = m;
}

}  // namespace vv

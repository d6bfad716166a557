/*
 * Runs ODE's dense LDLT routines on float data. The wrappers widen only the lower triangle and n
 * vector entries, then narrow back just the operands a routine changes, so the upper triangle of
 * the caller's matrices is neither read nor written. n must not exceed 8, the size of the stack
 * buffers.
 */
#include "physics/LdltKernels.h"

#include <ode/matrix.h>
#include <ode/odemath.h>

namespace vv {

namespace {

constexpr int kCells = kLdltStride * kLdltStride;

// Copies the lower triangle (diagonal included) of an n x n block.
void LowerToDouble(const float* in, double* out, int n) {
  // Both sides use a stride of 8 whatever n is, so cell (2, 1) is element 17 in each, and the
  // library calls must be given the same stride.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) out[i * kLdltStride + j] = in[i * kLdltStride + j];
}

void LowerToFloat(const double* in, float* out, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) out[i * kLdltStride + j] = float(in[i * kLdltStride + j]);
}

void ToDouble(const float* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[i];
}

void ToFloat(const double* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = float(in[i]);
}

}  // namespace

void FactorLdlt(float* a, float* d, int n) {
  if (n <= 0) return;  // the library rejects empty systems
  double ad[kCells] = {}, dd[kLdltStride] = {};
  LowerToDouble(a, ad, n);
  dFactorLDLT(ad, dd, n, kLdltStride);
  LowerToFloat(ad, a, n);
  ToFloat(dd, d, n);
}

// b is both input and result: PrepareTransfer passes in row i's coupling to C and gets Dell back
// in the same array.
void SolveL1(const float* l, float* b, int n) {
  if (n <= 0) return;  // the library rejects empty systems
  double ld[kCells] = {}, bd[kLdltStride] = {};
  LowerToDouble(l, ld, n);
  ToDouble(b, bd, n);
  dSolveL1(ld, bd, n, kLdltStride);
  ToFloat(bd, b, n);
}

void SolveL1T(const float* l, float* b, int n) {
  if (n <= 0) return;  // the library rejects empty systems
  double ld[kCells] = {}, bd[kLdltStride] = {};
  LowerToDouble(l, ld, n);
  ToDouble(b, bd, n);
  dSolveL1T(ld, bd, n, kLdltStride);
  ToFloat(bd, b, n);
}

void SolveLdlt(const float* l, const float* d, float* b, int n) {
  if (n <= 0) return;  // the library rejects empty systems
  double ld[kCells] = {}, dd[kLdltStride] = {}, bd[kLdltStride] = {};
  LowerToDouble(l, ld, n);
  ToDouble(d, dd, n);
  ToDouble(b, bd, n);
  dSolveLDLT(ld, dd, bd, n, kLdltStride);
  ToFloat(bd, b, n);
}

// l and d may point inside a larger factor, as when LdltRemove passes its trailing block. The
// unchanged stride picks the right cells, and nothing above or to the left of the block is
// touched.
void LdltAddTL(float* l, float* d, const float* a, int n) {
  if (n <= 0) return;  // the library rejects empty systems
  double ld[kCells] = {}, dd[kLdltStride] = {}, ad[kLdltStride] = {};
  LowerToDouble(l, ld, n);
  ToDouble(d, dd, n);
  ToDouble(a, ad, n);
  dLDLTAddTL(ld, dd, ad, n, kLdltStride);
  LowerToFloat(ld, l, n);
  ToFloat(dd, d, n);
}

void OdePlaneSpace(const float n[3], float p[3], float q[3]) {
  // dVector3 has a fourth padding element, so only three components are copied back.
  dVector3 nd = {n[0], n[1], n[2], 0.0}, pd, qd;
  dPlaneSpace(nd, pd, qd);
  ToFloat(pd, p, 3);
  ToFloat(qd, q, 3);
}

}  // namespace vv

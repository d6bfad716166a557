#pragma once

#include <cstdint>

namespace vv {

// The largest system one joint produces is 6 rows; every matrix and vector
// of a solve has room for 8 with a row stride of 8.
inline constexpr int kLcpMaxRows = 8;

// Working storage of one LCP solve, kept by the caller so that a solve
// allocates nothing.
struct LcpScratch {
  float l[kLcpMaxRows * kLcpMaxRows] = {};
  float d[kLcpMaxRows] = {};
  float dell[kLcpMaxRows] = {};
  float ell[kLcpMaxRows] = {};
  float deltaX[kLcpMaxRows] = {};
  float deltaW[kLcpMaxRows] = {};
  float u[kLcpMaxRows] = {};
  int32_t p[kLcpMaxRows] = {};
  int32_t c[kLcpMaxRows] = {};
  uint8_t state[kLcpMaxRows] = {};
};

// Dantzig's pivoting method for the bounded LCP: find x and w with
// A x = b + w and, for each row, lo <= x <= hi, x = lo => w >= 0,
// x = hi => w <= 0, lo < x < hi => w = 0. Rows 0..nub-1 are unbounded;
// rows with a friction index (findex >= 0) come after every row without one,
// and their bounds are scaled by |x[findex]| once the rows they name are
// solved.
//
// Everything is kept in a permuted problem: the clamped set C at positions
// 0..nC-1 (factored as L D Lᵀ), the free set N at nC..nC+nN-1.
struct LcpProblem {
  int n = 0;
  int nub = 0;
  int nC = 0;
  int nN = 0;
  float* A = nullptr;
  float* x = nullptr;
  float* b = nullptr;
  float* w = nullptr;
  float* lo = nullptr;
  float* hi = nullptr;
  int32_t* findex = nullptr;
  float* L = nullptr;
  float* d = nullptr;  // reciprocals of D
  float* Dell = nullptr;
  float* ell = nullptr;
  float* deltaW = nullptr;
  int32_t* p = nullptr;  // position -> caller's row
  int32_t* C = nullptr;
  uint8_t* state = nullptr;  // 0 at the low bound, 1 at the high bound

  // Solves with A, b, lo, hi and findex of n rows (stride 8) and writes x
  // in the caller's row order. A, b, lo, hi and findex are permuted and
  // overwritten. Returns false when the pivoting fails (a step that does not
  // advance, or too many pushes for one row); x and w are then all zero.
  bool Solve(int n, int nub, float* A, float* x, float* b, float* w, float* lo, float* hi, int32_t* findex,
             LcpScratch& scratch);

  // Dell and ell for moving position i into C.
  void PrepareTransfer(int i);
  void TransferToC(int i);
  void TransferFromNToC(int i);
  void TransferFromCToN(int i);
  // delta_x over C and delta_w over N and i for a push of i in direction dir.
  void ComputeDeltas(int i, int dir, float* deltaX);
  void SwapProblem(int i, int j);
  void LdltRemove(int r);
};

// The solver as one call; the problem record holds the pointers afterwards.
inline bool SolveLcp(LcpProblem& problem, int n, int nub, float* A, float* x, float* b, float* w, float* lo,
                     float* hi, int32_t* findex, LcpScratch& scratch) {
  return problem.Solve(n, nub, A, x, b, w, lo, hi, findex, scratch);
}

}  // namespace vv

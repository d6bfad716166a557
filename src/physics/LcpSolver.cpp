/*
 * Solves a small bounded system by taking rows one at a time and pushing each row's x until its w
 * reaches zero or a bound stops it, while the rows already handled stay valid. Swaps keep the
 * factored set C first, then the set N of rows held at a bound, then the rows still to come.
 * TransferToC appends the Dell and ell left by PrepareTransfer, so these must belong to the same
 * row and the current C. At the end x goes back to the caller's order through p.
 */
#include "physics/LcpSolver.h"

#include <cmath>
#include <limits>
#include <utility>

#include "physics/LdltKernels.h"

namespace vv {

namespace {

constexpr int S = kLdltStride;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float& At(float* m, int i, int j) { return m[i * S + j]; }

}  // namespace

// Swapping both rows and columns keeps A symmetric. C and L are left alone: the callers mend C
// themselves, and L follows the order of C, not of positions.
void LcpProblem::SwapProblem(int i, int j) {
  if (i == j) return;
  for (int k = 0; k < n; ++k) std::swap(At(A, i, k), At(A, j, k));
  for (int k = 0; k < n; ++k) std::swap(At(A, k, i), At(A, k, j));
  std::swap(x[i], x[j]);
  std::swap(b[i], b[j]);
  std::swap(w[i], w[j]);
  std::swap(lo[i], lo[j]);
  std::swap(hi[i], hi[j]);
  std::swap(p[i], p[j]);
  std::swap(state[i], state[j]);
  if (findex) std::swap(findex[i], findex[j]);
}

void LcpProblem::PrepareTransfer(int i) {
  for (int j = 0; j < nC; ++j) Dell[j] = At(A, i, C[j]);
  // After this solve and the scaling below, ell is row i's new row of L, and ell · Dell is what C
  // takes off its diagonal.
  SolveL1(L, Dell, nC);
  for (int j = 0; j < nC; ++j) ell[j] = Dell[j] * d[j];
}

void LcpProblem::TransferToC(int i) {
  if (nC > 0) {
    float dot = 0.0f;
    for (int j = 0; j < nC; ++j) {
      At(L, nC, j) = ell[j];
      dot += ell[j] * Dell[j];
    }
    // The new pivot is what remains of the diagonal. With A(i, i) = 4, one row in C, d = 0.5 and
    // Dell = 2, ell is 1, dot is 2 and the new d is 1 / (4 - 2) = 0.5.
    d[nC] = 1.0f / (At(A, i, i) - dot);
  } else {
    d[0] = 1.0f / At(A, i, i);
  }
  // The row displaced from position nC goes to position i, which keeps N contiguous whether i came
  // from N or is the row being pushed.
  SwapProblem(i, nC);
  C[nC] = nC;
  ++nC;
}

void LcpProblem::TransferFromNToC(int i) {
  PrepareTransfer(i);
  TransferToC(i);
  --nN;
}

void LcpProblem::TransferFromCToN(int i) {
  int j = 0;
  while (C[j] != i) ++j;
  // LdltRemove reads A through C, so it must run before either is changed.
  LdltRemove(j);
  int last = 0;
  while (C[last] != nC - 1) ++last;
  // The swap below moves the row at position nC - 1 to position i, so the entry that named it must
  // name i. With C = {2, 0, 1} and i = 0, C becomes {0, 0, 1} here and {0, 1} after the shift.
  C[last] = C[j];
  for (int k = j; k + 1 < nC; ++k) C[k] = C[k + 1];
  SwapProblem(i, nC - 1);
  --nC;
  ++nN;
}

// Takes entry r out without refactoring. An update turns row and column r of the trailing block
// into 1 and zeros, so the rows after r no longer depend on it and it can be cut out. The last
// entry needs no update, as nothing follows it.
void LcpProblem::LdltRemove(int r) {
  const int n2 = nC;
  if (r != n2 - 1) {
    float a[kLcpMaxRows];
    if (r == 0) {
      for (int k = 0; k < n2; ++k) a[k] = -At(A, C[k], C[0]);
      a[0] += 1.0f;
      LdltAddTL(L, d, a, n2);
    } else {
      float t[kLcpMaxRows];
      // d holds reciprocals, so dividing gives L times D. dot is then the share of A that the
      // first r entries account for, and the update has to cancel only the rest.
      for (int k = 0; k < r; ++k) t[k] = At(L, r, k) / d[k];
      for (int k = 0; k < n2 - r; ++k) {
        float dot = 0.0f;
        for (int q = 0; q < r; ++q) dot += At(L, r + k, q) * t[q];
        a[k] = dot - At(A, C[r + k], C[r]);
      }
      a[0] += 1.0f;
      LdltAddTL(L + r * S + r, d + r, a, n2 - r);
    }
  }
  // Cut row and column r out of L and entry r out of d.
  for (int i = r + 1; i < n2; ++i)
    for (int j = 0; j < r; ++j) At(L, i - 1, j) = At(L, i, j);
  for (int i = r + 1; i < n2; ++i)
    for (int j = r + 1; j <= i; ++j) At(L, i - 1, j - 1) = At(L, i, j);
  for (int k = r; k + 1 < n2; ++k) d[k] = d[k + 1];
}

// Finds how x over C must move to keep its w at zero while x[i] moves by dir. With one row in C, A
// = 2 on both diagonals and 1 between them, dir = 1 gives deltaX = -0.5 and deltaW[i] = 2 - 0.5 =
// 1.5.
void LcpProblem::ComputeDeltas(int i, int dir, float* deltaX) {
  if (nC > 0) {
    PrepareTransfer(i);
    float t[kLcpMaxRows];
    // Solved in a copy, because TransferToC still needs ell if this push ends with i joining C.
    for (int j = 0; j < nC; ++j) t[j] = ell[j];
    SolveL1T(L, t, nC);
    for (int j = 0; j < nC; ++j) deltaX[C[j]] = dir > 0 ? -t[j] : t[j];
  }
  const float dirf = float(dir);
  for (int k = nC; k < nC + nN; ++k) {
    float sum = 0.0f;
    for (int j = 0; j < nC; ++j) sum += At(A, k, j) * deltaX[j];
    deltaW[k] = sum + dirf * At(A, k, i);
  }
  float sum = 0.0f;
  for (int j = 0; j < nC; ++j) sum += At(A, i, j) * deltaX[j];
  deltaW[i] = sum + At(A, i, i) * dirf;
}

bool LcpProblem::Solve(int n_, int nub_, float* A_, float* x_, float* b_, float* w_, float* lo_, float* hi_,
                       int32_t* findex_, LcpScratch& scratch) {
  n = n_;
  nub = nub_;
  A = A_;
  x = x_;
  b = b_;
  w = w_;
  lo = lo_;
  hi = hi_;
  findex = findex_;
  L = scratch.l;
  d = scratch.d;
  Dell = scratch.dell;
  ell = scratch.ell;
  deltaW = scratch.deltaW;
  p = scratch.p;
  C = scratch.c;
  state = scratch.state;
  float* deltaX = scratch.deltaX;
  nC = nN = 0;

  // Only unbounded rows: one factorisation, no pivoting.
  if (nub >= n) {
    FactorLdlt(A, d, n);
    SolveLdlt(A, d, b, n);
    for (int i = 0; i < n; ++i) {
      x[i] = b[i];
      w[i] = 0.0f;
    }
    return true;
  }

  for (int i = 0; i < n; ++i) {
    x[i] = 0.0f;
    w[i] = 0.0f;
    p[i] = i;
    state[i] = 0;
    deltaX[i] = 0.0f;
    deltaW[i] = 0.0f;
  }
  if (nub > 0) {
    // The factor is built in L because the pivoting still reads A.
    for (int i = 0; i < nub; ++i)
      for (int j = 0; j <= i; ++j) At(L, i, j) = At(A, i, j);
    FactorLdlt(L, d, nub);
    for (int i = 0; i < nub; ++i) x[i] = b[i];
    SolveLdlt(L, d, x, nub);
    for (int i = 0; i < nub; ++i) C[i] = i;
    nC = nub;
  }

  bool frictionScaled = false;
  for (int i = nub; i < n; ++i) {
    if (!frictionScaled && findex && findex[i] >= 0) {
      float* u = scratch.u;
      // findex holds the caller's row numbers, so x is first put back in that order. A bound of
      // 0.8 on a row whose normal x is 10 becomes -8 to 8. This happens once, so later changes to
      // that x do not move the bounds.
      for (int j = 0; j < n; ++j) u[p[j]] = x[j];
      for (int k = i; k < n; ++k) {
        float f = u[findex[k]];
        if (f == 0.0f) {
          lo[k] = hi[k] = 0.0f;
        } else {
          float bound = std::fabs(hi[k] * f);
          hi[k] = bound;
          lo[k] = -bound;
        }
      }
      frictionScaled = true;
    }

    float wi = 0.0f;
    // nC + nN equals i here, and the rows from i on still have x = 0, so the sum covers every row
    // that counts.
    for (int j = 0; j < nC + nN; ++j) wi += At(A, i, j) * x[j];
    w[i] = wi - b[i];

    // x[i] is still 0, so a bound at 0 with w on its allowed side already satisfies the row.
    if (lo[i] == 0.0f && w[i] >= 0.0f) {
      state[i] = 0;
      ++nN;
      continue;
    }
    if (hi[i] == 0.0f && w[i] <= 0.0f) {
      state[i] = 1;
      ++nN;
      continue;
    }
    if (w[i] == 0.0f) {
      PrepareTransfer(i);
      TransferToC(i);
      continue;
    }

    // Each turn moves x[i] so as to shrink w[i] and stops at the first event. Commands 1 to 3
    // finish row i; 4 to 6 move another row between C and N and push again.
    for (int pushes = 0;; ++pushes) {
      const int dir = w[i] > 0.0f ? -1 : 1;
      const float dirf = float(dir);
      ComputeDeltas(i, dir, deltaX);

      int command = 1, si = 0;
      float s = -w[i] / deltaW[i];
      if (dir < 0) {
        if (lo[i] > -kInfinity && x[i] - lo[i] < s) {
          s = x[i] - lo[i];
          command = 2;
        }
      } else if (hi[i] < kInfinity && hi[i] - x[i] < s) {
        // With w = -6, deltaW = 2, x = 0 and hi = 2, the full step of 3 is cut to 2. w ends at -2,
        // which is allowed at the high bound.
        s = hi[i] - x[i];
        command = 3;
      }
      for (int k = nC; k < nC + nN; ++k) {
        // A row fixed at zero may have w of either sign, so it never has to leave N.
        if (lo[k] == 0.0f && hi[k] == 0.0f) continue;
        if (state[k] == 0 ? deltaW[k] < 0.0f : deltaW[k] > 0.0f) {
          float s2 = -w[k] / deltaW[k];
          if (s2 < s) {
            s = s2;
            command = 4;
            si = k;
          }
        }
      }
      // The first nub positions are unbounded and stay in C, so they cannot stop a step.
      for (int k = nub; k < nC; ++k) {
        if (deltaX[k] < 0.0f && lo[k] > -kInfinity) {
          float s2 = (lo[k] - x[k]) / deltaX[k];
          if (s2 < s) {
            s = s2;
            command = 5;
            si = k;
          }
        }
        if (deltaX[k] > 0.0f && hi[k] < kInfinity) {
          float s2 = (hi[k] - x[k]) / deltaX[k];
          if (s2 < s) {
            s = s2;
            command = 6;
            si = k;
          }
        }
      }

      // A step that does not advance (or is NaN), or pivoting that goes
      // round in circles, gives up on the whole system.
      if (!(s > 0.0f) || pushes >= 2 * n) {
        for (int k = 0; k < n; ++k) {
          x[k] = 0.0f;
          w[k] = 0.0f;
        }
        return false;
      }

      for (int k = 0; k < nC; ++k) x[k] += s * deltaX[k];
      x[i] += s * dirf;
      for (int k = nC; k < nC + nN; ++k) w[k] += s * deltaW[k];
      w[i] += s * deltaW[i];

      switch (command) {
        case 1:
          // The value that ended the step is set exactly in each case, since rounding in s times
          // the delta could miss it.
          w[i] = 0.0f;
          TransferToC(i);
          break;
        case 2:
          x[i] = lo[i];
          state[i] = 0;
          ++nN;
          break;
        case 3:
          x[i] = hi[i];
          state[i] = 1;
          ++nN;
          break;
        case 4:
          w[si] = 0.0f;
          TransferFromNToC(si);
          break;
        case 5:
          x[si] = lo[si];
          state[si] = 0;
          TransferFromCToN(si);
          break;
        case 6:
          x[si] = hi[si];
          state[si] = 1;
          TransferFromCToN(si);
          break;
      }
      if (command <= 3) break;
    }
  }

  // Back to the caller's row order.
  float* u = scratch.u;
  for (int j = 0; j < n; ++j) u[p[j]] = x[j];
  for (int j = 0; j < n; ++j) x[j] = u[j];
  return true;
}

}  // namespace vv

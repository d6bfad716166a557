/*
 * Checks SolveLcp, which seeks x such that w = A x - b is zero on rows strictly between their
 * bounds, not negative on rows at the low bound and not positive on rows at the high one. Random
 * systems are solved twice, by the solver in float and by trying every combination of row states
 * in double, and the answers compared. Small hand-made systems cover friction rows tied to a
 * normal row and the failing case, and one random system is solved twice to compare bits.
 */
#include "physics/LcpSolver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vv {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Row stride of A whatever n is: element (i, j) sits at i * S + j, so n may not exceed 8.
constexpr int S = 8;

// The first nub rows must be the unbounded ones; BruteForce treats them as free without looking at
// their bounds.
struct System {
  int n = 0;
  int nub = 0;
  float A[64] = {};
  float b[8] = {};
  float lo[8] = {};
  float hi[8] = {};
};

// Every row at its low bound, its high bound or free, solving the free rows
// exactly in double precision: the combination that satisfies all the
// complementarity conditions is the solution (unique for a positive
// definite A).
bool BruteForce(const System& s, double x[8]) {
  const int n = s.n;
  // Three states per bounded row: six rows with nub 0 give 729 combinations.
  int combos = 1;
  for (int i = s.nub; i < n; ++i) combos *= 3;
  for (int code = 0; code < combos; ++code) {
    int state[8];
    int rest = code;
    bool usable = true;
    for (int i = 0; i < n; ++i) {
      // The code is read as base-3 digits, one per bounded row: 0 low, 1 high, 2 free. With n 3
      // and nub 1, code 5 makes row 1 free (5 % 3 = 2) and row 2 high (5 / 3 = 1).
      state[i] = i < s.nub ? 2 : rest % 3;
      if (i >= s.nub) rest /= 3;
      if ((state[i] == 0 && s.lo[i] == -kInf) || (state[i] == 1 && s.hi[i] == kInf)) usable = false;
    }
    if (!usable) continue;
    std::vector<int> freeRows;
    for (int i = 0; i < n; ++i) {
      if (state[i] == 0) x[i] = s.lo[i];
      if (state[i] == 1) x[i] = s.hi[i];
      if (state[i] == 2) freeRows.push_back(i);
    }
    // Gaussian elimination on the free rows.
    const int f = int(freeRows.size());
    double m[8][9];
    for (int r = 0; r < f; ++r) {
      int i = freeRows[size_t(r)];
      // Rows held at a bound have known x, so their terms move to the right-hand side.
      double rhs = s.b[i];
      for (int j = 0; j < n; ++j)
        if (state[j] != 2) rhs -= double(s.A[i * S + j]) * x[j];
      for (int c = 0; c < f; ++c) m[r][c] = s.A[i * S + freeRows[size_t(c)]];
      m[r][f] = rhs;
    }
    for (int c = 0; c < f; ++c) {
      int pivot = c;
      for (int r = c + 1; r < f; ++r)
        if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
      for (int k = 0; k <= f; ++k) std::swap(m[c][k], m[pivot][k]);
      for (int r = 0; r < f; ++r) {
        if (r == c) continue;
        // Clears the column above the pivot as well as below, so each unknown is later read off
        // with one division and no back substitution.
        double q = m[r][c] / m[c][c];
        for (int k = c; k <= f; ++k) m[r][k] -= q * m[c][k];
      }
    }
    for (int r = 0; r < f; ++r) x[freeRows[size_t(r)]] = m[r][f] / m[r][r];
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      double w = -double(s.b[i]);
      for (int j = 0; j < n; ++j) w += double(s.A[i * S + j]) * x[j];
      const double tol = 1e-9;
      // A free row has w = 0 by construction, so only its bounds need checking; a row at a bound
      // needs only the sign of w.
      if (state[i] == 2) ok = x[i] >= s.lo[i] - tol && x[i] <= s.hi[i] + tol;
      if (state[i] == 0) ok = w >= -tol;
      if (state[i] == 1) ok = w <= tol;
    }
    if (ok) return true;
  }
  return false;
}

System RandomSystem(std::mt19937& random, int n, int nub) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  System s;
  s.n = n;
  s.nub = nub;
  float m[8][8];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = unit(random);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // A is M times its transpose plus 0.1 on the diagonal, hence symmetric and positive
      // definite, which makes the solution unique.
      float sum = i == j ? 0.1f : 0.0f;
      for (int k = 0; k < n; ++k) sum += m[i][k] * m[j][k];
      s.A[i * S + j] = sum;
    }
  for (int i = 0; i < n; ++i) {
    s.b[i] = 2.0f * unit(random);
    if (i < nub) {
      s.lo[i] = -kInf;
      s.hi[i] = kInf;
      continue;
    }
    // Box bounds, one-sided bounds and free rows among the bounded ones.
    switch (random() % 4) {
      case 0: s.lo[i] = 0.0f, s.hi[i] = kInf; break;
      case 1: s.lo[i] = -kInf, s.hi[i] = 0.0f; break;
      case 2: s.lo[i] = -kInf, s.hi[i] = kInf; break;
      // Low lies in -0.5..0 and high in 0..0.5, so the bounds cannot cross.
      default: s.lo[i] = -0.5f * std::fabs(unit(random)), s.hi[i] = 0.5f * std::fabs(unit(random)); break;
    }
  }
  return s;
}

// Takes the system by value, so the solver works on a copy and the caller can solve the same
// system again. The null findex means no row's bounds depend on another row.
bool Solve(System s, float x[8], LcpScratch& scratch) {
  LcpProblem problem;
  float w[8];
  return SolveLcp(problem, s.n, s.nub, s.A, x, s.b, w, s.lo, s.hi, nullptr, scratch);
}

TEST(LcpSolverTest, AgreesWithBruteForceOnRandomSystems) {
  std::mt19937 random(11);
  // Shared by all trials, so leftovers from a larger system would show up in a smaller one.
  LcpScratch scratch;
  int solved = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + trial % 6;
    // Trial 15, for example, has n = 4 and nub = 2.
    const int nub = (trial / 6) % (n + 1);  // from all bounded to all unbounded
    System s = RandomSystem(random, n, nub);
    double expected[8];
    ASSERT_TRUE(BruteForce(s, expected)) << "trial " << trial;
    float x[8];
    ASSERT_TRUE(Solve(s, x, scratch)) << "trial " << trial;
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(x[i], expected[i], 2e-3 * (1.0 + std::fabs(expected[i]))) << "trial " << trial << " row " << i;
    ++solved;
  }
  EXPECT_EQ(solved, 600);
}

TEST(LcpSolverTest, SameInputsGiveTheSameBits) {
  std::mt19937 random(5);
  System s = RandomSystem(random, 6, 2);
  LcpScratch scratch1, scratch2;
  float x1[8], x2[8];
  ASSERT_TRUE(Solve(s, x1, scratch1));
  ASSERT_TRUE(Solve(s, x2, scratch2));
  // Comparing bits also tells 0 from -0, which a float comparison would not.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(x1[i]), std::bit_cast<uint32_t>(x2[i]));
}

// A normal row and two friction rows bounded by µ times the normal force.
TEST(LcpSolverTest, FrictionRowsAreBoundedByTheirNormalForce) {
  struct Case {
    float normalRhs;
    float tangentRhs;
    float expectedNormal;
    float expectedTangent;
  };
  // A = identity: the normal force is b0 (or 0 when pulling); friction
  // takes b1 up to µ times it.
  const Case cases[] = {
      {2.0f, 0.5f, 2.0f, 0.5f},   // sticks
      {2.0f, 3.0f, 2.0f, 1.0f},   // slides: µ 0.5 x 2
      {-1.0f, 3.0f, 0.0f, 0.0f},  // separating: no normal force, no friction
  };
  for (const Case& c : cases) {
    float A[64] = {};
    for (int i = 0; i < 3; ++i) A[i * S + i] = 1.0f;
    float b[8] = {c.normalRhs, c.tangentRhs, 0.0f};
    // For rows 1 and 2 these are factors on x[0], not forces: with x[0] = 2 the range is -1..1.
    float lo[8] = {0.0f, -0.5f, -0.5f}, hi[8] = {kInf, 0.5f, 0.5f};
    int32_t findex[8] = {-1, 0, 0};
    float x[8], w[8];
    LcpProblem problem;
    LcpScratch scratch;
    ASSERT_TRUE(SolveLcp(problem, 3, 0, A, x, b, w, lo, hi, findex, scratch));
    EXPECT_NEAR(x[0], c.expectedNormal, 1e-6f);
    EXPECT_NEAR(x[1], c.expectedTangent, 1e-6f);
    EXPECT_NEAR(x[2], 0.0f, 1e-6f);
  }
}

TEST(LcpSolverTest, AFailedSolveReturnsFalseWithZeroForces) {
  // A negative diagonal cannot be pivoted: the first step goes backwards.
  float A[64] = {-1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0,     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Row 1 alone would solve to 1, yet a failure must clear it too.
  A[1 * S + 1] = 1.0f;
  float b[8] = {1.0f, 1.0f};
  float lo[8] = {0.0f, -kInf}, hi[8] = {kInf, kInf};
  // Non-zero at the start, so the zeros below must come from the solver.
  float x[8] = {7.0f, 7.0f}, w[8] = {7.0f, 7.0f};
  LcpProblem problem;
  LcpScratch scratch;
  EXPECT_FALSE(SolveLcp(problem, 2, 0, A, x, b, w, lo, hi, nullptr, scratch));
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 0.0f);
  EXPECT_EQ(w[0], 0.0f);
}

}  // namespace
}  // namespace vv

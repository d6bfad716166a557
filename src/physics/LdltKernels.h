#pragma once

namespace vv {

// The dense LDLT routines the constraint solver stands on, on single-precision
// matrices with a row stride of 8 floats (at most 8 rows). The library that
// provides them works in double precision: each call copies its operands
// into double scratch buffers on the stack and the results back, so that the
// solver's data stay in floats and a solve allocates nothing.
inline constexpr int kLdltStride = 8;

// Factors the lower triangle of A (n x n) into L D Lᵀ in place: the strict
// lower triangle becomes L (unit diagonal implied), d the reciprocals of D.
void FactorLdlt(float* a, float* d, int n);
// Solves L x = b in place (L unit lower triangular).
void SolveL1(const float* l, float* b, int n);
// Solves Lᵀ x = b in place.
void SolveL1T(const float* l, float* b, int n);
// Solves L D Lᵀ x = b in place (d holds the reciprocals of D).
void SolveLdlt(const float* l, const float* d, float* b, int n);
// Updates the factorisation of an n x n matrix by the "top left" matrix
// [a0 a1..; a1.. 0] (the left column of L and d[0] are left as they are).
void LdltAddTL(float* l, float* d, const float* a, int n);
// Two unit vectors p, q perpendicular to the unit vector n, q = n x p.
void OdePlaneSpace(const float n[3], float p[3], float q[3]);

}  // namespace vv

/*
 * Builds the scripts' `math` table out of small C functions that compute in single precision. A
 * call reads its numbers through Arg, computes in C++ and hands the result back through Push,
 * whose return value of 1 tells Lua how many results lie on the stack. Random numbers come from
 * the program-wide Mersenne Twister, so script calls and other users of that generator advance one
 * sequence. OpenMathLibrary installs the function table, then adds `pi` and the global `__pow`.
 */
#include "script/ScriptMath.h"

#include <cmath>
#include <cstdint>

#include "core/MersenneTwister.h"

#include "script/ScriptRegistration.h"

namespace vv {

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;

// An argument that is missing or not convertible to a number raises a Lua error here, so callers
// need no check of their own.
float Arg(lua_State* L, int n) { return luaL_checknumber(L, n); }

int Push(lua_State* L, float value) {
  lua_pushnumber(L, value);
  return 1;
}

int Abs(lua_State* L) { return Push(L, std::fabs(Arg(L, 1))); }
// Uses sin(x) = cos(x - pi/2). As kHalfPi is rounded, sin(0) comes out near -4.4e-8 instead of
// exactly 0.
int Sin(lua_State* L) { return Push(L, std::cos(Arg(L, 1) - kHalfPi)); }
int Cos(lua_State* L) { return Push(L, std::cos(Arg(L, 1))); }
int Tan(lua_State* L) { return Push(L, std::tan(Arg(L, 1))); }
int Asin(lua_State* L) { return Push(L, std::asin(Arg(L, 1))); }
int Acos(lua_State* L) { return Push(L, kHalfPi - std::asin(Arg(L, 1))); }
// With a fixed positive second argument atan2 stays between -pi/2 and pi/2, which is plain atan.
int Atan(lua_State* L) { return Push(L, std::atan2(Arg(L, 1), 1.0f)); }
int Atan2(lua_State* L) { return Push(L, std::atan2(Arg(L, 1), Arg(L, 2))); }
int Ceil(lua_State* L) { return Push(L, std::ceil(Arg(L, 1))); }
int Floor(lua_State* L) { return Push(L, std::floor(Arg(L, 1))); }
// The result takes the sign of the dividend: mod(-5, 3) is -2, where Lua's % operator gives 1.
int Mod(lua_State* L) { return Push(L, std::fmod(Arg(L, 1), Arg(L, 2))); }
int Sqrt(lua_State* L) { return Push(L, std::sqrt(Arg(L, 1))); }
int Log(lua_State* L) { return Push(L, std::log(Arg(L, 1))); }
int Log10(lua_State* L) { return Push(L, std::log10(Arg(L, 1))); }
int Exp(lua_State* L) { return Push(L, std::exp(Arg(L, 1))); }
int Deg(lua_State* L) { return Push(L, Arg(L, 1) * 57.29578f); }
int Rad(lua_State* L) { return Push(L, Arg(L, 1) * 0.017453292f); }
int Pow(lua_State* L) { return Push(L, std::pow(Arg(L, 1), Arg(L, 2))); }

// Returns two values, mantissa then exponent: 8 gives 0.5 and 4, since 0.5 * 2^4 = 8.
int Frexp(lua_State* L) {
  int exponent = 0;
  Push(L, std::frexp(Arg(L, 1), &exponent));
  lua_pushinteger(L, exponent);
  return 2;
}

int Ldexp(lua_State* L) { return Push(L, std::ldexp(Arg(L, 1), luaL_checkint(L, 2))); }

// Keeps the first of equal values.
int Min(lua_State* L) {
  int n = lua_gettop(L);
  // Read outside the loop so that a call without arguments fails instead of returning a made-up
  // value.
  float best = Arg(L, 1);
  for (int i = 2; i <= n; ++i) {
    float v = Arg(L, i);
    if (v < best) best = v;
  }
  return Push(L, best);
}

int Max(lua_State* L) {
  int n = lua_gettop(L);
  float best = Arg(L, 1);
  for (int i = 2; i <= n; ++i) {
    float v = Arg(L, i);
    if (v > best) best = v;
  }
  return Push(L, best);
}

// The word is drawn before the arguments are checked, so a call that fails
// still moves the shared sequence on.
int Random(lua_State* L) {
  float r = MersenneTwister::ToUniform(MersenneTwister::Program().Next());
  switch (lua_gettop(L)) {
    case 0:
      return Push(L, r);
    case 1: {
      int m = luaL_checkint(L, 1);
      luaL_argcheck(L, m >= 1, 1, "interval is empty");
      return Push(L, ScriptRandomPick(r, 1, m));
    }
    case 2: {
      int m = luaL_checkint(L, 1);
      int n = luaL_checkint(L, 2);
      luaL_argcheck(L, m <= n, 2, "interval is empty");
      return Push(L, ScriptRandomPick(r, m, n));
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
}

// Scripts cannot reseed the program's generator.
int RandomSeed(lua_State*) { return 0; }

const ScriptRegistration kMathFunctions[] = {
    {"abs", Abs, 0},     {"sin", Sin, 0},       {"cos", Cos, 0},     {"tan", Tan, 0},
    {"asin", Asin, 0},   {"acos", Acos, 0},     {"atan", Atan, 0},   {"atan2", Atan2, 0},
    {"ceil", Ceil, 0},   {"floor", Floor, 0},   {"mod", Mod, 0},     {"frexp", Frexp, 0},
    {"ldexp", Ldexp, 0}, {"sqrt", Sqrt, 0},     {"min", Min, 0},     {"max", Max, 0},
    {"log", Log, 0},     {"log10", Log10, 0},   {"exp", Exp, 0},     {"deg", Deg, 0},
    {"pow", Pow, 0},     {"rad", Rad, 0},       {"random", Random, 0},
    {"randomseed", RandomSeed, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

// Maps r in [0, 1] to a whole number in [m, n]; callers ensure m <= n. For 1 to 6, r = 0.5 gives 1
// + floor(3.0) = 4. The span is computed in 64 bits because n - m + 1 can overflow an int.
float ScriptRandomPick(float r, int m, int n) {
  float span = float(int64_t(n) - int64_t(m) + 1);
  float pick = float(m) + std::floor(span * r);
  // r is 1 when the word rounds up to it; n + 1 is no member of [m, n].
  return pick > float(n) ? float(n) : pick;
}

int OpenMathLibrary(lua_State* L) {
  RegisterScriptFunctions(L, "math", kMathFunctions);
  lua_pushnumber(L, kPi);
  lua_setfield(L, -2, "pi");
  // Setting the global pops the function again, leaving the library table on top as the one
  // result.
  lua_getfield(L, -1, "pow");
  lua_setglobal(L, "__pow");
  return 1;
}

}  // namespace vv

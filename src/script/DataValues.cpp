/*
 * Reads numbers from Lua tables and swaps unusable ones for a fallback. Float and Int push a
 * field, let Check judge its stack slot and then cut the stack back to its former height. Check
 * deals with nil and non-numbers itself and hands numbers to Checked, which holds the range test.
 */
#include "script/DataValues.h"

#include <cmath>
#include <cstdio>

#include "core/DataNotice.h"
#include "script/RawTableReader.h"

namespace vv {

namespace {

// NaN prints without its sign: 0/0 gives a negative one.
std::string Shown(double v, bool integer) {
  if (std::isnan(v)) return "nan";
  char text[40];
  // Integers keep all their digits here; %g would show 1234567 as 1.23457e+06.
  if (integer && std::isfinite(v) && std::fabs(v) < 1e15) std::snprintf(text, sizeof text, "%.0f", std::trunc(v));
  else std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Range(double lo, double hi, bool integer) {
  return "from " + Shown(lo, integer) + " to " + Shown(hi, integer);
}

}  // namespace

double DataValues::Checked(const std::string& file, const std::string& key, double read, double lo, double hi,
                           double fallback, bool integer) {
  // The range is tested before truncation: with an upper limit of 10, 9.7 reads as 9 but 10.5 is
  // refused, not cut to 10.
  if (std::isfinite(read) && read >= lo && read <= hi) return integer ? std::trunc(read) : read;
  const std::string what = std::isfinite(read) ? " is outside its range (" + Range(lo, hi, integer) + ")"
                                               : " is no finite number";
  DataNotice(file, key + " = " + Shown(read, integer) + what, Shown(fallback, integer) + " is used");
  return fallback;
}

int DataValues::Push(int table, const char* name) { return RawTableReader{L_}.Field(table, name); }

double DataValues::Check(int slot, const std::string& key, double lo, double hi, double fallback, bool integer) {
  const int type = lua_type(L_, slot);
  if (type == LUA_TNIL) return fallback;
  // The type itself is tested, so a numeric string such as "5" is refused too.
  if (type != LUA_TNUMBER) {
    DataNotice(file_, key + " is a " + lua_typename(L_, type) + ", not a number", Shown(fallback, integer) + " is used");
    damaged_ = true;
    return fallback;
  }
  const double read = double(lua_tonumber(L_, slot));
  const double value = Checked(file_, key, read, lo, hi, fallback, integer);
  // Checked is static and cannot set the flag, so its test is repeated. Comparing value with read
  // would not do, since truncation alone makes them differ.
  if (!(std::isfinite(read) && read >= lo && read <= hi)) damaged_ = true;
  return value;
}

float DataValues::Float(int table, const char* name, const std::string& where, float lo, float hi, float fallback) {
  const int slot = Push(table, name);
  const double value = Check(slot, Key(where, name), lo, hi, fallback, false);
  lua_settop(L_, slot - 1);
  return float(value);
}

int32_t DataValues::Int(int table, const char* name, const std::string& where, int32_t lo, int32_t hi,
                        int32_t fallback) {
  const int slot = Push(table, name);
  const double value = Check(slot, Key(where, name), lo, hi, fallback, true);
  lua_settop(L_, slot - 1);
  return int32_t(value);
}

}  // namespace vv

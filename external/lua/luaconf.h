/*
** The game's configuration of Lua 5.1. The build places this file beside
** the Lua sources as "luaconf.h" and the stock configuration beside it as
** "luaconf_stock.h"; everything the game does not change comes from there.
**
** Scripts and data files count in 32-bit floats and print numbers with five
** significant digits: 1/3 is "0.33333", 123456 is "1.2346e+05", and
** integers above 2^24 are not exact.
*/
#ifndef velvane_luaconf_h
#define velvane_luaconf_h

#include "luaconf_stock.h"

#undef LUA_NUMBER_DOUBLE
#undef LUA_NUMBER
#define LUA_NUMBER float

/* Numbers still travel through "..." as doubles (C's argument promotion). */
#undef LUAI_UACNUMBER
#define LUAI_UACNUMBER double

#undef LUA_NUMBER_SCAN
#define LUA_NUMBER_SCAN "%f"
#undef LUA_NUMBER_FMT
#define LUA_NUMBER_FMT "%.5g"
#undef lua_number2str
#define lua_number2str(s, n) sprintf((s), LUA_NUMBER_FMT, (double)(n))

/* Text still converts through the C library's standard conversion. */
#undef lua_str2number
#define lua_str2number(s, p) ((lua_Number)strtod((s), (p)))

/* Arithmetic stays in single precision. */
#undef luai_nummod
#define luai_nummod(a, b) ((a) - floorf((a) / (b)) * (b))
#undef luai_numpow
#define luai_numpow(a, b) (powf(a, b))

/* Float to integer saturates: a plain cast of an out-of-range or NaN
   number is undefined, and scripts and data can hold such numbers. */
#include <stdint.h>
#undef lua_number2int
#define lua_number2int(i, d)                                   \
  ((i) = ((d) >= 2147483648.0f    ? INT_MAX                    \
          : (d) > -2147483648.0f ? (int)(d)                    \
          : (d) != (d)           ? 0                           \
                                 : INT_MIN))
#undef lua_number2integer
#define lua_number2integer(i, d)                                        \
  ((i) = ((d) >= 9.2233720368547758e18f    ? (lua_Integer)PTRDIFF_MAX   \
          : (d) > -9.2233720368547758e18f ? (lua_Integer)(d)            \
          : (d) != (d)                    ? 0                           \
                                          : (lua_Integer)PTRDIFF_MIN))

#endif

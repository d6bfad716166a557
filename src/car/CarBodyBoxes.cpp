/*
 * Runs the file as a Lua script, then reads six global vectors out of the finished state. They
 * gather in a local array, so a bad one late in the list leaves the caller's corners untouched.
 */
#include "car/CarBodyBoxes.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/File.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

bool ReadCarBodyBoxes(const std::string& path, Vector3 corners[6]) {
  std::vector<uint8_t> bytes;
  if (!FileExists(path.c_str(), 0) || !ReadWholeFile(path.c_str(), 0, &bytes)) return false;
  // Run here rather than through RunFile: an error in the file leaves the
  // boxes to the body mesh instead of stopping the game.
  ScriptState ini("body.ini");
  lua_State* L = ini.State();
  lua_gc(L, LUA_GCSETPAUSE, 120);
  lua_gc(L, LUA_GCSETSTEPMUL, 300);
  bool ran;
  {
    DataScriptBudget budget(L, path.c_str());
    ran = luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), path.c_str()) == 0 &&
          lua_pcall(L, 0, 0, 0) == 0;
    // Checked before the result is looked at, so an overrun is not mistaken for an ordinary script
    // error.
    budget.Check();
  }
  if (!ran) {
    lua_settop(L, 0);
    return false;
  }
  static const char* const kKeys[6] = {"CollisionFullMin",   "CollisionFullMax", "CollisionBottomMin",
                                       "CollisionBottomMax", "CollisionTopMin",  "CollisionTopMax"};
  Vector3 read[6];
  for (int k = 0; k < 6; ++k) {
    lua_getglobal(L, kKeys[k]);
    const auto v = ScriptValue(L, -1).ToVector3();
    lua_pop(L, 1);
    for (int a = 0; a < 3; ++a) {
      // Negated so that NaN, which fails every comparison, is refused too; -20 passes and 20.5
      // does not.
      if (!(std::fabs(v[size_t(a)]) <= kMaxBodyCorner)) {
        // Lua counts from 1, so a = 0 is reported as [1].
        std::fprintf(stderr, "%s: %s[%d] = %g is not a coordinate within %g m\n", path.c_str(), kKeys[k], a + 1,
                     double(v[size_t(a)]), double(kMaxBodyCorner));
        return false;
      }
    }
    read[k] = {v[0], v[1], v[2]};
  }
  for (int k = 0; k < 6; ++k) corners[k] = read[k];
  return true;
}

}  // namespace vv

/*
 * Builds the names of a stage's point files and walks the list such a file defines: the file runs
 * as a Lua script in a state of its own, its count is limited, and the entries go to the caller's
 * function in order.
 */
#include "world/TrackDataFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/DataNotice.h"
#include "script/DataValues.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

std::string TrackDataPath(const std::string& stagePath, const char* base, int variant) {
  // A base of "startpoints" gives "startpoints.qed" at variant -1 and "startpoints.2" at variant
  // 2.
  return stagePath + "data\\" + base + (variant < 0 ? std::string(".qed") : "." + std::to_string(variant));
}

int ReadTrackDataList(const std::string& path, const char* listName, int max,
                      const std::function<bool(int index, const ScriptValue& entry)>& read) {
  ScriptState state("unnamed");
  state.RunFile(path.c_str(), 0);
  lua_State* L = state.State();
  lua_getglobal(L, "Count");
  const double said = lua_type(L, -1) == LUA_TNUMBER ? double(lua_tonumber(L, -1)) : 0.0;
  lua_pop(L, 1);
  // A count past the table is cut to it; one that is no number reads none.
  const int count = std::isfinite(said) ? int(std::clamp(said, 0.0, double(max)))
                                        : int(DataValues::Checked(path, "Count", said, 0, max, 0, true));
  // Compared with the whole part: 12 with a maximum of 8 is reported, while 3.7 reads 3 without a
  // notice.
  if (std::isfinite(said) && double(count) != std::trunc(said))
    DataNotice(path, "Count = " + std::to_string(int64_t(std::clamp(said, -1e15, 1e15))) + " is outside 0 to " +
                         std::to_string(max), "at most " + std::to_string(count) + " are read");
  ScriptValue list = state.GetGlobal(listName);
  int taken = 0;
  for (; taken < count; ++taken) {
    ScriptValue entry = list.GetIndex(taken + 1);
    const bool ok = lua_istable(state.State(), entry.Index()) && read(taken, entry);
    // The entry comes off the stack before the result is tested, so leaving early is as balanced
    // as a full turn.
    entry.RestoreTop();
    state.Pop(1);
    if (!ok) {
      std::fprintf(stderr, "%s: %s[%d] is missing or damaged: the first %d of %d are used\n", path.c_str(), listName,
                   taken + 1, taken, count);
      break;
    }
  }
  return taken;
}

}  // namespace vv

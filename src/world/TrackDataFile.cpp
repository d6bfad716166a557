#include "world/TrackDataFile.h"

#include <algorithm>
#include <cstdio>

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

std::string TrackDataPath(const std::string& stagePath, const char* base, int variant) {
  return stagePath + "data\\" + base + (variant < 0 ? std::string(".qed") : "." + std::to_string(variant));
}

int ReadTrackDataList(const std::string& path, const char* listName, int max,
                      const std::function<bool(int index, const ScriptValue& entry)>& read) {
  ScriptState state("unnamed");
  state.RunFile(path.c_str(), 0);
  const int said = state.GetGlobalInt("Count");
  const int count = std::clamp(said, 0, max);
  if (said != count)
    std::fprintf(stderr, "%s: Count = %d is outside 0 to %d: at most %d are read\n", path.c_str(), said, max, count);
  ScriptValue list = state.GetGlobal(listName);
  int taken = 0;
  for (; taken < count; ++taken) {
    ScriptValue entry = list.GetIndex(taken + 1);
    const bool ok = lua_istable(state.State(), entry.Index()) && read(taken, entry);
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

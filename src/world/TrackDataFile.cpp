#include "world/TrackDataFile.h"

#include <algorithm>

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

std::string TrackDataPath(const std::string& stagePath, const char* base, int variant) {
  return stagePath + "data\\" + base + (variant < 0 ? std::string(".qed") : "." + std::to_string(variant));
}

int ReadTrackDataList(const std::string& path, const char* listName, int max,
                      const std::function<void(int index, const ScriptValue& entry)>& read) {
  ScriptState state("unnamed");
  state.RunFile(path.c_str(), 0);
  const int count = std::clamp(state.GetGlobalInt("Count"), 0, max);
  ScriptValue list = state.GetGlobal(listName);
  for (int i = 0; i < count; ++i) {
    ScriptValue entry = list.GetIndex(i + 1);
    // A count beyond the list's entries leaves the rest to the caller's
    // defaults.
    if (lua_istable(state.State(), entry.Index())) read(i, entry);
    entry.RestoreTop();
    state.Pop(1);
  }
  return count;
}

}  // namespace vv

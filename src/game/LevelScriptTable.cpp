/*
 * Answers a question about one level by running the level list afresh and copying a single text
 * out of its table.
 */
#include "game/LevelScriptTable.h"

#include "core/File.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

std::optional<std::string> LevelScriptTable::Field(int level, const char* name) {
  if (!FileExists(kLevelsFile, 0)) return std::nullopt;
  ScriptState state("unnamed");
  state.RunFile(kLevelsFile, 0);
  ScriptValue entry = state.GetGlobal("Levels").GetIndex(level);
  if (!lua_istable(state.State(), entry.Index())) return std::nullopt;
  const char* text = entry.GetString(name);
  // The copy is needed because the text belongs to the script state, which ends with this call.
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace vv

#include "game/LevelScriptTable.h"

#include "core/File.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

LevelScriptTable::LevelScriptTable() = default;
LevelScriptTable::~LevelScriptTable() = default;

std::optional<std::string> LevelScriptTable::Field(int level, const char* name) {
  if (!state_) {
    if (!FileExists(kLevelsFile, 0)) return std::nullopt;
    state_ = std::make_unique<ScriptState>("unnamed");
    state_->RunFile(kLevelsFile, 0);
  }
  lua_State* L = state_->State();
  const int top = lua_gettop(L);
  ScriptValue entry = state_->GetGlobal("Levels").GetIndex(level);
  std::optional<std::string> value;
  if (lua_istable(L, entry.Index())) {
    if (const char* text = entry.GetString(name)) value = text;
  }
  lua_settop(L, top);
  return value;
}

}  // namespace vv

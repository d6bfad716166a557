/*
 * Runs the version file as a script and copies its globals into a plain struct, so that callers
 * need no script state afterwards.
 */
#include "app/LanguageVersion.h"

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

LanguageVersion LanguageVersion::Read(const char* path) {
  LanguageVersion version;
  ScriptState state("version.ini");
  state.RunFile(path, 0);
  version.productVersion = state.GetGlobalInt("ProductVersion");
  version.defaultLanguage = state.GetGlobalInt("DefaultLanguage");
  ScriptValue list = state.GetGlobal("Languages");
  if (lua_istable(state.State(), list.Index())) {
    // Script lists count from 1, and the first nil ends this one: with entries 1, 2 and 4 only the
    // first two are read.
    for (int i = 1; version.languages.size() < kMaxLanguages; ++i) {
      ScriptValue entry = list.GetIndex(i);
      if (lua_isnil(state.State(), entry.Index())) break;
      version.languages.push_back({entry.GetInt("File"), entry.GetInt("Id")});
      list.RestoreTop();
    }
  }
  return version;
}

}  // namespace vv

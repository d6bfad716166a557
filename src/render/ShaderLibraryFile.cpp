/*
 * Runs a library script and turns its Shaders table into entries, in table order. Entries without
 * an effect are left out, so a position in the result can differ from the slot and callers must go
 * by the slot field.
 */
#include "render/ShaderLibraryFile.h"

#include <algorithm>
#include <cstdio>

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

std::vector<ShaderLibraryEntry> ReadShaderLibrary(const char* file, int slotCount, int layerCount) {
  std::vector<ShaderLibraryEntry> entries;
  ScriptState script("unnamed");
  script.RunFile(file, 0);
  ScriptValue table = script.GetGlobal("Shaders");
  if (lua_istable(table.State(), table.Index())) {
    // Table entries past slotCount are ignored.
    const int count = std::min(int(lua_objlen(table.State(), table.Index())), slotCount);
    for (int i = 1; i <= count; ++i) {
      ScriptValue entry = table.GetIndex(i);
      const char* effectFile = entry.GetString("EffectFile");
      if (effectFile) {
        ShaderLibraryEntry& e = entries.emplace_back();
        // Lua counts from 1 and slots from 0.
        e.slot = i - 1;
        const char* className = entry.GetString("ClassName");
        e.className = className ? className : "Default";
        e.effectFile = effectFile;
        e.priority = entry.GetInt("Priority");
        const std::pair<const char*, int*> layers[] = {{"OLayer", &e.opaqueLayer}, {"TLayer", &e.blendLayer}};
        for (const auto& [key, out] : layers) {
          *out = entry.GetInt(key);
          if (*out >= 0 && *out < layerCount) continue;
          std::fprintf(stderr, "%s: Shaders[%d].%s = %d is not a layer from 0 to %d; 0 is used\n", file, i, key, *out,
                       layerCount - 1);
          *out = 0;
        }
      }
      // Puts the Lua stack back after each entry, skipped ones included, so it does not grow with
      // the table.
      entry.RestoreTop();
    }
  }
  table.RestoreTop();
  return entries;
}

}  // namespace vv

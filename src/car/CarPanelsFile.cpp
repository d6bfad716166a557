/*
 * Copies a part's script table into plain records that outlive the script stack. Both readers
 * fetch the global table by name, pass their numbers through RequireFinite() and pop what they
 * fetched; ReadPartTable() also walks the nested Joints list.
 */
#include "car/CarPanelsFile.h"

#include <algorithm>
#include <cmath>

#include "core/FatalError.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// Leaves the stack as it was before the table was fetched: the fatal
// handler may return in tests and fuzzing.
void RequireFinite(ScriptState& panels, int fetched, const float* values, size_t count, const char* name,
                   const std::string& key) {
  for (size_t k = 0; k < count; ++k) {
    if (std::isfinite(values[k])) continue;
    panels.Pop(fetched);
    FatalError("panel %s: %s is no finite number", name, key.c_str());
    return;
  }
}

}  // namespace

PartTableSpec ReadPartTable(ScriptState& panels, const char* name) {
  PartTableSpec out;
  ScriptValue table = panels.GetGlobal(name);
  if (!lua_istable(table.State(), table.Index())) {
    panels.Pop(1);
    FatalError("cannot find panel: %s", name);
    return out;
  }
  if (const char* parent = table.GetString("Parent")) out.parent = parent;
  ScriptValue list = table.GetField("Joints");
  if (lua_istable(list.State(), list.Index())) {
    // Bounded by the two slots of out.joints. Script lists count from 1, so slot 0 takes entry 1.
    const int count = std::min<int>(int(lua_objlen(list.State(), list.Index())), 2);
    for (int i = 0; i < count; ++i) {
      ScriptValue entry = list.GetIndex(i + 1);
      if (!lua_istable(entry.State(), entry.Index())) {
        // The slot stays invalid and later entries do not move up: a bad first entry leaves
        // joints[0] unset and the second still goes to joints[1].
        list.RestoreTop();
        continue;
      }
      PartJointSpec& j = out.joints[i];
      j.valid = true;
      const char* position = entry.GetString("Position");
      j.position = position ? position : "";
      const std::string prefix = "Joints[" + std::to_string(i + 1) + "].";
      const std::pair<const char*, std::array<float, 3>*> keys[] = {
          {"MinAngle", &j.minAngle}, {"MaxAngle", &j.maxAngle}, {"RestAngle", &j.restAngle},
          {"Stiffness", &j.stiffness}};
      for (const auto& [key, value] : keys) {
        *value = entry.GetVector3(key);
        // Three values are on the stack here: the table, its list and the entry. A fault in the
        // second entry is named like "Joints[2].MaxAngle".
        RequireFinite(panels, 3, value->data(), 3, name, prefix + key);
      }
      list.RestoreTop();
    }
  }
  // The table and the Joints value, which takes a stack place even when it is not a table.
  panels.Pop(2);
  return out;
}

PartHingeSpec ReadPartHinge(ScriptState& panels, const char* name) {
  PartHingeSpec out;
  ScriptValue table = panels.GetGlobal(name);
  out.maxAngle = table.GetFloat("MaxAngle");
  out.orientationAngle = table.GetFloat("OrientationAngle");
  RequireFinite(panels, 1, &out.maxAngle, 1, name, "MaxAngle");
  RequireFinite(panels, 1, &out.orientationAngle, 1, name, "OrientationAngle");
  panels.Pop(1);
  return out;
}

}  // namespace vv

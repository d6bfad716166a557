/*
 * Turns a script list into loading layouts and hands them out one at a time. Load first copies the
 * file names and level pictures out of the script, then runs the layout files in the same state
 * and reads their globals: the default into this object, the others into one set per kind.
 * PickLayout moves a kind's cursor through its set, and passing the end shuffles the set again.
 * Until Load or AddLayout has filled a kind, its picks give this object.
 */
#include "gui/LoadingScreen.h"

#include <algorithm>
#include <utility>

#include "core/PresentationRandom.h"
#include "gui/ScriptTableEntries.h"
#include "script/Lua.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr const char* kKindNames[LoadingScreen::kKindCount] = {"Generic", "Race", "Stunt", "Derby"};
constexpr const char* kLanguagesFile = "data/language/languages.qed";

// A layout file sets only the globals it needs: those of the layout before
// it must not show through, so they are cleared before each file runs.
void ClearLayoutGlobals(ScriptState& state) {
  for (const char* name : {"Background", "LoadingAnimation", "LoadingBar", "ItemCount", "Items"}) {
    lua_pushnil(state.State());
    lua_setglobal(state.State(), name);
  }
}

void ReadLayoutFile(ScriptState& state, const char* file, LoadingScreenLayout& layout) {
  ClearLayoutGlobals(state);
  state.RunFile(file, 0);
  layout.Read(state);
}

// A missing Level becomes -1, which PickLayout takes as fitting any level.
int LevelField(const ScriptValue& entry) {
  ScriptValue level = entry.GetField("Level");
  const bool present = !lua_isnil(level.State(), level.Index());
  level.RestoreTop();
  lua_pop(entry.State(), 1);
  return present ? entry.GetInt("Level") : -1;
}

}  // namespace

void LoadingScreen::Load(const char* listFile) {
  ScriptState state("unnamed");
  state.RunFile(listFile, 0);
  state.RunFile(kLanguagesFile, 0);

  ScriptValue defaultName = state.GetGlobal("Default");
  // Copied before the pop, since Lua may free a string once its value has left the stack.
  const std::string defaultFile = defaultName.ToString() ? defaultName.ToString() : "";
  state.Pop(1);

  // The kinds' file lists are read before any layout runs: a layout file
  // may not change them under the reader.
  std::vector<std::pair<std::string, int>> files[kKindCount];
  for (int kind = 0; kind < kKindCount; ++kind) {
    ScriptValue table = state.GetGlobal(kKindNames[kind]);
    if (IsScriptTable(table)) {
      const int count = table.GetInt("Count");
      ScriptValue list = table.GetField("Files");
      ForEachTableEntry(list, count, [&](const ScriptValue& entry) {
        const char* name = entry.GetString("Name");
        files[kind].emplace_back(name ? name : "", LevelField(entry));
      });
    }
    lua_settop(state.State(), 0);
  }
  backgrounds_.clear();
  {
    const int count = state.GetGlobalInt("BackgroundCount");
    ScriptValue list = state.GetGlobal("Backgrounds");
    ForEachTableEntry(list, count, [&](const ScriptValue& entry) {
      const char* image = entry.GetString("Image");
      backgrounds_.push_back({image ? image : "", entry.GetInt("Level")});
    });
    lua_settop(state.State(), 0);
  }

  if (!defaultFile.empty()) ReadLayoutFile(state, defaultFile.c_str(), *this);
  for (int kind = 0; kind < kKindCount; ++kind) {
    // Destroys the kind's old layouts and puts its cursor back to 0, so references from earlier
    // picks of this kind end here.
    kinds_[kind] = {};
    for (const auto& [file, level] : files[kind]) {
      if (file.empty()) continue;
      ReadLayoutFile(state, file.c_str(), AddLayout(kind, level));
    }
    Shuffle(kind);
  }
}

// The layout lives on the heap, so the returned reference stays good when the vector grows or
// Shuffle swaps entries.
LoadingScreenLayout& LoadingScreen::AddLayout(int kind, int level) {
  KindSet& set = kinds_[std::clamp(kind, 0, kKindCount - 1)];
  set.entries.push_back({std::make_unique<LoadingScreenLayout>(), level});
  return *set.entries.back().layout;
}

int LoadingScreen::LayoutCount(int kind) const {
  return kind >= 0 && kind < kKindCount ? int(kinds_[kind].entries.size()) : 0;
}

const LoadingScreenLayout* LoadingScreen::LayoutAt(int kind, int position) const {
  if (position < 0 || position >= LayoutCount(kind)) return nullptr;
  return kinds_[kind].entries[position].layout.get();
}

// Swaps each position but the last with a random other one. With two entries i is 0 and j must be
// 1, so they always change places.
void LoadingScreen::Shuffle(int kind) {
  if (kind < 0 || kind >= kKindCount) return;
  std::vector<Entry>& entries = kinds_[kind].entries;
  const uint32_t count = uint32_t(entries.size());
  if (count < 2) return;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t j;
    do j = PresentationRandom::Next() % count;
    while (j == i);
    std::swap(entries[i], entries[j]);
  }
}

void LoadingScreen::StepCursor(KindSet& set, int kind) {
  if (++set.cursor >= int(set.entries.size())) {
    Shuffle(kind);
    set.cursor = 0;
  }
}

// The cursor moves before it is used: after Load, a kind of three layouts gives position 1, then
// 2, then shuffles and gives 0.
LoadingScreenLayout& LoadingScreen::PickLayout(int kind, int level) {
  if (kind < 0 || kind >= kKindCount || kinds_[kind].entries.empty()) return *this;
  KindSet& set = kinds_[kind];
  auto fits = [level](const Entry& e) { return e.level == level || e.level == -1; };
  // The search ends because a fitting entry is known to exist; entries stepped over lose their
  // turn. If level 7 is asked for and all layouts are bound to level 3, the plain step below gives
  // one of those.
  if (level != -1 && std::any_of(set.entries.begin(), set.entries.end(), fits)) {
    do StepCursor(set, kind);
    while (!fits(set.entries[set.cursor]));
  } else {
    StepCursor(set, kind);
  }
  return *set.entries[set.cursor].layout;
}

// The pointer belongs to backgrounds_ and lasts until the next Load clears it.
const char* LoadingScreen::LevelBackground(int level) const {
  for (const LevelPicture& b : backgrounds_)
    if (b.level == level) return b.image.c_str();
  return nullptr;
}

}  // namespace vv

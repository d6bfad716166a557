#pragma once

// The player profile the career's fuzz targets read saves into: a small
// career structure over the catalogue of FuzzCareerGarage.h, which must be
// loaded first.

#include <memory>

#include "FuzzDataChunk.h"
#include "career/PlayerProfile.h"
#include "script/ScriptState.h"

namespace vv::fuzz {

inline PlayerProfile& CareerProfile() {
  static std::unique_ptr<PlayerProfile> profile = [] {
    UnlockScriptHeap();
    ScriptState state("classes");
    const char kClasses[] =
        "ClassC = { InitialGarage = { 0, 1 }, Cups = { {}, {} }, Events = { {} },\n"
        "  SubClasses = { { Cups = { 1 }, CarUnlock = { 2 } }, { Cups = { 2 }, Events = { 1 } } } }\n"
        "ClassB = { InitialGarage = { 2 }, Cups = { {} } }\n"
        "Finals = { Cups = { {}, {}, {}, {} } }\n";
    state.RunBuffer(kClasses, sizeof kClasses - 1, "classes");
    auto p = std::make_unique<PlayerProfile>();
    p->ReadCareerStructure(state.State());
    return p;
  }();
  return *profile;
}

}  // namespace vv::fuzz

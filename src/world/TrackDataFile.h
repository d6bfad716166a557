#pragma once

// The stage's point lists ("startpoints.qed", "splitpoints.qed"): their
// variant file names and their entries.

#include <array>
#include <functional>
#include <string>

#include "core/Vector3.h"

namespace vv {

class ScriptValue;

// The stage folder's "data\" file `base` + ".qed" for a negative variant,
// else `base` + "." + the variant in decimal.
std::string TrackDataPath(const std::string& stagePath, const char* base, int variant);

// Runs the file and hands `read` the entries 1 .. the global `Count` of the
// global list `listName`, at most `max` of them (index from 0; entries that
// are not tables are not handed over). Returns the count taken, 0-max.
int ReadTrackDataList(const std::string& path, const char* listName, int max,
                      const std::function<void(int index, const ScriptValue& entry)>& read);

inline Vector3 ToVector3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

}  // namespace vv

#pragma once

// The stage's point lists ("startpoints.qed", "splitpoints.qed"): their
// variant file names and their entries.

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "core/Vector3.h"

namespace vv {

class ScriptValue;

// The stage folder's "data\" file `base` + ".qed" for a negative variant,
// else `base` + "." + the variant in decimal.
std::string TrackDataPath(const std::string& stagePath, const char* base, int variant);

// Runs the file and hands `read` the entries 1 .. the global `Count` of the
// global list `listName`, at most `max` of them (index from 0). The list
// ends early, with a message naming the file, at the first entry that is
// not a table or that `read` refuses (returns false for): a point at the
// origin or at no number would put cars or splits where none belong.
// Returns the count taken, 0-max.
int ReadTrackDataList(const std::string& path, const char* listName, int max,
                      const std::function<bool(int index, const ScriptValue& entry)>& read);

// Whether every coordinate is a finite number.
inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline Vector3 ToVector3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

}  // namespace vv

#pragma once

// What runs once, when the process presents its first frame: start-up sets
// it before the window opens, and its trace times the start by it.

namespace vv {

inline void (*g_firstPresent)() = nullptr;

}  // namespace vv

#pragma once

// Stand-in: the online players list's mute flag, which the players list's
// own issue brings. Until then no player of any session is muted.

#include <cstdint>

namespace vv {

struct StandInVoiceMuting {
  // Whether the online players list holds the user with its muted flag set.
  static bool MutedInPlayersList(uint64_t) { return false; }
};

}  // namespace vv

#pragma once

// A file of the player's (options, action maps, device choice) that the game
// cannot use is never silently replaced by the defaults the game then saves:
// it is kept beside its place for the player to mend, and the player is told.

#include <string>

namespace vv {

// Renames the disk file `diskPath` to the first free name of "<path>.bad",
// "<path>.bad2", ... and writes "Velvane 2: <path> <problem>; it was moved
// to <new name>; <instead>." to standard error ("it could not be moved
// aside" when the rename fails). The new name, or empty when it could not be
// moved.
std::string MoveDamagedFileAside(const std::string& diskPath, const std::string& problem, const char* instead);

}  // namespace vv

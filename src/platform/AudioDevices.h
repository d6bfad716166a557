#pragma once

#include <string>
#include <vector>

namespace vv::platform {

// The names of the playback devices the audio library reports and that
// open, the default device first; empty when none does.
std::vector<std::string> QueryPlaybackDevices();

}  // namespace vv::platform

#pragma once

#include <string>
#include <vector>

namespace vv::platform {

// The names of the playback devices the audio library reports, the default
// device first; empty when it reports none.
std::vector<std::string> QueryPlaybackDevices();

}  // namespace vv::platform

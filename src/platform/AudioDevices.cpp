#include "platform/AudioDevices.h"

#include <AL/alc.h>

#include <algorithm>
#include <cstring>

namespace vv::platform {

namespace {

// A list of zero-terminated names ended by an empty one.
std::vector<std::string> SplitNameList(const char* list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (const char* p = list; *p; p += std::strlen(p) + 1) names.emplace_back(p);
  return names;
}

// Whether the device opens now: the library lists a default device (ALSA's
// on a machine without a sound card) that it then cannot open.
bool Opens(const std::string& name) {
  ALCdevice* device = alcOpenDevice(name.c_str());
  if (!device) return false;
  alcCloseDevice(device);
  return true;
}

}  // namespace

std::vector<std::string> QueryPlaybackDevices() {
  // The full list where the library can give it, else the basic one.
  const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const bool basic = alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE;
  if (!all && !basic) return {};
  std::vector<std::string> names =
      SplitNameList(alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER));
  const char* preferred = alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
  if (preferred && *preferred) {
    auto it = std::find(names.begin(), names.end(), preferred);
    if (it != names.end()) std::rotate(names.begin(), it, it + 1);
  }
  // Only a device that plays is offered: the setup would otherwise choose a
  // silent one, and no sound is the honest choice then.
  std::erase_if(names, [](const std::string& name) { return !Opens(name); });
  return names;
}

}  // namespace vv::platform

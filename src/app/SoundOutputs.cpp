/*
 * Collects the machine's sound outputs into a list and answers lookups by output id and driver
 * index. Lookups that match nothing give null, an empty name or the no-sound output.
 */
#include "app/SoundOutputs.h"

#include "platform/AudioDevices.h"
#include "platform/AudioLibrary.h"

namespace vv {

// device.cfg keeps the audio library's own output numbers.
static_assert(int(kSoundOutputNone) == int(platform::kAudioOutputNoSound));
static_assert(int(kSoundOutputOpenAl) == int(platform::kAudioOutputOpenAl));

const SoundOutput* SoundOutputs::Find(int id) const {
  for (const SoundOutput& o : outputs)
    if (o.id == id) return &o;
  return nullptr;
}

int SoundOutputs::AutomaticOutput() const {
  for (const SoundOutput& o : outputs)
    if (!o.drivers.empty()) return o.id;
  return kSoundOutputNone;
}

std::string SoundOutputs::DriverName(int output, int driver) const {
  const SoundOutput* o = Find(output);
  if (!o || driver < 0 || size_t(driver) >= o->drivers.size()) return {};
  return o->drivers[size_t(driver)];
}

SoundOutputs SoundOutputs::Query() {
  SoundOutputs s;
  // This order makes AutomaticOutput prefer the playback devices; when none are found, this entry
  // has no drivers and the choice falls to no sound.
  s.outputs.push_back({kSoundOutputOpenAl, platform::QueryPlaybackDevices()});
  s.outputs.push_back({kSoundOutputNone, {"NoSound"}});
  return s;
}

}  // namespace vv

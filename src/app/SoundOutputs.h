#pragma once

#include <string>
#include <vector>

namespace vv {

// The sound outputs the machine offers, each with its drivers in the order
// the audio layer reports them. Output ids are those stored in device.cfg.
struct SoundOutput {
  int id = 0;
  std::vector<std::string> drivers;
};

enum SoundOutputId : int {
  kSoundOutputNone = 0,    // no sound; one driver
  kSoundOutputOpenAl = 2,  // the playback devices of the audio library
};

struct SoundOutputs {
  std::vector<SoundOutput> outputs;

  // The output, or null when the machine does not offer it.
  const SoundOutput* Find(int id) const;
  // The audio layer's automatic choice: the first output with a driver, else
  // no sound.
  int AutomaticOutput() const;
  // The driver's name, or "" when the output or index does not exist.
  std::string DriverName(int output, int driver) const;

  // What the machine offers: the audio library's playback devices, and no
  // sound with its one driver.
  static SoundOutputs Query();
};

}  // namespace vv

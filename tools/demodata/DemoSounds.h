#pragma once

// The demo sounds: no recorded sound exists here, so every sample the demo
// archive holds is synthesised from a recipe file (demo/sound/*.lua) into a
// 22,050 Hz 16-bit WAV, the same bytes on every run. A recipe file defines
// one table `Sounds`, a list of entries:
//
//   { File = "menu_move.wav", Kind = 0, Type = "sweep", Seconds = 0.05,
//     From = 1400, To = 2000, Amplitude = 0.4 }
//
// Kind is the game's sample kind (0-5): kinds 4 and 5 are written stereo,
// the others mono; loop kinds (1, 3, 5) are made to loop without a click.
// Types and their fields (Amplitude 0-1 everywhere, default 0.5):
//   "harmonics"  Frequency, Harmonics = {a1, a2, ...} (amplitudes of the
//                fundamental and its overtones), VibratoHz, VibratoDepth (a
//                fraction of the frequency); the length is rounded so that
//                whole periods of the tone and of the vibrato loop.
//   "burst"      a noise burst: Attack (s), Decay (s, the time constant of
//                an exponential decay), Cutoff (Hz, a one-pole low-pass),
//                Seed.
//   "noise"      a filtered noise loop: Cutoff, Seed; its ends are
//                cross-faded so that it loops.
//   "sweep"      a sine whose pitch glides exponentially From -> To (Hz).
//   "notes"      a sequence Notes = {{Hz, seconds}, ...} of sine notes with
//                short attacks and releases; Seconds is their sum.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::demo {

inline constexpr int kDemoSoundRate = 22050;
inline constexpr float kMaxDemoSoundSeconds = 30.0f;

struct SoundRecipe {
  enum Type { kHarmonics, kBurst, kNoise, kSweep, kNotes };

  std::string file;
  int kind = 0;
  Type type = kHarmonics;
  float seconds = 0.0f;
  float amplitude = 0.5f;
  float frequency = 0.0f;
  std::vector<float> harmonics;
  float vibratoHz = 0.0f;
  float vibratoDepth = 0.0f;
  float attack = 0.0f;
  float decay = 0.0f;
  float cutoff = 0.0f;
  uint32_t seed = 1;
  float from = 0.0f;
  float to = 0.0f;
  std::vector<std::pair<float, float>> notes;  // Hz, seconds
};

// Reads and checks a recipe file; false with the entry and field at fault.
bool ParseSoundRecipes(const std::string& text, std::vector<SoundRecipe>& recipes, std::string& error);
platform::PcmSound SynthesizeSound(const SoundRecipe& recipe);
// Every sound of a recipe file as WAV images, keyed by file name.
bool BuildDemoSounds(const std::string& text, std::map<std::string, std::vector<uint8_t>>& files,
                     std::string& error);

}  // namespace vv::demo

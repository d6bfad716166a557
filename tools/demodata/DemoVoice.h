#pragma once

// The demo voice: no recording of anyone talking exists here, so the voice
// that tests and machines without a microphone feed to voice chat is
// synthesised: about six seconds at 8,000 Hz mono of speech-like syllables
// (a glottal pulse train gliding in pitch through three formant resonators
// tuned to a vowel, with a breathy onset) separated by pauses of faint
// noise. The same bytes on every run.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::demo {

inline constexpr int kDemoVoiceRate = 8000;

// Where the syllables are, in samples: [begin, end) of each.
struct DemoVoiceSyllable {
  size_t begin;
  size_t end;
};

platform::PcmSound BuildDemoVoice(std::vector<DemoVoiceSyllable>* syllables = nullptr);

}  // namespace vv::demo

#pragma once

// The demo music: no recorded music exists here, so each song of the demo
// playlists is a short loop synthesised from three numbers (length, tempo,
// seed): a bass line, a chord pad and noise hats, stereo at 44,100 Hz. The
// seed chooses the key, the mode, the chord progression and the bass
// pattern. The same numbers give the same bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::demo {

inline constexpr int kDemoMusicRate = 44100;
inline constexpr double kMinDemoMusicSeconds = 0.1;
inline constexpr double kMaxDemoMusicSeconds = 600.0;
inline constexpr double kMinDemoMusicBpm = 40.0;
inline constexpr double kMaxDemoMusicBpm = 300.0;
// A low Vorbis quality: the demo archive stays small.
inline constexpr float kDemoMusicQuality = 0.0f;

// False, with the reason, for a length or tempo outside the ranges above.
bool CheckDemoMusic(double seconds, double bpm, std::string& error);
// The loop as 16-bit stereo PCM (the numbers must pass CheckDemoMusic).
platform::PcmSound SynthesiseDemoMusic(double seconds, double bpm, uint32_t seed);
// The loop as an Ogg Vorbis image; empty, with the reason, when refused.
std::vector<uint8_t> BuildDemoMusic(double seconds, double bpm, uint32_t seed, std::string& error);

}  // namespace vv::demo

#pragma once

// Measures of rendered sound for the audio tests: interleaved stereo float
// frames as the offline mix gives them.

#include <cstddef>
#include <vector>

namespace vv::test {

struct SideLevels {
  double left = 0.0;
  double right = 0.0;
};

// Root mean square of each side over frames [from, to).
SideLevels RmsPerSide(const std::vector<float>& stereo, size_t from, size_t to);
// The frequency (Hz) with the most energy in frames [from, to) of both
// sides summed, found on a Hann-windowed spectrum and refined between bins
// to a small fraction of a bin.
double SpectralPeak(const std::vector<float>& stereo, int rate, size_t from, size_t to);
// The first frame from `from` on where either side's magnitude exceeds the
// threshold, or -1.
long Onset(const std::vector<float>& stereo, float threshold, size_t from = 0);
// The last frame where either side's magnitude exceeds the threshold, or -1.
long LastSound(const std::vector<float>& stereo, float threshold);
// The reverberation time of a decaying sound from frame `from` on: the
// time it takes to fall 60 dB, from the slope of its energy decay curve
// (backward-integrated, both sides summed, only [lowHz, highHz] kept)
// between -5 and -25 dB. 0 when it never falls 25 dB.
double DecayTime60(const std::vector<float>& stereo, int rate, size_t from, double lowHz, double highHz);
// 20 log10 of a level ratio.
double Decibels(double ratio);

}  // namespace vv::test

#include "DemoVoice.h"

#include <algorithm>
#include <cmath>

namespace vv::demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vowel {
  double formants[3];
  double bandwidths[3];
};

// Formant frequencies of five vowels, and their bandwidths (Hz).
constexpr Vowel kVowels[] = {
    {{730, 1090, 2440}, {90, 110, 170}},  // "ah"
    {{270, 2290, 3010}, {60, 100, 180}},  // "ee"
    {{530, 1840, 2480}, {70, 100, 160}},  // "eh"
    {{570, 840, 2410}, {80, 90, 170}},    // "oh"
    {{300, 870, 2240}, {60, 90, 160}},    // "oo"
};

// One syllable: its vowel, length and the pitch it glides between, and the
// pause after it (seconds).
struct Syllable {
  int vowel;
  double seconds;
  double pitchFrom;
  double pitchTo;
  double pauseAfter;
};

constexpr double kLeadIn = 0.40;
constexpr Syllable kSyllables[] = {
    {0, 0.42, 150, 120, 0.50}, {1, 0.36, 135, 165, 0.55}, {3, 0.48, 160, 115, 0.60},
    {2, 0.34, 125, 145, 0.45}, {4, 0.44, 145, 110, 0.60}, {0, 0.52, 170, 125, 0.45},
};

// A two-pole resonator at a centre frequency and bandwidth, unit gain at
// its peak.
class Resonator {
 public:
  Resonator(double hz, double bandwidth) {
    const double r = std::exp(-kPi * bandwidth / kDemoVoiceRate);
    a1_ = 2.0 * r * std::cos(2.0 * kPi * hz / kDemoVoiceRate);
    a2_ = -r * r;
    gain_ = 1.0 - r;
  }
  double Step(double x) {
    const double y = gain_ * x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_, a2_, gain_;
  double y1_ = 0.0, y2_ = 0.0;
};

// A fixed linear congruential sequence: the noise is the same every run.
class Noise {
 public:
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return double(state_ >> 8) / double(1u << 24) * 2.0 - 1.0;
  }

 private:
  uint32_t state_ = 0x5EED1234u;
};

void AddPause(std::vector<double>& out, double seconds, Noise& noise) {
  const size_t n = size_t(seconds * kDemoVoiceRate);
  for (size_t i = 0; i < n; ++i) out.push_back(12.0 * noise.Next());
}

void AddSyllable(std::vector<double>& out, const Syllable& s, Noise& noise) {
  const size_t n = size_t(s.seconds * kDemoVoiceRate);
  const Vowel& v = kVowels[s.vowel];
  Resonator formants[3] = {{v.formants[0], v.bandwidths[0]}, {v.formants[1], v.bandwidths[1]},
                           {v.formants[2], v.bandwidths[2]}};
  constexpr double kFormantGains[3] = {1.0, 0.5, 0.25};
  std::vector<double> voice(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / double(n);
    const double pitch = s.pitchFrom * std::pow(s.pitchTo / s.pitchFrom, t);
    phase += pitch / kDemoVoiceRate;
    // Glottal pulse: a quick rise and a slower fall each period.
    const double p = phase - std::floor(phase);
    const double pulse = p < 0.4 ? std::sin(kPi * p / 0.4) : 0.0;
    const double excitation = pulse - 0.25 + 0.08 * noise.Next();
    double y = 0.0;
    for (int f = 0; f < 3; ++f) y += kFormantGains[f] * formants[f].Step(excitation);
    voice[i] = y;
  }
  // Envelope: 40 ms rise, 60 ms fall; then scaled to a speaking level.
  const size_t rise = kDemoVoiceRate * 40 / 1000;
  const size_t fall = kDemoVoiceRate * 60 / 1000;
  double sum = 0.0;
  for (double x : voice) sum += x * x;
  const double rms = std::sqrt(sum / double(n));
  const double scale = rms > 0.0 ? 9000.0 / rms : 0.0;
  for (size_t i = 0; i < n; ++i) {
    double envelope = 1.0;
    if (i < rise) envelope = double(i) / double(rise);
    if (n - i < fall) envelope = std::min(envelope, double(n - i) / double(fall));
    out.push_back(voice[i] * scale * envelope + 12.0 * noise.Next());
  }
}

}  // namespace

platform::PcmSound BuildDemoVoice(std::vector<DemoVoiceSyllable>* syllables) {
  Noise noise;
  std::vector<double> samples;
  AddPause(samples, kLeadIn, noise);
  for (const Syllable& s : kSyllables) {
    const size_t begin = samples.size();
    AddSyllable(samples, s, noise);
    if (syllables) syllables->push_back({begin, samples.size()});
    AddPause(samples, s.pauseAfter, noise);
  }
  platform::PcmSound sound;
  sound.rate = kDemoVoiceRate;
  sound.channels = 1;
  sound.samples.reserve(samples.size());
  for (double x : samples) sound.samples.push_back(int16_t(std::clamp(std::lround(x), -32767L, 32767L)));
  return sound;
}

}  // namespace vv::demo

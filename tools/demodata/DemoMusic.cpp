#include "DemoMusic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "OggVorbisEncoder.h"
#include "core/MersenneTwister.h"

namespace vv::demo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};
// Chord progressions by scale degree, one chord a bar.
constexpr std::array<std::array<int, 4>, 4> kProgressions = {{{0, 5, 3, 4}, {0, 3, 4, 0}, {0, 4, 5, 3}, {5, 3, 0, 4}}};
// Bass steps: a rest or an offset in scale degrees from the chord's root.
constexpr int kRest = -100;
constexpr std::array<int, 4> kBassChoices = {0, 4, 7, kRest};
constexpr int kStepsPerBar = 8;  // eighth notes

double NoteHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

struct Song {
  int root = 36;  // MIDI note of the bass's tonic
  const std::array<int, 7>* scale = &kMajor;
  std::array<int, 4> progression{};
  std::array<int, kStepsPerBar> bass{};

  // The MIDI note of a scale degree (any integer) above the root.
  double Degree(int degree) const {
    const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    const int index = degree - 7 * octave;
    return root + 12 * octave + (*scale)[size_t(index)];
  }
};

Song Compose(uint32_t seed) {
  MersenneTwister rng;
  rng.Seed(seed);
  Song song;
  song.root = 33 + int(rng.Next() % 12);
  song.scale = rng.Next() % 2 ? &kMinor : &kMajor;
  song.progression = kProgressions[rng.Next() % kProgressions.size()];
  for (int& step : song.bass) step = kBassChoices[rng.Next() % kBassChoices.size()];
  song.bass[0] = 0;  // every bar starts on its root
  return song;
}

}  // namespace

bool CheckDemoMusic(double seconds, double bpm, std::string& error) {
  char text[128];
  if (!(seconds >= kMinDemoMusicSeconds && seconds <= kMaxDemoMusicSeconds)) {
    std::snprintf(text, sizeof text, "the length must be %g-%g seconds", kMinDemoMusicSeconds, kMaxDemoMusicSeconds);
    error = text;
    return false;
  }
  if (!(bpm >= kMinDemoMusicBpm && bpm <= kMaxDemoMusicBpm)) {
    std::snprintf(text, sizeof text, "the tempo must be %g-%g beats a minute", kMinDemoMusicBpm, kMaxDemoMusicBpm);
    error = text;
    return false;
  }
  return true;
}

platform::PcmSound SynthesiseDemoMusic(double seconds, double bpm, uint32_t seed) {
  const Song song = Compose(seed);
  const size_t frames = size_t(std::lround(seconds * kDemoMusicRate));
  const double step = 30.0 / bpm;  // an eighth note in seconds
  const double bar = step * kStepsPerBar;
  uint32_t noise = seed * 2654435761u + 1u;
  double hatState = 0.0;
  double previousNoise = 0.0;

  platform::PcmSound sound{kDemoMusicRate, 2, {}};
  sound.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / kDemoMusicRate;
    const int barIndex = int(t / bar);
    const int chord = song.progression[size_t(barIndex % 4)];
    const int stepIndex = int((t - barIndex * bar) / step) % kStepsPerBar;
    const double inStep = t - barIndex * bar - stepIndex * step;

    // Bass: a plucked sine with a little second harmonic.
    double bass = 0.0;
    if (song.bass[size_t(stepIndex)] != kRest) {
      const double hz = NoteHz(song.Degree(chord + song.bass[size_t(stepIndex)]));
      const double envelope = std::min(1.0, inStep / 0.005) * std::exp(-inStep / (step * 0.6));
      bass = envelope * (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(2.0 * kTwoPi * hz * t));
    }

    // Pad: the chord's triad two octaves up, each note as two detuned sines
    // spread left and right, swelling at each chord change.
    const double inBar = t - barIndex * bar;
    const double swell = std::min(1.0, inBar / (bar * 0.25)) * (0.75 + 0.25 * std::cos(kTwoPi * inBar / bar));
    double padLeft = 0.0, padRight = 0.0;
    for (int n = 0; n < 3; ++n) {
      const double hz = NoteHz(song.Degree(chord + 2 * n) + 24.0);
      padLeft += std::sin(kTwoPi * hz * 0.998 * t);
      padRight += std::sin(kTwoPi * hz * 1.002 * t);
    }

    // Hats: high-passed noise, loud on the off-beats, soft on the beats.
    noise = noise * 1664525u + 1013904223u;
    const double white = double(int32_t(noise)) / 2147483648.0;
    const double bright = white - previousNoise;
    previousNoise = white;
    const double hatLevel = (stepIndex % 2 ? 0.5 : 0.2) * std::exp(-inStep / 0.03);
    hatState = 0.5 * hatState + 0.5 * bright * hatLevel;

    // The ends fade over 5 ms, so that the loop does not click.
    const double edge = std::min({1.0, t / 0.005, (seconds - t) / 0.005});
    const double left = edge * (0.45 * bass + 0.08 * swell * padLeft + 0.7 * hatState);
    const double right = edge * (0.45 * bass + 0.08 * swell * padRight + 0.5 * hatState);
    sound.samples[2 * i] = int16_t(std::lround(std::tanh(left) * 32000.0));
    sound.samples[2 * i + 1] = int16_t(std::lround(std::tanh(right) * 32000.0));
  }
  return sound;
}

std::vector<uint8_t> BuildDemoMusic(double seconds, double bpm, uint32_t seed, std::string& error) {
  if (!CheckDemoMusic(seconds, bpm, error)) return {};
  std::vector<uint8_t> image = EncodeOggVorbis(SynthesiseDemoMusic(seconds, bpm, seed), kDemoMusicQuality);
  if (image.empty()) error = "the encoder refused the sound";
  return image;
}

}  // namespace vv::demo

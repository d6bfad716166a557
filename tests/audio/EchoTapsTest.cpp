// The software echo's taps rendered offline on the send bus's float block:
// where the echoes arrive, how they fade, and that block size does not
// change what is heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/EchoTaps.h"

namespace vv {
namespace {

constexpr int kBlock = 256;  // the pump's block

// Runs silence through the taps until any fade-in has ended, so the
// impulse that follows meets steady levels and empty delay lines.
void Settle(EchoTaps& taps) {
  std::vector<float> silence(size_t(kBlock) * 2, 0.0f);
  for (int done = 0; done <= EchoTaps::FadeFrames(taps.MixRate()) + kBlock; done += kBlock)
    taps.Process(silence.data(), kBlock);
}

std::vector<float> ImpulseResponse(EchoTaps& taps, int frames, int block = kBlock) {
  std::vector<float> out(size_t(frames) * 2, 0.0f);
  out[0] = out[1] = 0.5f;
  for (int at = 0; at < frames; at += block) taps.Process(out.data() + 2 * at, std::min(block, frames - at));
  return out;
}

long FirstSoundAfter(const std::vector<float>& stereo, long from) {
  for (size_t i = size_t(from) + 1; i < stereo.size() / 2; ++i)
    if (stereo[2 * i] != 0.0f || stereo[2 * i + 1] != 0.0f) return long(i);
  return -1;
}

struct ZoneCase {
  int preset;
  std::vector<int> delaysMs;
};

TEST(EchoTapsTest, EchoesArriveAtThePresetsDelaysToTheSample) {
  for (const ZoneCase& c : {ZoneCase{1, {139, 263, 383, 491, 607, 709, 827}},
                            ZoneCase{2, {37, 59, 73, 89, 151, 199, 311}}}) {
    SCOPED_TRACE(c.preset);
    EchoTaps taps(44100, kBlock);
    taps.SetPreset(c.preset, true);
    Settle(taps);
    std::vector<float> out = ImpulseResponse(taps, 44100);
    // Nothing between the direct sound and the first tap.
    EXPECT_EQ(FirstSoundAfter(out, 0), long(c.delaysMs[0]) * 44100 / 1000);
    for (int ms : c.delaysMs) {
      long at = long(ms) * 44100 / 1000;
      EXPECT_NE(out[size_t(2 * at)], 0.0f) << ms;
      // In the concert preset no sum of shorter delays lands just before a
      // tap's own (the corridor's short taps fill in between).
      if (c.preset == 1) {
        EXPECT_EQ(out[size_t(2 * (at - 1))], 0.0f) << ms;
      }
    }
  }
}

TEST(EchoTapsTest, FirstConcertEchoIsPannedLeftAndCreatedDelaysNeverSound) {
  EchoTaps taps(44100, kBlock);
  // Before any preset the taps are off: the block passes untouched.
  std::vector<float> untouched = ImpulseResponse(taps, 44100);
  EXPECT_EQ(untouched[0], 0.5f);
  EXPECT_EQ(FirstSoundAfter(untouched, 0), -1);

  taps.SetPreset(1, true);
  Settle(taps);
  std::vector<float> out = ImpulseResponse(taps, 44100);
  size_t first = size_t(6129);
  EXPECT_NEAR(out[2 * first + 1] / out[2 * first], 50.0 / 128.0, 1e-4);
  for (int ms : {149, 241, 313}) {  // created delays that no preset sum reaches
    size_t at = size_t(ms * 44100 / 1000);
    EXPECT_EQ(out[2 * at], 0.0f) << ms;
  }
}

TEST(EchoTapsTest, AFirstPassThroughTheLinesHearsSilenceWhateverTheMemoryHeld) {
  // Blocks of the lines' size, loud and freed, so that the lines may be
  // made from them (a sanitized build fills new blocks with a pattern too).
  const size_t lineValues = size_t(44100 * 3 / 2) * 2;
  for (int i = 0; i < EchoTaps::kTapCount; ++i) {
    std::vector<int16_t> loud(lineValues, int16_t(30000));
    EXPECT_EQ(loud.back(), 30000);
  }
  EchoTaps taps(44100, kBlock);
  taps.SetPreset(1, false);
  // A second of silence reaches every tap's delay: nothing comes back.
  std::vector<float> silence(size_t(44100) * 2, 0.0f);
  for (int at = 0; at < 44100; at += kBlock) taps.Process(silence.data() + 2 * at, std::min(kBlock, 44100 - at));
  EXPECT_EQ(FirstSoundAfter(silence, -1), -1);
}

TEST(EchoTapsTest, OneBlockAndSampleBySampleSoundTheSame) {
  // Delay 37 ms = 1631 frames: blocks of 256 wrap the line mid-block, single
  // samples never do.
  for (int block : {1, 100, kBlock}) {
    SCOPED_TRACE(block);
    EchoTaps a(44100, kBlock), b(44100, kBlock);
    a.SetPreset(2, false);
    b.SetPreset(2, false);
    std::vector<float> whole = ImpulseResponse(a, 8000, kBlock);
    std::vector<float> split = ImpulseResponse(b, 8000, block);
    // Levels start at the preset at once (no fade), so ramps are flat after
    // the first block; compare from there.
    for (size_t i = 2 * kBlock; i < whole.size(); ++i) ASSERT_FLOAT_EQ(whole[i], split[i]) << i;
  }
}

TEST(EchoTapsTest, FadeOutTakesTFramesThenTapsSwitchOff) {
  for (int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    const int T = EchoTaps::FadeFrames(rate);
    EXPECT_EQ(T, rate == 44100 ? 32000 : 16000);
    EchoTaps taps(rate, kBlock);
    taps.SetPreset(1, true);
    Settle(taps);
    taps.SetPreset(0, false);
    std::vector<float> silence(size_t(kBlock) * 2, 0.0f);
    int processed = 0;
    while (!taps.Tap(0).Finished() && processed < 4 * T) {
      taps.Process(silence.data(), kBlock);
      processed += kBlock;
    }
    EXPECT_GE(processed, T);
    EXPECT_LE(processed, T + kBlock);
    EXPECT_TRUE(taps.Tap(0).Active());
    taps.DeactivateFinishedTaps();
    for (int i = 0; i < EchoTaps::kTapCount; ++i) EXPECT_FALSE(taps.Tap(i).Active()) << i;
    // Finished and silent: an impulse passes dry.
    std::vector<float> out = ImpulseResponse(taps, 2000);
    EXPECT_EQ(out[0], 0.5f);
  }
}

TEST(EchoTapsTest, SwitchingPresetsChangesDelaysWithoutFadingIn) {
  EchoTaps taps(44100, kBlock);
  taps.SetPreset(1, true);
  Settle(taps);
  taps.SetPreset(2, false);
  std::vector<float> out = ImpulseResponse(taps, 8000);
  // Full level at once: the direct sound has passed seven dry levels of 240.
  EXPECT_NEAR(out[0], 0.5 * std::pow(240.0 / 255.0, 7), 1e-3);
  EXPECT_EQ(FirstSoundAfter(out, 0), 37 * 44100 / 1000);
}

TEST(EchoTapsTest, NewPresetAfterFadeOutIsNotSwitchedOffByAStaleFinish) {
  EchoTaps taps(44100, kBlock);
  taps.SetPreset(1, false);
  taps.SetPreset(0, false);
  std::vector<float> silence(size_t(kBlock) * 2, 0.0f);
  for (int i = 0; i < 200; ++i) taps.Process(silence.data(), kBlock);
  // The zone comes back before the frame's clean-up runs.
  taps.SetPreset(1, true);
  taps.DeactivateFinishedTaps();
  for (int i = 0; i < EchoTaps::kTapCount; ++i) EXPECT_TRUE(taps.Tap(i).Active()) << i;
}

TEST(EchoTapsTest, MixerNeverSeesHalfASetting) {
  // The game thread flips presets while the mixer runs; every record the
  // mixer unpacks must be one that was published whole.
  EchoTap tap(66150, 32000);
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    std::vector<float> block(size_t(kBlock) * 2, 0.1f);
    tap.SetActive(true);
    while (!stop.load()) tap.Process(block.data(), kBlock);
  });
  for (int i = 0; i < 2000; ++i) {
    EchoTap::Settings s;
    s.delayFrames = i % 2 ? 1631 : 6129;
    s.gain = i % 2 ? 150 : 180;
    s.pan = i % 2 ? 40 : 50;
    s.dryLevel = 240;
    tap.Publish(s);
    EchoTap::Settings back = EchoTap::Unpack(EchoTap::Pack(s, uint32_t(i)));
    ASSERT_EQ(back.delayFrames, s.delayFrames);
    ASSERT_EQ(back.gain, s.gain);
    ASSERT_EQ(back.pan, s.pan);
  }
  stop.store(true);
  mixer.join();
}

}  // namespace
}  // namespace vv

// The send bus of the real library: what is played with an effect unit is
// mixed apart, runs through the callback units in priority order and is
// heard only where an active send unit adds it to the main mix; the
// reverb of every 3-D sound.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "AudioSignal.h"
#include "AudioTones.h"
#include "OggVorbisEncoder.h"
#include "platform/OpenAlAudio.h"

namespace vv::platform {
namespace {

using test::RmsPerSide;
using test::Tone;

constexpr int kRate = 44100;
constexpr size_t kSettled = 2205;

// What a callback unit saw, and what it does: add an offset, then scale.
struct Unit {
  float add = 0.0f;
  float scale = 1.0f;
  bool passOriginal = false;  // hands the unprocessed block on instead
  std::atomic<int> calls{0};
  std::atomic<int> frames{0};
  std::atomic<float> loudestOriginal{0.0f};

  static float* Run(float* original, float* current, int frames, void* user) {
    auto* self = static_cast<Unit*>(user);
    ++self->calls;
    self->frames = frames;
    float loudest = 0.0f;
    for (int i = 0; i < 2 * frames; ++i) {
      loudest = std::max(loudest, std::fabs(original[i]));
      current[i] = (current[i] + self->add) * self->scale;
    }
    self->loudestOriginal = std::max(self->loudestOriginal.load(), loudest);
    return self->passOriginal ? original : current;
  }
};

double Mean(const std::vector<float>& stereo, size_t from) {
  double sum = 0.0;
  for (size_t i = 2 * from; i < stereo.size(); ++i) sum += stereo[i];
  return sum / double(stereo.size() - 2 * from);
}

class SendBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(audio.SetOutput(kAudioOutputOffline));
    ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
    const std::vector<uint8_t> wav = EncodeWav(Tone(440, 1.0, 0.5), 16);
    tone = audio.SampleLoad(wav.data(), wav.size(), kAudioHw2D | kAudioLoopNormal);
    ASSERT_NE(tone, nullptr);
  }
  std::vector<float> Render(double seconds) {
    std::vector<float> out(2 * size_t(seconds * kRate));
    EXPECT_TRUE(audio.Render(out.data(), int(out.size() / 2)));
    return out;
  }
  double Level(double seconds) {
    const std::vector<float> out = Render(seconds);
    return RmsPerSide(out, kSettled, out.size() / 2).left;
  }

  OpenAlAudio audio;
  AudioSample* tone = nullptr;
};

TEST_F(SendBus, ASoundOfTheBusIsHeardOnlyThroughAnActiveSendUnit) {
  EXPECT_EQ(audio.DspGetBufferLength(), 256);
  const double dry = [&] {
    const int channel = audio.PlaySoundEx(kAudioFree, tone, nullptr, false);
    const double level = Level(0.3);
    audio.StopSound(channel);
    return level;
  }();
  ASSERT_GT(dry, 0.1);

  AudioDspUnit* sendUnit = audio.DspCreate(nullptr, 400, nullptr);
  ASSERT_NE(sendUnit, nullptr);
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, tone, sendUnit, false), 0);
  EXPECT_LT(Level(0.2), 1e-6) << "units start inactive";
  ASSERT_TRUE(audio.DspSetActive(sendUnit, true));
  EXPECT_NEAR(Level(0.3), dry, dry * 0.01);

  // A unit after the send unit changes nothing that is heard.
  Unit late;
  late.scale = 0.0f;
  audio.DspSetActive(audio.DspCreate(&Unit::Run, 500, &late), true);
  EXPECT_NEAR(Level(0.3), dry, dry * 0.01);
  EXPECT_GT(late.calls, 0);
  EXPECT_EQ(late.frames, 256);

  audio.DspSetActive(sendUnit, false);
  EXPECT_LT(Level(0.2), 1e-6);
}

TEST_F(SendBus, UnitsRunInAscendingPriorityOnTheBusAlone) {
  AudioDspUnit* sendUnit = audio.DspCreate(nullptr, 400, nullptr);
  Unit scale, offset;
  scale.scale = 0.5f;
  offset.add = 0.1f;
  // Made in the other order: priority, not creation, decides.
  audio.DspSetActive(audio.DspCreate(&Unit::Run, 330, &scale), true);
  audio.DspSetActive(audio.DspCreate(&Unit::Run, 320, &offset), true);
  audio.DspSetActive(sendUnit, true);
  // The main mix's tone never reaches the units.
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, tone, nullptr, false), 0);
  const std::vector<float> out = Render(0.3);
  EXPECT_NEAR(Mean(out, kSettled), 0.05, 0.002) << "(x + 0.1) x 0.5, not x x 0.5 + 0.1";
  EXPECT_EQ(offset.loudestOriginal.load(), 0.0f);
}

TEST_F(SendBus, AUnitMayPassOnTheUnprocessedBlock) {
  AudioDspUnit* sendUnit = audio.DspCreate(nullptr, 400, nullptr);
  Unit silence, restore;
  silence.scale = 0.0f;
  restore.passOriginal = true;
  audio.DspSetActive(audio.DspCreate(&Unit::Run, 320, &silence), true);
  AudioDspUnit* restoring = audio.DspCreate(&Unit::Run, 330, &restore);
  audio.DspSetActive(restoring, true);
  audio.DspSetActive(sendUnit, true);
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, tone, sendUnit, false), 0);
  EXPECT_GT(Level(0.3), 0.1);

  // A freed unit is never called again.
  audio.DspFree(restoring);
  const int calls = restore.calls;
  EXPECT_LT(Level(0.2), 1e-6);
  EXPECT_EQ(restore.calls, calls);
  EXPECT_FALSE(audio.DspSetActive(restoring, true));
}

TEST_F(SendBus, StreamsPlayedWithAUnitGoThroughTheBus) {
  const std::vector<uint8_t> song = demo::EncodeOggVorbis(Tone(330, 0.5, 0.4, 2), 0.3f);
  AudioStream* stream = audio.StreamOpen(song.data(), song.size(), kAudioHw2D | kAudioLoadMemory);
  ASSERT_NE(stream, nullptr);
  AudioDspUnit* sendUnit = audio.DspCreate(nullptr, 400, nullptr);
  Unit half;
  half.scale = 0.5f;
  audio.DspSetActive(audio.DspCreate(&Unit::Run, 320, &half), true);
  ASSERT_GE(audio.StreamPlayEx(kAudioFree, stream, sendUnit, false), 0);
  EXPECT_LT(Level(0.1), 1e-6);
  audio.DspSetActive(sendUnit, true);
  const double halved = Level(0.2);
  EXPECT_GT(halved, 0.05);
  EXPECT_GT(half.loudestOriginal.load(), 0.2f);

  // Back on the main mix, the same stream plays at its full level.
  ASSERT_GE(audio.StreamPlayEx(kAudioFree, stream, nullptr, false), 0);
  ASSERT_TRUE(audio.StreamSetTime(stream, 0));
  EXPECT_NEAR(Level(0.2), 2.0 * halved, 0.1 * halved);
  EXPECT_TRUE(audio.StreamClose(stream));
}

// A click heard from 2 m ahead with the reverb set: the tail after the
// direct sound is the reverb's.
std::vector<float> ClickWithReverb(OpenAlAudio& audio, const AudioReverbProperties* reverb, double seconds) {
  PcmSound click{kRate, 1, std::vector<int16_t>(64, 0)};
  click.samples[0] = 30000;
  const std::vector<uint8_t> wav = EncodeWav(click, 16);
  AudioSample* sample = audio.SampleLoad(wav.data(), wav.size(), kAudioHw3D);
  if (reverb) {
    EXPECT_TRUE(audio.ReverbSetProperties(*reverb));
  }
  const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, true);
  const Vector3 ahead{0.0f, 0.0f, 2.0f};
  audio.Set3DAttributes(channel, &ahead, nullptr);
  audio.SetPaused(channel, false);
  std::vector<float> out(2 * size_t(seconds * kRate));
  audio.Render(out.data(), int(out.size() / 2));
  return out;
}

TEST(AudioReverb, PublishedEnvironmentsAndOff) {
  AudioReverbProperties p;
  EXPECT_FALSE(AudioReverbPreset(-1, &p));
  EXPECT_FALSE(AudioReverbPreset(26, &p));
  ASSERT_TRUE(AudioReverbPreset(7, &p));  // concert hall
  EXPECT_EQ(p.room, -1000);
  EXPECT_EQ(p.roomHF, -500);
  EXPECT_FLOAT_EQ(p.decayTime, 3.92f);
  EXPECT_EQ(p.reflections, -1230);
  EXPECT_EQ(p.reverb, -2);
  ASSERT_TRUE(AudioReverbPreset(25, &p));  // psychotic: the last
  EXPECT_FLOAT_EQ(p.decayTime, 7.56f);

  // Off: nothing after the click itself.
  for (bool set : {false, true}) {
    OpenAlAudio audio;
    audio.SetOutput(kAudioOutputOffline);
    audio.Init(kRate, kAudioChannelCount, 0);
    AudioReverbProperties off;
    const std::vector<float> out = ClickWithReverb(audio, set ? &off : nullptr, 0.5);
    EXPECT_GE(test::LastSound(out, 1e-4f), 0);
    EXPECT_LT(test::LastSound(out, 1e-4f), kRate / 50) << set;
  }
}

TEST(AudioReverb, ThreeDimensionalSoundsGetTheReverbsTail) {
  OpenAlAudio audio;
  audio.SetOutput(kAudioOutputOffline);
  audio.Init(kRate, kAudioChannelCount, 0);
  AudioReverbProperties hall;
  ASSERT_TRUE(AudioReverbPreset(7, &hall));
  const std::vector<float> out = ClickWithReverb(audio, &hall, 1.0);
  EXPECT_GT(RmsPerSide(out, kRate / 2, kRate).left, 1e-4) << "still ringing after half a second";
}

}  // namespace
}  // namespace vv::platform

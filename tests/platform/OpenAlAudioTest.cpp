/*
 * Checks the OpenAL audio library by measuring the sound it renders. The fixture opens it on the
 * offline output, where the mix advances as a test calls Render, so what is set between two
 * renders decides what the next one holds. Tones are synthesised, encoded as WAV or Ogg images,
 * loaded and played, and the interleaved stereo result is reduced to a level per side, a spectral
 * peak or an audible length. The tests outside the fixture open libraries of their own to compare
 * whole renders, to run the real-time outputs and to open the listed devices.
 */
#include "platform/OpenAlAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <AL/alc.h>

#include "AudioSignal.h"
#include "AudioTones.h"
#include "OggVorbisEncoder.h"
#include "platform/AudioDevices.h"

namespace vv::platform {
namespace {

using test::Decibels;
using test::RmsPerSide;
using test::SpectralPeak;
using test::Tone;

constexpr int kRate = 44100;
// The peak of the test tones. A sine's RMS is its peak over the root of two, so 0.5 gives a full
// level of about 0.354.
constexpr double kAmplitude = 0.5;
// The level of a side that plays the tone at its own level.
const double kFullLevel = kAmplitude / std::sqrt(2.0);
// Measures start after the first blocks, where sounds fade in.
constexpr size_t kSettled = 2205;

constexpr unsigned k2DStereo = kAudioHw2D | kAudioStereo;

// GoogleTest builds a new fixture for each test, so channels, listeners and the master volume
// start afresh every time.
class OfflineAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output is chosen before Init opens it. If either step fails, the test body doesn't run.
    ASSERT_TRUE(audio.SetOutput(kAudioOutputOffline));
    ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
  }

  // The encoded image lives only until this returns, so the tests rely on the sample not needing
  // it afterwards. A refused image gives null.
  AudioSample* Load(const PcmSound& sound, unsigned mode, int bits = 16) {
    const std::vector<uint8_t> image = EncodeWav(sound, bits);
    return audio.SampleLoad(image.data(), image.size(), mode);
  }
  // A looping 440 Hz tone of one second (a whole number of cycles).
  AudioSample* LoopingTone(unsigned mode, int channels = 1) {
    // With whole cycles the end of the loop meets its start without a jump, which would otherwise
    // add clicks to the level and the spectrum.
    return Load(Tone(440, 1.0, kAmplitude, channels), mode | kAudioLoopNormal);
  }

  // Two floats make a frame, left then right: 0.5 s is 22050 frames in 44100 floats. Each call
  // carries on where the previous one stopped.
  std::vector<float> Render(double seconds) {
    std::vector<float> out(2 * size_t(seconds * kRate));
    EXPECT_TRUE(audio.Render(out.data(), int(out.size() / 2)));
    return out;
  }
  // The first 2205 frames (50 ms) are rendered but not measured, so `seconds` has to be more than
  // 0.05.
  test::SideLevels Level(double seconds) {
    const std::vector<float> out = Render(seconds);
    return RmsPerSide(out, kSettled, out.size() / 2);
  }

  // Plays a 3-D sample at a place heard by the default listener (at the
  // origin facing +z) and gives the level of the next 0.3 s.
  test::SideLevels LevelAt(AudioSample* sample, const Vector3& where) {
    // Started paused, so that no block is mixed before the sound has its place.
    const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, true);
    EXPECT_GE(channel, 0);
    audio.Set3DAttributes(channel, &where, nullptr);
    audio.SetPaused(channel, false);
    const test::SideLevels level = Level(0.3);
    // Without this the looping sound would still be in the mix at the next measurement.
    audio.StopSound(channel);
    return level;
  }

  OpenAlAudio audio;
};

TEST_F(OfflineAudio, ATwoDimensionalToneKeepsItsPitchAndLevel) {
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, LoopingTone(k2DStereo, 2), nullptr, false), 0);
  const std::vector<float> out = Render(0.5);
  const test::SideLevels level = RmsPerSide(out, kSettled, out.size() / 2);
  EXPECT_NEAR(level.left, kFullLevel, 0.01 * kFullLevel);
  EXPECT_NEAR(level.right, kFullLevel, 0.01 * kFullLevel);
  // Half a percent of 440 Hz allows 2.2 Hz either way.
  EXPECT_NEAR(SpectralPeak(out, kRate, kSettled, out.size() / 2), 440.0, 440.0 * 0.005);
}

TEST_F(OfflineAudio, PanPlacesAMonoSoundToOneSide) {
  for (int pan : {0, 255}) {
    AudioSample* sample = LoopingTone(kAudioHw2D);
    ASSERT_TRUE(audio.SampleSetDefaults(sample, -1, -1, pan, -1));
    const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, false);
    const test::SideLevels level = Level(0.3);
    const double near = pan == 0 ? level.left : level.right;
    const double far = pan == 0 ? level.right : level.left;
    EXPECT_NEAR(near, kFullLevel, 0.01 * kFullLevel) << "pan " << pan;
    // The floor of 1e-9 keeps the division defined when the far side is wholly silent. 20 dB means
    // the far side has at most a tenth of the near one's level.
    EXPECT_GE(Decibels(near / std::max(far, 1e-9)), 20.0) << "pan " << pan;
    audio.StopSound(channel);
  }
}

TEST_F(OfflineAudio, VolumeIsLinearAndTheMasterScalesOnlyRelativeVolumes) {
  AudioSample* sample = LoopingTone(k2DStereo, 2);
  const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, false);
  const double full = Level(0.2).left;
  audio.SetVolume(channel, 128);
  // 128 / 255 is 0.502, or -5.99 dB, which lies within the 0.05 allowed around -6.
  EXPECT_NEAR(Decibels(Level(0.2).left / full), -6.0, 0.05);

  // A 660 Hz tone at an absolute volume beside the 440 Hz one.
  audio.SetVolume(channel, 255);
  const int absolute = audio.PlaySoundEx(kAudioFree, Load(Tone(660, 1.0, kAmplitude, 2), k2DStereo | kAudioLoopNormal),
                                         nullptr, false);
  audio.SetVolumeAbsolute(absolute, 255);
  // Silences the 440 Hz tone, whose volume is relative, and leaves the absolute one. The mix must
  // then peak at 660 Hz at the level of a single tone.
  audio.SetSFXMasterVolume(0);
  const std::vector<float> out = Render(0.3);
  EXPECT_NEAR(RmsPerSide(out, kSettled, out.size() / 2).left, kFullLevel, 0.01 * kFullLevel);
  EXPECT_NEAR(SpectralPeak(out, kRate, kSettled, out.size() / 2), 660.0, 660.0 * 0.005);
  EXPECT_TRUE(audio.IsPlaying(channel)) << "silenced, not stopped";

  audio.SetSFXMasterVolume(255);
  // Tones of different pitch add by power, so two equal ones give the root of two times one level:
  // 0.354 * 1.414 = 0.5.
  EXPECT_NEAR(Level(0.3).left, kFullLevel * std::sqrt(2.0), 0.02 * kFullLevel) << "both tones again";
}

TEST_F(OfflineAudio, TwiceTheFrequencyIsAnOctaveUpAndHalfAsLong) {
  AudioSample* sample = Load(Tone(440, 0.25, kAmplitude, 2), k2DStereo);
  for (int frequency : {kRate, 2 * kRate}) {
    // Held until the frequency is set, so the whole sound plays at that rate.
    const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, true);
    audio.SetFrequency(channel, frequency);
    audio.SetPaused(channel, false);
    const std::vector<float> out = Render(0.5);
    // The audible length runs from the first to the last frame above 0.01. At 44100 it should be
    // 0.25 s, at 88200 it should be 0.125 s.
    const double seconds = double(test::LastSound(out, 0.01f) - test::Onset(out, 0.01f)) / kRate;
    const double expected = 0.25 * kRate / frequency;
    EXPECT_NEAR(seconds, expected, 0.003) << frequency;
    // The spectrum is taken over the sounding part alone, leaving out the silence that fills the
    // rest of the half second.
    EXPECT_NEAR(SpectralPeak(out, kRate, 0, size_t(expected * kRate)), 440.0 * frequency / kRate, 440.0 * 0.01)
        << frequency;
    EXPECT_FALSE(audio.IsPlaying(channel)) << "a one-shot ends";
  }
}

TEST_F(OfflineAudio, AStartPositionSetWhilePausedSkipsTheStart) {
  AudioSample* sample = Load(Tone(440, 0.25, kAmplitude, 2), k2DStereo);
  const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, true);
  // 4410 frames is 0.1 s, which leaves 0.15 s of the quarter second to hear.
  EXPECT_TRUE(audio.SetCurrentPosition(channel, kRate / 10));
  // Frame 11025 equals the sample's length, so it is the first position refused. The length
  // measured below shows that the earlier position still holds.
  EXPECT_FALSE(audio.SetCurrentPosition(channel, kRate / 4)) << "past the end";
  audio.SetPaused(channel, false);
  const std::vector<float> out = Render(0.5);
  EXPECT_NEAR(double(test::LastSound(out, 0.01f) - test::Onset(out, 0.01f)) / kRate, 0.15, 0.003);
}

TEST_F(OfflineAudio, PausedChannelsHoldAndCountAsPlaying) {
  const int channel = audio.PlaySoundEx(kAudioFree, Load(Tone(440, 0.1, kAmplitude), kAudioHw2D), nullptr, true);
  EXPECT_TRUE(audio.IsPlaying(channel));
  // A paused channel adds nothing at all, hence the exact zero, and these 0.2 s use up none of its
  // 0.1 s sound.
  EXPECT_EQ(Level(0.2).left, 0.0);
  EXPECT_TRUE(audio.IsPlaying(channel));
  audio.SetPaused(channel, false);
  // Plays 0.08 s of the 0.1 s, so the sound is still unfinished when it is paused again.
  EXPECT_GT(Level(0.08).left, 0.1);
  audio.SetPaused(channel, true);
  EXPECT_EQ(Level(0.2).left, 0.0);
  audio.SetPaused(channel, false);
  // Longer than the 0.02 s that remain, so the one-shot reaches its end and its channel stops
  // counting as playing.
  Render(0.2);
  EXPECT_FALSE(audio.IsPlaying(channel));
}

TEST_F(OfflineAudio, ThreeDimensionalSoundsComeFromTheirSide) {
  AudioSample* sample = LoopingTone(kAudioHw3D);
  struct Case {
    Vector3 forward;
    Vector3 source;
    int side;  // -1 left, 0 centre, 1 right
  };
  // Facing +z, +x is to the right, and turning to -z swaps the sides. A source straight ahead or
  // straight behind is centred.
  const Case cases[] = {
      {{0, 0, 1}, {10, 0, 0}, 1},
      {{0, 0, 1}, {-10, 0, 0}, -1},
      {{0, 0, -1}, {10, 0, 0}, -1},
      {{1, 0, 0}, {10, 0, 0}, 0},
      {{0, 0, 1}, {0, 0, -10}, 0},
  };
  for (const Case& c : cases) {
    audio.ListenerSetAttributes(nullptr, nullptr, c.forward, {0, 1, 0});
    const test::SideLevels level = LevelAt(sample, c.source);
    // Positive when the right side is louder. Multiplying by `side` below turns a left case
    // positive too, so one bound of 20 dB serves both.
    const double balance = Decibels(level.right / level.left);
    if (c.side == 0) EXPECT_NEAR(balance, 0.0, 0.1) << c.source.x << "," << c.source.z;
    else EXPECT_GE(c.side * balance, 20.0) << c.source.x << "," << c.source.z;
  }
}

TEST_F(OfflineAudio, LevelFallsWithDistanceBeyondTheMinimum) {
  AudioSample* sample = LoopingTone(kAudioHw3D);
  // Level goes as minimum over distance: at 4 it is 2 / 4, or -6.02 dB, and at 20 it is 2 / 20, or
  // -20 dB. The huge maximum keeps the far limit out of these measurements.
  ASSERT_TRUE(audio.SampleSetMinMaxDistance(sample, 2.0f, 1e9f));
  const double atMinimum = LevelAt(sample, {0, 0, 2}).left;
  EXPECT_NEAR(Decibels(LevelAt(sample, {0, 0, 4}).left / atMinimum), -6.02, 0.05);
  EXPECT_NEAR(Decibels(LevelAt(sample, {0, 0, 20}).left / atMinimum), -20.0, 0.05);
  EXPECT_NEAR(Decibels(LevelAt(sample, {0, 0, 1}).left / atMinimum), 0.0, 0.05) << "clamped inside the minimum";
}

TEST_F(OfflineAudio, DopplerShiftsByTheVelocitiesGiven) {
  AudioSample* sample = LoopingTone(kAudioHw3D);
  struct Case {
    Vector3 sourceVelocity;
    Vector3 listenerVelocity;
    double hz;
  };
  // The source is ahead on +z, so a negative z velocity brings it nearer. With sound at 340 and a
  // speed of 34, approaching gives 440 * 340 / 306 = 488.9 Hz and leaving gives 400 Hz. Motion
  // across the line of sight changes nothing.
  const Case cases[] = {
      {{0, 0, -34}, {}, 440.0 * 340.0 / 306.0},  // source approaching
      {{0, 0, 34}, {}, 440.0 * 340.0 / 374.0},   // source leaving
      {{}, {0, 0, 34}, 440.0 * 374.0 / 340.0},   // listener approaching
      {{34, 0, 0}, {}, 440.0},                   // passing across
  };
  const Vector3 where{0, 0, 30};
  for (const Case& c : cases) {
    audio.ListenerSetAttributes(nullptr, &c.listenerVelocity, {0, 0, 1}, {0, 1, 0});
    const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, false);
    // The place stays the same for the whole render, so the shift can come only from the
    // velocities passed in.
    audio.Set3DAttributes(channel, &where, &c.sourceVelocity);
    const std::vector<float> out = Render(0.5);
    EXPECT_NEAR(SpectralPeak(out, kRate, kSettled, out.size() / 2), c.hz, c.hz * 0.005) << c.hz;
    audio.StopSound(channel);
  }
  // A 2-D sound moves with the listener: it never shifts.
  const Vector3 moving{0, 0, 34};
  audio.ListenerSetAttributes(nullptr, &moving, {0, 0, 1}, {0, 1, 0});
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, LoopingTone(kAudioHw2D), nullptr, false), 0);
  const std::vector<float> out = Render(0.5);
  EXPECT_NEAR(SpectralPeak(out, kRate, kSettled, out.size() / 2), 440.0, 440.0 * 0.001);
}

TEST_F(OfflineAudio, SeveralListenersHearEachSoundCentredFromTheNearest) {
  AudioSample* sample = LoopingTone(kAudioHw3D);
  // The level at 5 m with one listener, kept as the reference for the same distance from the
  // second listener.
  const double single = LevelAt(sample, {0, 0, 5}).left;

  const Vector3 places[] = {{0, 0, 0}, {100, 0, 0}};
  for (int i = 0; i < 2; ++i) {
    // Picks the listener that the next ListenerSetAttributes call describes, and sets how many
    // there are.
    ASSERT_TRUE(audio.ListenerSetCurrent(i, 2));
    audio.ListenerSetAttributes(&places[i], nullptr, {0, 0, 1}, {0, 1, 0});
  }
  audio.Update();
  // 5 m from the second listener, off to its right and ahead.
  const test::SideLevels level = LevelAt(sample, {103, 0, 4});
  // Seen from (100, 0, 0) the sound is at (3, 0, 4), 5 m away, while the first listener is 103 m
  // off. Both sides must match although it lies to the right.
  EXPECT_NEAR(Decibels(level.left / level.right), 0.0, 0.05);
  EXPECT_NEAR(level.left, single, 0.01 * single);

  // Back to one listener: the sound is on its right again, 103 m away.
  ASSERT_TRUE(audio.ListenerSetCurrent(0, 1));
  const test::SideLevels one = LevelAt(sample, {103, 0, 4});
  EXPECT_GT(one.right, 10 * one.left);
  // An index equal to the count is refused, and so is a count of 5 even with a valid index.
  EXPECT_FALSE(audio.ListenerSetCurrent(2, 2));
  EXPECT_FALSE(audio.ListenerSetCurrent(0, 5));
}

TEST_F(OfflineAudio, PrioritiesAndReservationDecideWhichSoundsGetAChannel) {
  AudioSample* sample = LoopingTone(kAudio2D);
  audio.SampleSetDefaults(sample, -1, -1, -1, 100);
  std::vector<int> channels;
  for (int i = 0; i < kAudioChannelCount; ++i) channels.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  // The low twelve bits of a handle are its slot number, and empty slots fill in order from 0.
  for (int i = 0; i < kAudioChannelCount; ++i) ASSERT_EQ(channels[size_t(i)] & 0xFFF, i);
  // Makes slot 7 the only one below 100, so the play at priority 50 has just one channel it can
  // take.
  audio.SetPriority(channels[7], 20);

  audio.SampleSetDefaults(sample, -1, -1, -1, 10);
  EXPECT_EQ(audio.PlaySoundEx(kAudioFree, sample, nullptr, false), -1) << "nothing as low as 10";
  audio.SampleSetDefaults(sample, -1, -1, -1, 50);
  const int stolen = audio.PlaySoundEx(kAudioFree, sample, nullptr, false);
  EXPECT_EQ(stolen & 0xFFF, 7);
  EXPECT_FALSE(audio.IsPlaying(channels[7])) << "the old handle no longer reaches the slot";
  EXPECT_FALSE(audio.StopSound(channels[7]));
  EXPECT_TRUE(audio.IsPlaying(stolen));
  EXPECT_TRUE(audio.IsPlaying(7)) << "a bare slot number";

  // Reservation outranks priority: even at 255 a play on kAudioFree then finds no channel.
  for (int i = 0; i < kAudioChannelCount; ++i) audio.SetReserved(i, true);
  audio.SampleSetDefaults(sample, -1, -1, -1, 255);
  EXPECT_EQ(audio.PlaySoundEx(kAudioFree, sample, nullptr, false), -1);
  // Stopping does not free a reserved slot for FREE, but a slot number may
  // still be played on.
  audio.StopSound(3);
  EXPECT_EQ(audio.PlaySoundEx(kAudioFree, sample, nullptr, false), -1);
  EXPECT_EQ(audio.PlaySoundEx(3, sample, nullptr, false) & 0xFFF, 3);
}

TEST_F(OfflineAudio, EveryImageOfOneToneRendersAlike) {
  const PcmSound mono = Tone(440, 1.0, kAmplitude, 1);
  const PcmSound stereo = Tone(440, 1.0, kAmplitude, 2);
  const std::vector<uint8_t> oggMono = demo::EncodeOggVorbis(mono, 0.6f);
  const std::vector<uint8_t> oggStereo = demo::EncodeOggVorbis(stereo, 0.6f);
  const unsigned mode = kAudioHw3D | kAudioLoopNormal;
  // A 3-D sample is folded to mono when loaded, which is why the stereo images can be held to the
  // same level as the mono ones.
  const std::pair<const char*, AudioSample*> images[] = {
      {"16-bit mono", Load(mono, mode)},
      {"8-bit mono", Load(mono, mode, 8)},
      {"16-bit stereo", Load(stereo, mode)},
      {"Ogg mono", audio.SampleLoad(oggMono.data(), oggMono.size(), mode)},
      {"Ogg stereo", audio.SampleLoad(oggStereo.data(), oggStereo.size(), mode)},
  };
  double reference = 0.0;
  for (const auto& [name, sample] : images) {
    ASSERT_NE(sample, nullptr) << name;
    // The length counts sample frames, so one second is 44100 whatever the channels, the sample
    // width or the encoding.
    EXPECT_EQ(audio.SampleGetLength(sample), kRate) << name;
    const int channel = audio.PlaySoundEx(kAudioFree, sample, nullptr, true);
    const Vector3 ahead{0, 0, 1};
    audio.Set3DAttributes(channel, &ahead, nullptr);
    audio.SetPaused(channel, false);
    const std::vector<float> out = Render(0.3);
    const test::SideLevels level = RmsPerSide(out, kSettled, out.size() / 2);
    // The first image, 16-bit mono, sets the level for the others. The 2 percent allowed leaves
    // room for 8-bit rounding and Vorbis loss.
    if (reference == 0.0) reference = level.left;
    EXPECT_NEAR(level.left, reference, 0.02 * reference) << name;
    EXPECT_NEAR(level.right, level.left, 0.001 * reference) << name;
    EXPECT_NEAR(SpectralPeak(out, kRate, kSettled, out.size() / 2), 440.0, 440.0 * 0.005) << name;
    audio.StopSound(channel);
  }
}

TEST_F(OfflineAudio, BadImagesGiveNoSample) {
  std::vector<uint8_t> image = EncodeWav(Tone(440, 0.1, kAmplitude), 16);
  image.resize(image.size() / 2);  // the data chunk now claims more than there is
  EXPECT_EQ(audio.SampleLoad(image.data(), image.size(), kAudioHw3D), nullptr);
  EXPECT_EQ(audio.SampleLoad(nullptr, 0, kAudioHw3D), nullptr);
  // A failed load can be handed straight to a play: the null sample gives -1 and no channel.
  EXPECT_EQ(audio.PlaySoundEx(kAudioFree, nullptr, nullptr, false), -1);
}

// The same calls give the same mix, sample for sample.
TEST(OpenAlAudio, TwoRendersAreIdentical) {
  // Builds a library from scratch on each call and mixes a moving, pitch-changing loop with a
  // one-shot that joins at step 3.
  auto render = [] {
    OpenAlAudio audio;
    audio.SetOutput(kAudioOutputOffline);
    audio.Init(kRate, kAudioChannelCount, 0);
    const std::vector<uint8_t> engine = EncodeWav(Tone(110, 0.5, 0.3), 16);
    const std::vector<uint8_t> beep = EncodeWav(Tone(880, 0.1, 0.3, 2), 8);
    AudioSample* loop = audio.SampleLoad(engine.data(), engine.size(), kAudioHw3D | kAudioLoopNormal);
    AudioSample* shot = audio.SampleLoad(beep.data(), beep.size(), kAudioHw2D | kAudioStereo);
    const int car = audio.PlaySoundEx(kAudioFree, loop, nullptr, false);
    std::vector<float> out(2 * kRate / 2);
    for (int step = 0; step < 10; ++step) {
      const Vector3 place{float(step) - 5.0f, 0.0f, 8.0f}, speed{20.0f, 0.0f, 0.0f};
      audio.Set3DAttributes(car, &place, &speed);
      if (step == 3) audio.PlaySoundEx(kAudioFree, shot, nullptr, false);
      audio.SetFrequency(car, 44100 + step * 1000);
      // Ten steps of 2205 frames fill the half second exactly. Step 3, for example, writes from
      // float 2 * 3 * 2205 = 13230.
      audio.Render(out.data() + 2 * size_t(step) * (kRate / 20), kRate / 20);
    }
    return out;
  };
  const std::vector<float> first = render();
  const std::vector<float> second = render();
  // Two silent renders would be equal as well, so the mix must be shown to hold sound first.
  EXPECT_GT(RmsPerSide(first, 0, first.size() / 2).left, 0.01);
  EXPECT_TRUE(first == second);
}

// Mixes opened ahead on PrepareInit's thread are the ones Init would open:
// the same sounds give the same samples, on the main mix and through the
// send bus, whether they were prepared at Init's rate, at another (dropped
// and opened again) or not at all; prepared mixes never taken over go with
// the library.
TEST(OpenAlAudio, MixesPreparedAheadRenderAsInitsOwn) {
  const std::vector<uint8_t> wav = EncodeWav(Tone(440, 0.5, 0.3), 16);
  // A rate of 0 stands for no preparation, which gives the render that the prepared ones are
  // compared with.
  auto render = [&wav](int preparedRate) {
    OpenAlAudio audio;
    audio.SetOutput(kAudioOutputOffline);
    if (preparedRate) audio.PrepareInit(preparedRate);
    EXPECT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
    AudioSample* tone = audio.SampleLoad(wav.data(), wav.size(), kAudioHw2D | kAudioLoopNormal);
    AudioDspUnit* sendUnit = audio.DspCreate(nullptr, 400, nullptr);
    audio.DspSetActive(sendUnit, true);
    audio.PlaySoundEx(kAudioFree, tone, nullptr, false);
    // The same tone plays a second time through the unit, so a difference in either the main mix
    // or the send bus would show in the output.
    audio.PlaySoundEx(kAudioFree, tone, sendUnit, false);
    std::vector<float> out(2 * kRate / 4);
    audio.Render(out.data(), int(out.size() / 2));
    return out;
  };
  const std::vector<float> own = render(0);
  ASSERT_GT(RmsPerSide(own, kSettled, own.size() / 2).left, 0.1);
  // kRate matches what Init asks for, so the prepared mixes can be taken over. 22050 doesn't,
  // which covers the case of dropping them and opening again.
  for (int preparedRate : {kRate, 22050}) EXPECT_TRUE(render(preparedRate) == own) << preparedRate;

  OpenAlAudio unused;
  unused.PrepareInit(kRate);
  unused.PrepareInit(kRate);  // one preparation at a time; the second is ignored
  OpenAlAudio closed;
  closed.PrepareInit(kRate);
  closed.Close();
  EXPECT_TRUE(closed.SetOutput(kAudioOutputOffline)) << "a closed library is not open";
}

// Real-time outputs mix on their own thread: sounds start and end on time
// whether the mix reaches a device or is discarded. Each opening says in one
// line where the sound goes, or that the game is silent.
TEST(OpenAlAudio, RealTimeOutputsPlaySoundsToTheirEnd) {
  for (int output : {kAudioOutputNoSound, kAudioOutputOpenAl}) {
    OpenAlAudio audio;
    ASSERT_TRUE(audio.SetOutput(output));
    audio.SetDriver(1000);  // a device that is not there: the default one
    // Capture surrounds Init alone, as the line about where the sound goes is written while the
    // output opens.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(audio.Init(22050, kAudioChannelCount, 0));
    // The sound library may add lines of its own.
    const std::string all = testing::internal::GetCapturedStderr();
    std::string said;
    // Collects the lines that begin with "sound: " and passes over the same words in mid-line. If
    // the last line has no newline, the length wraps to a huge value, substr stops at the end of
    // the text and the search finishes.
    for (size_t at = 0; (at = all.find("sound: ", at)) != std::string::npos; at = all.find('\n', at))
      if (at == 0 || all[at - 1] == '\n') said += all.substr(at, all.find('\n', at) + 1 - at);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << all;
    const bool silent = said.find("the game is silent") != std::string::npos;
    if (output == kAudioOutputNoSound) EXPECT_TRUE(silent) << said;
    else EXPECT_NE(silent, said.find("playing on") != std::string::npos) << said;
    EXPECT_FALSE(audio.Render(nullptr, 0)) << "only the offline output renders for the caller";
    const std::vector<uint8_t> image = EncodeWav(Tone(440, 0.05, kAmplitude), 16);
    const int channel = audio.PlaySoundEx(kAudioFree, audio.SampleLoad(image.data(), image.size(), kAudioHw2D),
                                          nullptr, false);
    EXPECT_TRUE(audio.IsPlaying(channel));
    // Only a far bound against a hang: on a busy machine the mixer thread
    // may wait long for a core.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The mixer thread ends the sound on its own, so the test can only poll. Normally this is over
    // soon after the 0.05 s tone.
    while (audio.IsPlaying(channel) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(audio.IsPlaying(channel)) << output;
    audio.Close();
  }
}

// The setup offers only devices that play: a machine without a sound card
// listed ALSA's default device, which then did not open, and the game chose
// it and was silent with no word in the game.
TEST(PlaybackDevices, EveryListedDeviceOpens) {
  for (const std::string& name : QueryPlaybackDevices()) {
    ALCdevice* device = alcOpenDevice(name.c_str());
    // An expectation rather than an assertion, so one device that fails doesn't keep the rest from
    // being tried. An empty list passes, as on a machine with no sound output.
    EXPECT_NE(device, nullptr) << name;
    if (device) alcCloseDevice(device);
  }
}

}  // namespace
}  // namespace vv::platform

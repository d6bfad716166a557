/*
 * Holds the fake audio library to the real one's behaviour and pins the text of its call log. Each
 * script drives an AudioLibrary through a fixed run of calls and collects the answers, handles
 * included, as plain numbers. The first test runs every script on both libraries and compares the
 * two lists, so a script states no expected values itself. The second test uses the fake alone and
 * compares its `calls` with the exact lines expected.
 */
#include "platform/FakeAudioLibrary.h"

#include <gtest/gtest.h>

#include "AudioTones.h"
#include "OggVorbisEncoder.h"
#include "platform/OpenAlAudio.h"

namespace vv::platform {
namespace {

// A script of channel calls; what each call answered.
std::vector<int> PlayScript(AudioLibrary& audio) {
  const std::vector<uint8_t> image = EncodeWav(test::Tone(440, 0.1, 0.5), 16);
  AudioSample* sample = audio.SampleLoad(image.data(), image.size(), kAudio2D | kAudioLoopNormal);
  std::vector<int> answers;
  audio.SampleSetDefaults(sample, -1, 200, -1, 100);
  // Fills every channel, so the later plays must compete by priority. The sixth one starts paused,
  // and answers[i] is the handle of play i from here on.
  for (int i = 0; i < kAudioChannelCount; ++i) answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, i == 5));
  // Channel 7 becomes the one weak spot at 20 among the 100s: the play at priority 10 below can't
  // displace it, the one at 50 can.
  answers.push_back(audio.SetPriority(answers[7], 20));
  audio.SampleSetDefaults(sample, -1, -1, -1, 10);
  answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  audio.SampleSetDefaults(sample, -1, -1, -1, 50);
  answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  answers.push_back(audio.IsPlaying(answers[7]));
  // A bare slot number, where the line before asks with the handle from the first play on that
  // slot.
  answers.push_back(audio.IsPlaying(7));
  answers.push_back(audio.IsPlaying(answers[5]));
  answers.push_back(audio.StopSound(answers[5]));
  answers.push_back(audio.IsPlaying(5));
  answers.push_back(audio.SetReserved(9, true));
  answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  answers.push_back(audio.PlaySoundEx(9, sample, nullptr, false));
  answers.push_back(audio.SetVolume(answers[7], 10));
  answers.push_back(audio.SetCurrentPosition(answers.back(), 1 << 20));
  answers.push_back(audio.SetFrequency(4096, 100));
  // Index 3 is out of range for three listeners, which count from 0 to 2.
  answers.push_back(audio.ListenerSetCurrent(3, 3));
  return answers;
}

// A script of stream calls among full channels.
std::vector<int> StreamScript(AudioLibrary& audio) {
  const std::vector<uint8_t> ogg = demo::EncodeOggVorbis(test::Tone(440, 0.2, 0.5, 2, 22050), 0.2f);
  const std::vector<uint8_t> wav = EncodeWav(test::Tone(440, 0.1, 0.5), 16);
  AudioSample* sample = audio.SampleLoad(wav.data(), wav.size(), kAudio2D | kAudioLoopNormal);
  audio.SampleSetDefaults(sample, -1, -1, -1, 255);
  std::vector<int> answers;
  answers.push_back(audio.StreamOpen(wav.data(), wav.size(), kAudioHw2D) == nullptr);
  AudioStream* stream = audio.StreamOpen(ogg.data(), ogg.size(), kAudioHw2D | kAudioLoopNormal);
  answers.push_back(stream != nullptr);
  for (int i = 0; i < 10; ++i) answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  const int music = audio.StreamPlay(kAudioFree, stream);
  answers.push_back(music);
  // As many plays as there are channels, on top of the ten and the stream, so sounds are bound to
  // contend for slots while the music runs.
  for (int i = 0; i < kAudioChannelCount; ++i) answers.push_back(audio.PlaySoundEx(kAudioFree, sample, nullptr, false));
  answers.push_back(audio.IsPlaying(music));
  answers.push_back(audio.StreamSetTime(stream, 5000));
  answers.push_back(audio.StreamSetTime(stream, 50));
  const int moved = audio.StreamPlayEx(3, stream, nullptr, true);
  answers.push_back(moved);
  answers.push_back(audio.IsPlaying(music));
  answers.push_back(audio.IsPlaying(moved));
  answers.push_back(audio.SetVolumeAbsolute(moved, 100));
  answers.push_back(audio.StreamClose(stream));
  answers.push_back(audio.IsPlaying(moved));
  answers.push_back(audio.StreamPlay(kAudioFree, stream));
  answers.push_back(audio.StreamClose(stream));
  return answers;
}

TEST(FakeAudioLibrary, KeepsChannelsAsTheRealLibraryDoes) {
  // Each script gets a fresh pair of libraries, as handles and channel states left by one would
  // change the answers of the next.
  for (auto* script : {&PlayScript, &StreamScript}) {
    OpenAlAudio real;
    // No device is needed, and as nothing calls Render, no sound runs out while a script asks
    // about it.
    real.SetOutput(kAudioOutputOffline);
    ASSERT_TRUE(real.Init(22050, kAudioChannelCount, 0));
    FakeAudioLibrary fake;
    EXPECT_EQ(script(fake), script(real));
  }
}

TEST(FakeAudioLibrary, RecordsWhatWasAsked) {
  FakeAudioLibrary fake;
  const std::vector<uint8_t> image = EncodeWav(test::Tone(440, 0.1, 0.5, 2, 22050), 8);
  AudioSample* sample = fake.SampleLoad(image.data(), image.size(), kAudioHw3D);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->channels, 1) << "a 3-D sample is mono";
  // Twenty bytes end inside the WAV header, so no sample comes back. The log still gets a line,
  // with #0 for the missing sample.
  EXPECT_EQ(fake.SampleLoad(image.data(), 20, kAudioHw3D), nullptr);
  // The log shows this handle as 4096, or 0x1000: slot 0 in the low twelve bits and a 1 above
  // them.
  const int channel = fake.PlaySoundEx(kAudioFree, sample, nullptr, true);
  const Vector3 place{1, 2, 3};
  fake.Set3DAttributes(channel, &place, nullptr);
  fake.SetPaused(channel, false);
  // Ends the sound on request, as no time passes in this test. The expected log has no line for
  // this call or for IsPlaying.
  fake.Finish(channel);
  EXPECT_FALSE(fake.IsPlaying(channel));
  const std::vector<std::string> expected = {
      "SampleLoad(" + std::to_string(image.size()) + ",4096,#1)",
      "SampleLoad(20,4096,#0)",
      "PlaySoundEx(-1,#1,1,4096)",
      "Set3DAttributes(4096,(1,2,3),-)",
      "SetPaused(4096,0)",
  };
  EXPECT_EQ(fake.calls, expected);
}

}  // namespace
}  // namespace vv::platform

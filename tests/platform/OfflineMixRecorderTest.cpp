#include "platform/OfflineMixRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "AudioTones.h"
#include "TempDir.h"
#include "platform/OpenAlAudio.h"
#include "platform/SampleImage.h"

namespace vv::platform {
namespace {

constexpr int kRate = 22050;

std::optional<PcmSound> ReadWav(const std::string& path, std::string* why = nullptr) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeWav(bytes.data(), bytes.size(), why);
}

int Peak(const PcmSound& sound) {
  int peak = 0;
  for (int16_t v : sound.samples) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

// The file reads whole while it grows, holds what played, and grows at the
// pace of the clock (a device's), not as fast as the mix can render.
TEST(OfflineMixRecorder, WritesTheMixAtRealPaceIntoAFileThatReadsWholeAtAnyMoment) {
  OpenAlAudio audio;
  ASSERT_TRUE(audio.SetOutput(kAudioOutputOffline));
  ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
  const std::vector<uint8_t> image = EncodeWav(test::Tone(440, 1.0, 0.5, 1, kRate), 16);
  AudioSample* tone = audio.SampleLoad(image.data(), image.size(), kAudioHw2D | kAudioLoopNormal);
  ASSERT_NE(tone, nullptr);
  ASSERT_GE(audio.PlaySoundEx(kAudioFree, tone, nullptr, false), 0);

  test::TempDir dir;
  const std::string path = dir / "mix.wav";
  OfflineMixRecorder recorder;
  ASSERT_TRUE(recorder.Start(audio, path));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Until the recorder's thread has written its first blocks (it may wait
  // long for a core on a loaded machine) the file is a whole header with
  // no sound yet: that, and nothing else, may keep it from reading.
  std::optional<PcmSound> growing;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
    std::string why;
    growing = ReadWav(path, &why);
    if (growing || std::chrono::steady_clock::now() > until) break;
    ASSERT_EQ(why, "it holds no sound");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(growing);
  EXPECT_EQ(growing->rate, kRate);
  EXPECT_EQ(growing->channels, 1);
  // The recorder's thread may wait long for a core on a loaded machine:
  // past the sleep, the file's growth says it wrote more (the bound only
  // guards a hang).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (std::optional<PcmSound> now = ReadWav(path); !now || now->Frames() <= growing->Frames();
       now = ReadWav(path)) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  recorder.Stop();
  const auto ran = std::chrono::steady_clock::now() - recorder.StartedAt();
  const std::optional<PcmSound> whole = ReadWav(path);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->Frames(), growing->Frames());
  // No more than the time that passed (and a block or two more).
  const double seconds = std::chrono::duration<double>(ran).count();
  EXPECT_LE(double(whole->Frames()), seconds * kRate + 8 * 256);
  EXPECT_GT(Peak(*whole), 5000);
  audio.Close();
}

TEST(OfflineMixRecorder, StartsOnlyOnAnOpenOfflineOutputAndAFileItCanMake) {
  test::TempDir dir;
  OfflineMixRecorder recorder;
  OpenAlAudio closed;
  EXPECT_FALSE(recorder.Start(closed, dir / "mix.wav"));
  OpenAlAudio audio;
  ASSERT_TRUE(audio.SetOutput(kAudioOutputOffline));
  ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
  EXPECT_FALSE(recorder.Start(audio, dir / "no-such-folder/mix.wav"));
  EXPECT_FALSE(recorder.Running());
}

}  // namespace
}  // namespace vv::platform

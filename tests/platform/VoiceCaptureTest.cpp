/*
 * Checks FileVoiceCapture, which feeds a WAV image into a ring of 8000 mono samples as if it were
 * being recorded. At the stepped pace Advance says how many samples are due, at the real pace the
 * clock does. The tests then ask for RecordPosition and Lock a range behind it, and the ramp in
 * the file shows which source sample landed in which place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/SampleImage.h"
#include "platform/VoiceCapture.h"

namespace vv::platform {
namespace {

// A ramp: sample i holds i, so every read shows where it came from.
std::vector<uint8_t> RampWav(int frames, int rate, int channels = 1) {
  PcmSound sound;
  sound.rate = rate;
  sound.channels = channels;
  // Both sides of a frame get the same value, so mixing to mono leaves the ramp as it is. The wrap
  // at 30000 keeps the values within int16_t.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) sound.samples.push_back(int16_t(i % 30000));
  return EncodeWav(sound, 16);
}

std::vector<int16_t> Read(const VoiceCapture::Parts& parts) {
  std::vector<int16_t> out(parts.first, parts.first + parts.firstSamples);
  // A range that does not cross the ring's end has no second part.
  if (parts.second) out.insert(out.end(), parts.second, parts.second + parts.secondSamples);
  return out;
}

TEST(VoiceCapture, SteppedFileFillsTheRingAndAWrappedRangeReadsInTwoPartsInOrder) {
  auto wav = RampWav(20000, 8000);
  auto capture = FileVoiceCapture::FromWavImage(wav.data(), wav.size(), FileVoiceCapture::Pace::Stepped, false);
  ASSERT_TRUE(capture->Connected());
  EXPECT_EQ(capture->RecordPosition(), 0);  // nothing recorded yet
  capture->Advance(7900);
  EXPECT_EQ(capture->RecordPosition(), 7900);
  capture->Advance(200);
  // 7900 + 200 = 8100 samples, which is 100 past the end of the 8000-sample ring.
  EXPECT_EQ(capture->RecordPosition(), 100);

  VoiceCapture::Parts parts = capture->Lock(7900, 200);
  EXPECT_EQ(parts.firstSamples, 100);
  EXPECT_EQ(parts.secondSamples, 100);
  std::vector<int16_t> read = Read(parts);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(read[size_t(i)], 7900 + i) << i;

  // More than the ring since the last look: the newest ring less one.
  capture->Advance(9000);
  // The position moves by 7999, from 100 to 99. A full 8000 would bring it back to 100 and look as
  // if nothing had been recorded.
  EXPECT_EQ(capture->RecordPosition(), (100 + 7999) % 8000);
  // With the position at 99, index 98 holds the newest of 8100 + 9000 = 17100 samples, whose value
  // is 17099.
  EXPECT_EQ(Read(capture->Lock(0, 99)).back(), int16_t((8100 + 9000 - 1) % 30000));

  // Past the end of an unlooped file, silence is recorded.
  capture->Advance(5000);
  // 22100 samples are now due from a file of 20000, so the newest one lies in the silence.
  int position = capture->RecordPosition();
  EXPECT_EQ(Read(capture->Lock(position - 1, 1))[0], 0);
}

TEST(VoiceCapture, FilesOfOtherRatesAndSidesAreBroughtToMonoAt8000AndBadOnesConnectNothing) {
  auto wav = RampWav(1600, 16000, 2);
  auto capture = FileVoiceCapture::FromWavImage(wav.data(), wav.size(), FileVoiceCapture::Pace::Stepped, true);
  ASSERT_TRUE(capture->Connected());
  capture->Advance(1000);  // the 800 samples and 200 of the next loop
  EXPECT_EQ(capture->RecordPosition(), 1000);
  std::vector<int16_t> read = Read(capture->Lock(0, 1000));
  // At half the rate, sample 400 comes from source frame 800; sample 800 is the first of the
  // second pass.
  EXPECT_EQ(read[400], 800);
  EXPECT_EQ(read[800], 0);

  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 1, 2, 3};
  auto bad = FileVoiceCapture::FromWavImage(junk.data(), junk.size(), FileVoiceCapture::Pace::Stepped, true);
  EXPECT_FALSE(bad->Connected());
  bad->Advance(100);
  EXPECT_EQ(bad->RecordPosition(), 0);
  std::string error;
  EXPECT_FALSE(FileVoiceCapture::FromFile("/nonexistent/voice.wav", FileVoiceCapture::Pace::RealTime, true, &error)
                   ->Connected());
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(VoiceCapture, RealPaceRecordsTheSamplesDueSinceTheFirstLook) {
  auto wav = RampWav(8000, 8000);
  auto capture = FileVoiceCapture::FromWavImage(wav.data(), wav.size(), FileVoiceCapture::Pace::RealTime, true);
  auto start = std::chrono::steady_clock::now();
  capture->RecordPosition();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int position = capture->RecordPosition();
  auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // The sleep lasts at least 100 ms, which is 800 samples at 8000 a second. The upper bound uses a
  // span that begins before the first look and ends after the second, plus one for the truncated
  // division.
  EXPECT_GE(position, 800);
  EXPECT_LE(capture->Delivered(), waited.count() * 8000 / 1000000 + 1);
  EXPECT_EQ(Read(capture->Lock(0, position)).back(), int16_t(position - 1));
}

TEST(VoiceCapture, TheProgramTakesTheVoiceFileFromTheEnvironment) {
  ::setenv("VELVANE_VOICE_FILE", "/nonexistent/voice.wav", 1);
  auto capture = OpenProgramVoiceCapture();
  ::unsetenv("VELVANE_VOICE_FILE");
  EXPECT_FALSE(capture->Connected());
  // An unreadable file still yields a file capture, not some other kind in its place.
  EXPECT_NE(dynamic_cast<FileVoiceCapture*>(capture.get()), nullptr);
}

}  // namespace
}  // namespace vv::platform

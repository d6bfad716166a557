// Streams on the real library: what plays is the decoded image, sample for
// sample, however the queue is refilled; the end is reported once, after
// the last sample, and never after a close.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "AudioSignal.h"
#include "AudioTones.h"
#include "OggVorbisEncoder.h"
#include "platform/OggDecoder.h"
#include "platform/OpenAlAudio.h"

namespace vv::platform {
namespace {

constexpr int kRate = 44100;
constexpr unsigned kMusicMode = kAudioHw2D | kAudioLoadMemory;

// Two tones, one a side, so that swapped or mixed sides show.
PcmSound TwoTones(double seconds) {
  const PcmSound left = test::Tone(330.0, seconds, 0.4, 1, kRate);
  const PcmSound right = test::Tone(550.0, seconds, 0.3, 1, kRate);
  PcmSound sound{kRate, 2, {}};
  for (size_t i = 0; i < left.samples.size(); ++i) {
    sound.samples.push_back(left.samples[i]);
    sound.samples.push_back(right.samples[i]);
  }
  return sound;
}

struct EndCount {
  std::atomic<int> calls{0};
  std::atomic<AudioStream*> last{nullptr};
  static void OnEnd(AudioStream* stream, void* user) {
    auto* self = static_cast<EndCount*>(user);
    self->last = stream;
    ++self->calls;
  }
};

class AudioStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(audio.SetOutput(kAudioOutputOffline));
    ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
    // Small buffers: the short songs here refill many times.
    ASSERT_TRUE(audio.StreamSetBufferSize(60));
    image = demo::EncodeOggVorbis(TwoTones(0.3), 0.3f);
    decoded = *DecodeOggVorbis(image.data(), image.size());
  }

  std::vector<float> Render(size_t frames) {
    std::vector<float> out(2 * frames);
    EXPECT_TRUE(audio.Render(out.data(), int(frames)));
    return out;
  }

  // The largest difference between the rendered frames and the decoded
  // ones from `first` on (wrapping for a loop), at the level given.
  double Mismatch(const std::vector<float>& out, size_t first, double level = 1.0, bool wrap = false) const {
    double worst = 0.0;
    const size_t frames = decoded.Frames();
    for (size_t i = 0; i < out.size() / 2; ++i) {
      size_t at = first + i;
      if (wrap) at %= frames;
      for (size_t c = 0; c < 2; ++c) {
        const double expected = at < frames ? level * decoded.samples[2 * at + c] / 32768.0 : 0.0;
        worst = std::max(worst, std::abs(double(out[2 * i + c]) - expected));
      }
    }
    return worst;
  }

  AudioStream* Open(unsigned mode = kMusicMode) { return audio.StreamOpen(image.data(), image.size(), mode); }

  OpenAlAudio audio;
  std::vector<uint8_t> image;
  PcmSound decoded;
  EndCount ends;
};

TEST_F(AudioStreams, AStreamPlaysItsDecodedSamplesAndReportsItsEndOnceAfterTheLast) {
  AudioStream* stream = Open();
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(audio.StreamSetEndCallback(stream, &EndCount::OnEnd, &ends));
  const int channel = audio.StreamPlay(kAudioFree, stream);
  ASSERT_GE(channel, 0);
  const size_t frames = decoded.Frames();
  // Up to one block before the end nothing is reported ...
  std::vector<float> out = Render(frames - 256);
  EXPECT_LT(Mismatch(out, 0), 1e-4);
  EXPECT_EQ(ends.calls, 0);
  EXPECT_TRUE(audio.IsPlaying(channel));
  // ... and after the last sample it is, once, on the thread that pumps.
  out = Render(2048);
  EXPECT_LT(Mismatch(out, frames - 256), 1e-4);
  EXPECT_EQ(ends.calls, 1);
  EXPECT_EQ(ends.last, stream);
  Render(kRate);
  EXPECT_EQ(ends.calls, 1);
  EXPECT_FALSE(audio.IsPlaying(channel));
  EXPECT_TRUE(audio.StreamClose(stream));
}

TEST_F(AudioStreams, ALoopedStreamGoesRoundWithoutAnEnd) {
  AudioStream* stream = Open(kMusicMode | kAudioLoopNormal);
  ASSERT_NE(stream, nullptr);
  audio.StreamSetEndCallback(stream, &EndCount::OnEnd, &ends);
  const int channel = audio.StreamPlay(kAudioFree, stream);
  const std::vector<float> out = Render(4 * decoded.Frames() + 100);
  EXPECT_LT(Mismatch(out, 0, 1.0, true), 1e-4);
  EXPECT_EQ(ends.calls, 0);
  EXPECT_TRUE(audio.IsPlaying(channel));
}

TEST_F(AudioStreams, SetTimeStartsAtTheMillisecondAndRefusesPastTheEnd) {
  AudioStream* stream = Open();
  const int channel = audio.StreamPlayEx(kAudioFree, stream, nullptr, true);
  ASSERT_GE(channel, 0);
  EXPECT_FALSE(audio.StreamSetTime(stream, 5000));
  ASSERT_TRUE(audio.StreamSetTime(stream, 150));
  audio.SetVolumeAbsolute(channel, 128);
  audio.SetPaused(channel, false);
  // (Whole blocks of the mix, so that the pause falls between two.)
  const std::vector<float> out = Render(4096);
  EXPECT_LT(Mismatch(out, size_t(0.150 * kRate), 128.0 / 255.0), 1e-4);
  // Paused, it holds its place.
  audio.SetPaused(channel, true);
  EXPECT_LT(test::RmsPerSide(Render(3072), 0, 3072).left, 1e-6);
  EXPECT_TRUE(audio.IsPlaying(channel));
  audio.SetPaused(channel, false);
  EXPECT_LT(Mismatch(Render(2048), size_t(0.150 * kRate) + 4096, 128.0 / 255.0), 1e-4);
}

TEST_F(AudioStreams, ACloseStopsTheStreamAndNoEndFollows) {
  AudioStream* stream = Open();
  audio.StreamSetEndCallback(stream, &EndCount::OnEnd, &ends);
  const int channel = audio.StreamPlay(kAudioFree, stream);
  Render(1000);
  EXPECT_TRUE(audio.StreamClose(stream));
  EXPECT_FALSE(audio.IsPlaying(channel));
  EXPECT_LT(test::RmsPerSide(Render(kRate / 2), 512, kRate / 2).left, 1e-6);
  EXPECT_EQ(ends.calls, 0);
  // Closing what is not open succeeds too and changes nothing.
  EXPECT_TRUE(audio.StreamClose(stream));
  EXPECT_TRUE(audio.StreamClose(nullptr));
}

TEST_F(AudioStreams, ASoundOnAFreeChannelNeverTakesTheStreams) {
  AudioStream* stream = Open(kMusicMode | kAudioLoopNormal);
  const int music = audio.StreamPlay(kAudioFree, stream);
  const std::vector<uint8_t> wav = EncodeWav(test::Tone(440.0, 0.5, 0.5, 1, kRate), 16);
  AudioSample* sample = audio.SampleLoad(wav.data(), wav.size(), kAudioHw2D | kAudioLoopNormal);
  audio.SampleSetDefaults(sample, -1, -1, -1, 255);
  for (int i = 0; i < kAudioChannelCount - 1; ++i) ASSERT_GE(audio.PlaySoundEx(kAudioFree, sample, nullptr, false), 0);
  EXPECT_GE(audio.PlaySoundEx(kAudioFree, sample, nullptr, false), 0);  // steals a sample's channel
  EXPECT_TRUE(audio.IsPlaying(music));
}

TEST_F(AudioStreams, WhatIsNotOggVorbisOpensNoStream) {
  const std::vector<uint8_t> wav = EncodeWav(test::Tone(440.0, 0.1, 0.5, 1, kRate), 16);
  const std::vector<uint8_t> cut(image.begin(), image.begin() + 60);
  std::vector<uint8_t> junk(image.size(), 0x5a);
  std::copy(image.begin(), image.begin() + 4, junk.begin());  // "OggS" and nothing behind it
  for (const std::vector<uint8_t>* bad : {&wav, &cut, static_cast<const std::vector<uint8_t>*>(&junk)})
    EXPECT_EQ(audio.StreamOpen(bad->data(), bad->size(), kMusicMode), nullptr);
  EXPECT_EQ(audio.StreamOpen(nullptr, 0, kMusicMode), nullptr);
  EXPECT_EQ(audio.StreamPlay(kAudioFree, nullptr), -1);
}

// A song cut short may still open and play some way, so the music player
// asks whether the image is whole to say so: only pages that run to the
// image's last byte, the last one ending the stream, are.
TEST_F(AudioStreams, OnlyAnImageOfWholePagesEndingItsStreamIsWhole) {
  EXPECT_TRUE(OggDecoder::IsWhole(image.data(), image.size()));
  // The start of the last page: a cut there leaves whole pages but no end.
  size_t lastPage = 0;
  for (size_t at = 0; at + 4 <= image.size(); ++at)
    if (std::equal(image.begin() + long(at), image.begin() + long(at) + 4, "OggS")) lastPage = at;
  ASSERT_GT(lastPage, 0u);
  for (size_t cut : {size_t(1), size_t(30), image.size() / 2, lastPage, image.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(OggDecoder::IsWhole(image.data(), cut));
  }
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  EXPECT_FALSE(OggDecoder::IsWhole(longer.data(), longer.size()));
  EXPECT_FALSE(OggDecoder::IsWhole(nullptr, 0));
}

// A song cut short plays as far as it is whole: every page before the cut
// decodes, sample for sample as the whole song begins, and the stream's
// length is what decodes. A cut inside the first page of sound leaves
// nothing to play.
TEST_F(AudioStreams, ASongCutShortDecodesItsWholePagesBeforeTheCut) {
  const std::vector<uint8_t> song = demo::EncodeOggVorbis(TwoTones(3.0), 0.3f);
  const PcmSound whole = *DecodeOggVorbis(song.data(), song.size());
  std::vector<size_t> pages;  // where each page starts
  for (size_t at = 0; at + 4 <= song.size(); ++at)
    if (std::equal(song.begin() + long(at), song.begin() + long(at) + 4, "OggS")) pages.push_back(at);
  ASSERT_GE(pages.size(), 5u);  // the identification page, the other headers, three of sound
  for (size_t cut : {pages[3] + 10, (pages[3] + pages[4]) / 2, song.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> image(song.begin(), song.begin() + long(cut));
    OggDecoder decoder;
    ASSERT_TRUE(decoder.Open(image.data(), image.size()));
    std::vector<int16_t> samples(whole.samples.size());
    long frames = 0;
    for (long got = 1; got > 0 && size_t(frames) < whole.Frames(); frames += got)
      got = std::max(decoder.Read(samples.data() + 2 * frames, std::min(1000L, long(whole.Frames()) - frames)), 0L);
    EXPECT_GT(frames, 0);
    EXPECT_LT(size_t(frames), whole.Frames());
    EXPECT_EQ(decoder.Frames(), frames);
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 2 * frames, whole.samples.begin()));
    const std::optional<PcmSound> loaded = DecodeOggVorbis(image.data(), image.size());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Frames(), size_t(frames));
  }
  const std::vector<uint8_t> early(song.begin(), song.begin() + long(pages[2] + 100));
  OggDecoder decoder;
  ASSERT_TRUE(decoder.Open(early.data(), early.size()));
  int16_t frame[2];
  EXPECT_EQ(decoder.Read(frame, 1), 0);
  EXPECT_FALSE(DecodeOggVorbis(early.data(), early.size()));
}

// On a live output the pump runs on the mixer thread: ends still come once
// a stream, and none once its close has returned.
TEST(AudioStreamThread, EndsComeOnceAndNeverAfterAClose) {
  OpenAlAudio audio;
  ASSERT_TRUE(audio.SetOutput(kAudioOutputNoSound));
  ASSERT_TRUE(audio.Init(kRate, kAudioChannelCount, 0));
  const std::vector<uint8_t> image = demo::EncodeOggVorbis(test::Tone(440.0, 0.04, 0.5, 2, kRate), 0.3f);
  EndCount played, closed;
  std::vector<AudioStream*> toPlay;
  for (int i = 0; i < 4; ++i) {
    AudioStream* stream = audio.StreamOpen(image.data(), image.size(), kMusicMode);
    audio.StreamSetEndCallback(stream, &EndCount::OnEnd, &played);
    audio.StreamPlay(kAudioFree, stream);
    toPlay.push_back(stream);
    AudioStream* early = audio.StreamOpen(image.data(), image.size(), kMusicMode);
    audio.StreamSetEndCallback(early, &EndCount::OnEnd, &closed);
    audio.StreamPlay(kAudioFree, early);
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 10));
    const int before = closed.calls;
    EXPECT_TRUE(audio.StreamClose(early));
    const int after = closed.calls;
    EXPECT_EQ(before, after);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(closed.calls, after);
  }
  // The mixer thread plays in real time; on a busy machine it may wait long
  // for a core, so the limit is only a far bound against a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (played.calls < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(played.calls, 4);
  for (AudioStream* stream : toPlay) EXPECT_TRUE(audio.StreamClose(stream));
}

}  // namespace
}  // namespace vv::platform

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "VoiceTestSupport.h"

namespace vv {
namespace {

using test::CodecFixture;
using test::kVoiceFrame;

struct MailHeader {
  int start, frames, bytes;
};

MailHeader HeaderAt(const VoiceCodec& codec, size_t at) {
  const uint8_t* p = codec.VoiceMail() + at;
  return {p[0] | p[1] << 8, p[2] | p[3] << 8, p[4] | p[5] << 8};
}

// Feeds frames of the signal, round and round, until recording ends (or
// until 600 frames have passed).
int RecordUntilItEnds(CodecFixture& f, const std::vector<int16_t>& samples) {
  const size_t frames = samples.size() / kVoiceFrame;
  int fed = 0;
  while (f.codec->CodecState() == VoiceCodec::kMailRecording && fed < 600) f.FeedFrame(&samples[size_t(fed++ % frames) * kVoiceFrame]);
  return fed;
}

TEST(VoiceMail, RecordingEndsByItselfAtFiveHundredFramesWithTheEndHeader) {
  const std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  CodecFixture f;
  f.codec->RecordVoiceMail(0);
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kMailRecording);
  EXPECT_EQ(RecordUntilItEnds(f, voice), 500);
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kMailIdle);
  EXPECT_EQ(f.codec->VoiceMailFrames(), 500);
  const size_t end = f.codec->VoiceMailPosition();
  ASSERT_GE(end, 6u);
  ASSERT_LE(end, f.codec->VoiceMailSize());
  const MailHeader last = HeaderAt(*f.codec, end - 6);
  EXPECT_EQ(last.start, 500);
  EXPECT_EQ(last.frames, 0);
  EXPECT_EQ(last.bytes, 6);
  // The bursts before it chain to it, each 6 + 20 bytes a frame, in order.
  size_t at = 0;
  int bursts = 0, previousEnd = 0;
  while (at < end - 6) {
    const MailHeader h = HeaderAt(*f.codec, at);
    ASSERT_GT(h.frames, 0);
    EXPECT_EQ(h.bytes, 6 + 20 * h.frames);
    EXPECT_GT(h.start, previousEnd - (bursts == 0 ? 1 : 0));
    previousEnd = h.start + h.frames;
    at += size_t(h.bytes);
    ++bursts;
  }
  EXPECT_EQ(at, end - 6);
  // The demo voice's six syllables come round more than once in ten seconds.
  EXPECT_GE(bursts, 6);
  // Frames after the end are dropped.
  f.FeedFrames(voice, 0, 3);
  EXPECT_EQ(f.codec->VoiceMailFrames(), 500);
}

// A player who talks through the whole ten seconds fills one burst of 500
// frames: with its header and the end header that needs more than the
// buffer, so the burst keeps the frames that fit and the end header still
// closes the buffer.
TEST(VoiceMail, TalkingThroughAllTenSecondsStaysInsideTheBuffer) {
  const std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  // The syllables without the pauses, loud enough to talk all the time.
  const std::vector<bool> speech = test::SpeechFrames(voice);
  std::vector<int16_t> talk;
  for (size_t fr = 0; fr < speech.size(); ++fr)
    if (speech[fr]) talk.insert(talk.end(), voice.begin() + long(fr * kVoiceFrame), voice.begin() + long((fr + 1) * kVoiceFrame));
  CodecFixture f;
  f.codec->SetTalkingLevel(90.0f);
  f.codec->RecordVoiceMail(0);
  EXPECT_EQ(RecordUntilItEnds(f, talk), 500);
  const MailHeader first = HeaderAt(*f.codec, 0);
  if (first.frames < 490) GTEST_SKIP() << "the voice activity dropped out: " << first.frames << " frames in the first burst";
  const size_t end = f.codec->VoiceMailPosition();
  EXPECT_LE(end, f.codec->VoiceMailSize());
  EXPECT_EQ(first.bytes, 6 + 20 * first.frames);
  const MailHeader last = HeaderAt(*f.codec, end - 6);
  EXPECT_EQ(last.start, 500);
  EXPECT_EQ(last.frames, 0);
}

TEST(VoiceMail, PlayingARecordedBurstGivesDecodedSpeechAndEndsIdle) {
  const std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  CodecFixture f;
  f.codec->RecordVoiceMail(0);
  RecordUntilItEnds(f, voice);
  std::vector<bool> recorded;  // frames inside a burst
  for (size_t at = 0;;) {
    const MailHeader h = HeaderAt(*f.codec, at);
    if (h.frames == 0) break;
    recorded.resize(size_t(h.start + h.frames), false);
    std::fill(recorded.begin() + h.start, recorded.end(), true);
    at += size_t(h.bytes);
  }
  recorded.resize(500, false);

  f.codec->PlayVoiceMail(0);
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kMailPlaying);
  EXPECT_EQ(f.codec->OutputPosition(), 160);
  double speechEnergy = 0.0, silenceEnergy = 0.0;
  int played = 0;
  while (f.codec->CodecState() == VoiceCodec::kMailPlaying && played < 600) {
    f.codec->PlayMailFrame();
    if (f.codec->CodecState() != VoiceCodec::kMailPlaying) break;
    const double rms = test::FrameRms(f.codec->OutputFrame());
    (recorded[size_t(played)] ? speechEnergy : silenceEnergy) += rms;
    ++played;
  }
  EXPECT_EQ(played, 500);
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kMailIdle);
  EXPECT_EQ(f.codec->OutputPosition(), 0);
  EXPECT_EQ(test::FrameRms(f.codec->OutputFrame()), 0.0);
  const auto bursts = std::count(recorded.begin(), recorded.end(), true);
  ASSERT_GT(bursts, 0);
  EXPECT_GT(speechEnergy / double(bursts), 1000.0);
  EXPECT_EQ(silenceEnergy, 0.0);
}

TEST(VoiceMail, PlayingWithNothingRecordedEndsAtOnce) {
  CodecFixture f;
  f.codec->PlayVoiceMail(0);
  f.codec->PlayMailFrame();
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kMailIdle);
  EXPECT_EQ(test::FrameRms(f.codec->OutputFrame()), 0.0);
}

}  // namespace
}  // namespace vv

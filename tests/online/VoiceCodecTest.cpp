/*
 * Drives the voice codec's sending side one 160-sample frame at a time and checks what it decides
 * and writes. Fed frames get rising indices in a send ring, with a bit set for those that count as
 * talking; WriteVoiceBlock then packs a peer's new talking frames and remembers how far that peer
 * got. A peer must have a remote voice player before anything is written for it. The later tests
 * check the talking decision and gain cap on chosen inputs, then how Update moves a local player's
 * mode into the codec.
 */
#include <gtest/gtest.h>
#include <speex/speex.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <cstring>

#include "VoiceTestSupport.h"

namespace vv {
namespace {

using test::CodecFixture;
using test::kVoiceFrame;

TEST(VoiceCodec, NarrowbandQualityThreeSizesFramesRingAndVoiceMail) {
  CodecFixture f;
  EXPECT_EQ(f.codec->FrameSize(), 160);
  EXPECT_EQ(f.codec->BitsPerFrame(), 160);
  EXPECT_EQ(f.codec->FrameBytes(), 20u);
  // Speex narrowband runs at 8000 samples a second, so 160-sample frames come 50 a second: 50 *
  // 160 bits = 8000 bits a second.
  EXPECT_EQ(f.codec->BitRate(), 8000);
  // 500 frames of 20 bytes are 10000 bytes, which leaves 6 bytes beside the frames.
  EXPECT_EQ(f.codec->VoiceMailSize(), 10006u);
  EXPECT_EQ(f.codec->VoiceMailFrameLimit(), 500);
  EXPECT_EQ(f.codec->CodecState(), VoiceCodec::kVoiceChat);
  // -1 stands for no frame yet, so that the first frame fed gets index 0.
  EXPECT_EQ(f.codec->SendNewest(), -1);
}

// The demo voice in voice chat, as recorded and with its pauses made
// digital silence: talking starts inside each syllable and ends within
// thirteen frames of each pause; the send ring holds exactly the talking
// frames.
TEST(VoiceCodec, DemoVoiceTalksInSyllablesAndFallsSilentInEachPause) {
  const std::vector<int16_t> recorded = test::LoadDemoVoice();
  ASSERT_FALSE(recorded.empty());
  const std::vector<bool> speech = test::SpeechFrames(recorded);
  std::vector<int16_t> silentPauses = recorded;
  for (size_t fr = 0; fr < speech.size(); ++fr)
    if (!speech[fr]) std::fill_n(silentPauses.begin() + long(fr * kVoiceFrame), kVoiceFrame, int16_t(0));

  const std::vector<int16_t>* const inputs[] = {&recorded, &silentPauses};
  for (const std::vector<int16_t>* samples : inputs) {
    SCOPED_TRACE(samples == &recorded ? "recorded pauses" : "digital silence");
    // A fresh codec for each input: frame indices restart at 0 and no talking state carries over
    // from the input before.
    CodecFixture f;
    std::vector<bool> talking;
    for (size_t fr = 0; fr < speech.size(); ++fr) {
      f.FeedFrame(&(*samples)[fr * kVoiceFrame]);
      talking.push_back(f.codec->Talking());
      const int32_t n = f.codec->SendNewest();
      // Silent frames take an index too, so the newest index equals the number of frames fed less
      // one.
      ASSERT_EQ(n, int32_t(fr));
      // The frame's bit is its index modulo 8: frame 10 uses bit 2. It has to be read right after
      // the feed, since frame 18 reuses the same bit.
      EXPECT_EQ(((f.codec->SendPresentBits() >> (n % 8)) & 1u) != 0, talking.back()) << "frame " << fr;
    }
    int syllables = 0;
    for (size_t fr = 1; fr < speech.size(); ++fr) {
      if (speech[fr] && !speech[fr - 1]) {
        ++syllables;
        size_t end = fr;
        while (end < speech.size() && speech[end]) ++end;
        bool started = false;
        for (size_t k = fr; k < end; ++k) started = started || talking[k];
        EXPECT_TRUE(started) << "syllable at frame " << fr;
        // Talking through the syllable once it started.
        EXPECT_TRUE(talking[end - 1]) << "syllable ending at frame " << end;
      }
      if (!speech[fr] && speech[fr - 1]) {
        // Keeps talking[fr + 12] below inside the vector; a pause cut short by the end of the
        // recording fails here instead.
        ASSERT_LT(fr + 13, speech.size());
        bool ended = false;
        for (size_t k = fr; k <= fr + 12; ++k) ended = ended || !talking[k];
        EXPECT_TRUE(ended) << "pause at frame " << fr;
        // The loop above accepts one quiet frame anywhere in the pause's first thirteen; this also
        // requires that talking has not started again by the thirteenth.
        EXPECT_FALSE(talking[fr + 12]) << "pause at frame " << fr;
      }
    }
    // Without this count, a recording in which no syllable was found would pass with nothing
    // checked.
    EXPECT_EQ(syllables, 6);
  }
}

TEST(VoiceCodec, TalkingFramesAreTwentyBytesOfSpeexNarrowband) {
  const std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  CodecFixture f;
  VoicePlayer peer(7, -1, false);
  // The send entry belongs to the peer, not the player, so peerId is set before the player is
  // added.
  peer.peerId = 2;
  f.codec->AddRemotePlayer(&peer);
  const std::vector<bool> speech = test::SpeechFrames(voice);
  size_t fr = 0;
  while (!speech[fr]) ++fr;
  // Ten frames into the first syllable, the eight newest frames all lie within or right at the
  // start of speech, late enough for talking to have begun.
  f.FeedFrames(voice, 0, fr + 10);
  ASSERT_TRUE(f.codec->Talking());
  unsigned char block[256];
  f.codec->WriteVoiceBlock(block, sizeof block, 1);  // another peer: nothing
  const size_t n = f.codec->WriteVoiceBlock(block, sizeof block, 2);
  // Byte 4 is the mask of carried frames, and only set bits cost payload: a mask of 0xF0 would
  // give 6 + 4 * 20 = 86 bytes.
  ASSERT_EQ(n, 6u + 20u * __builtin_popcount(block[4]));
  ASSERT_GT(block[4], 0);
  // The newest carried frame decodes to speech.
  SpeexBits bits;
  speex_bits_init(&bits);
  void* decoder = speex_decoder_init(&speex_nb_mode);
  // The frames follow the six header bytes back to back. At 20 whole bytes each they need no
  // padding, so one bit reader can run through them all.
  speex_bits_read_from(&bits, reinterpret_cast<char*>(block + 6), int(n - 6));
  int16_t out[160];
  double loudest = 0.0;
  for (int k = 0; k < __builtin_popcount(block[4]); ++k) {
    ASSERT_EQ(speex_decode_int(decoder, &bits, out), 0);
    // Only the loudest decoded frame has to pass the bound, so quieter frames at the syllable's
    // start do not matter.
    loudest = std::max(loudest, test::FrameRms(out));
  }
  EXPECT_GT(loudest, 1000.0);
  speex_decoder_destroy(decoder);
  speex_bits_destroy(&bits);
}

// A fixture whose talking is steered: frames of the demo voice's speech
// (talking), or of digital silence (talking ends after the hang-over).
struct VoiceBlockTest : ::testing::Test, CodecFixture {
  void SetUp() override {
    voice = test::LoadDemoVoice();
    // A fatal failure in SetUp skips the test body, and it also keeps the search below from
    // running on an empty recording.
    ASSERT_FALSE(voice.empty());
    const std::vector<bool> speech = test::SpeechFrames(voice);
    while (!speech[speechAt]) ++speechAt;
    peer.peerId = 2;
    codec->AddRemotePlayer(&peer);
  }
  // Moves speechAt on, so that successive calls feed consecutive stretches of the recording.
  // Silence leaves it alone, and the next Talk resumes where the last one ended.
  void Talk(size_t frames) {
    FeedFrames(voice, speechAt, frames);
    speechAt += frames;
  }
  void Silence(size_t frames) {
    const std::array<int16_t, kVoiceFrame> zero{};
    for (size_t i = 0; i < frames; ++i) FeedFrame(zero.data());
  }
  // A written block's header, unpacked: the index of the first frame covered, a bit for each
  // covered frame that is carried, and the number covered. Length 0 means that nothing was
  // written, not even a header.
  struct Block {
    size_t length;
    int32_t first;
    uint8_t mask;
    uint8_t count;
  };
  // Writing is not a mere look: it marks the frames as sent to that peer, so a second call right
  // after finds nothing new. Tests also call it just for this effect.
  Block Write(int32_t peerId = 2) {
    unsigned char bytes[256];
    Block b{codec->WriteVoiceBlock(bytes, sizeof bytes, peerId), 0, 0, 0};
    if (b.length >= 6) {
      // The index is little-endian. The top byte is widened to unsigned before its shift, so that
      // a value of 128 or more does not overflow a signed int.
      b.first = int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
      b.mask = bytes[4];
      b.count = bytes[5];
    }
    return b;
  }
  std::vector<int16_t> voice;
  size_t speechAt = 0;
  VoicePlayer peer{7, -1, false};
};

TEST_F(VoiceBlockTest, NothingBeforeTheFirstFrameAndNothingForAPeerWithoutAVoicePlayer) {
  EXPECT_EQ(Write().length, 0u);
  Talk(3);
  EXPECT_EQ(Write(5).length, 0u);
  EXPECT_EQ(Write().length, 6u + 3 * 20);
}

TEST_F(VoiceBlockTest, NothingNewIsSixBytesStartingPastTheNewest) {
  Talk(4);
  Write();
  const Block b = Write();
  EXPECT_EQ(b.length, 6u);
  // Frames 0 to 3 went out in the first block, so the empty one starts at 4, the index the next
  // frame will get.
  EXPECT_EQ(b.first, codec->SendNewest() + 1);
  EXPECT_EQ(b.mask, 0);
  EXPECT_EQ(b.count, 0);
}

TEST_F(VoiceBlockTest, AfterTwentyFramesTheBlockCoversTheNewestEight) {
  Talk(2);
  Write();
  Talk(20);
  const Block b = Write();
  // 22 frames were fed, so the newest is 21 and the block starts at 14. Frames 2 to 13 are never
  // sent to this peer.
  EXPECT_EQ(b.first, codec->SendNewest() - 7);
  EXPECT_EQ(b.count, 8);
  EXPECT_EQ(b.mask, 0xFF);
  EXPECT_EQ(b.length, 6u + 8 * 20);
  EXPECT_EQ(codec->LastSentTo(2), codec->SendNewest());
}

TEST_F(VoiceBlockTest, TheFrameInWhichTalkingStoppedIsCoveredWithItsBitClear) {
  Talk(5);
  Write();
  int silent = 0;
  // The bound of 40 only ends the loop when talking never stops; the assertion after it then
  // reports that.
  while (codec->Talking() && silent < 40) {
    Silence(1);
    ++silent;
  }
  ASSERT_FALSE(codec->Talking());
  // Clean silence after talking ends it after the hang-over, within
  // thirteen frames.
  EXPECT_LE(silent, 13);
  const Block b = Write();
  ASSERT_EQ(b.count, std::min(silent, 8));
  EXPECT_EQ(b.first + b.count - 1, codec->SendNewest());
  // With eight frames covered the mask is (1 << 7) - 1 = 0x7F: seven frames carried, 146 bytes in
  // all, and the newest covered but left out.
  EXPECT_EQ(b.mask, (1u << (b.count - 1)) - 1u);
  EXPECT_EQ(b.length, 6u + 20u * (b.count - 1u));
}

TEST_F(VoiceBlockTest, InputLevelIsZeroAfterADatagramAndTheLastFramesLevelAfterTheNext) {
  Talk(2);
  const float talkingLevel = codec->GetVoiceInputVolume();
  EXPECT_GT(talkingLevel, 0.0f);
  // A lower number is louder. By the formula given below, 15 corresponds to an rms of 2^12.5,
  // about 5800.
  EXPECT_LT(talkingLevel, 15.0f);
  Write(9);  // even a peer without a block clears it
  EXPECT_EQ(codec->GetVoiceInputVolume(), 0.0f);
  Silence(1);
  // Digital silence counts as rms 0.01: 90 - 6 log2(0.01).
  EXPECT_NEAR(codec->GetVoiceInputVolume(), 129.86f, 0.01f);
}

TEST_F(VoiceBlockTest, SendEntriesFollowThePeersRemoteVoicePlayers) {
  VoicePlayer second(8, -1, false), other(9, -1, false);
  second.peerId = 2;
  other.peerId = 3;
  codec->AddRemotePlayer(&second);
  codec->AddRemotePlayer(&other);
  // Three players but two peers: peer 2's two players share one entry.
  EXPECT_EQ(codec->SendEntryCount(), 2u);
  codec->RemoveRemotePlayer(&peer);
  // -1 is an entry to which nothing was sent yet; -2, below, means that the peer has no entry at
  // all.
  EXPECT_EQ(codec->LastSentTo(2), -1);  // the peer's second player keeps it
  codec->RemoveRemotePlayer(&second);
  EXPECT_EQ(codec->LastSentTo(2), -2);
  EXPECT_EQ(codec->LastSentTo(3), -1);
  codec->RemoveRemotePlayer(&second);  // absent: nothing
  EXPECT_EQ(codec->SendEntryCount(), 1u);
}

// Whether voice waits for a peer (the transport asks for every connection
// not due for a send) follows the talking frames the peer has not had.
TEST_F(VoiceBlockTest, VoiceWaitsForAPeerUntilItsTalkingFramesAreWritten) {
  VoicePlayer other(9, -1, false), late(10, -1, false);
  other.peerId = 3;
  late.peerId = 4;
  codec->AddRemotePlayer(&other);
  EXPECT_FALSE(codec->HasVoiceFor(2)) << "nothing captured";
  Talk(10);
  ASSERT_TRUE(codec->Talking());
  EXPECT_TRUE(codec->HasVoiceFor(2));
  EXPECT_TRUE(codec->HasVoiceFor(3));
  EXPECT_FALSE(codec->HasVoiceFor(4)) << "a peer without a voice player";
  ASSERT_GT(Write(2).length, 6u);
  EXPECT_FALSE(codec->HasVoiceFor(2));
  EXPECT_TRUE(codec->HasVoiceFor(3));
  Write(3);
  EXPECT_FALSE(codec->HasVoiceFor(3));
  // Well past the hang-over, so the eight newest frames are silent ones and no talking frame is
  // left to send.
  Silence(30);
  ASSERT_FALSE(codec->Talking());
  Write(2);
  Write(3);
  Silence(3);
  EXPECT_FALSE(codec->HasVoiceFor(2)) << "silent frames only";
  EXPECT_FALSE(codec->HasVoiceFor(3));
  codec->AddRemotePlayer(&late);
  Talk(10);
  EXPECT_TRUE(codec->HasVoiceFor(4)) << "a peer that came later";
  Write(4);
  EXPECT_FALSE(codec->HasVoiceFor(4));
  // Progress is kept for each peer: the write to peer 4 does not use up the same ten frames for
  // peer 2.
  EXPECT_TRUE(codec->HasVoiceFor(2));
  codec->RemoveRemotePlayer(&late);
  codec->RemoveRemotePlayer(&other);
}

// With nothing waiting the answer needs no lock: the encoder holds it for
// most of every frame, and the transport's pass would wait behind it.
TEST(VoiceCodec, NothingWaitingIsAnsweredWhileTheLockIsHeld) {
  // Makes the codec's lock reachable, so that the test can hold it from outside.
  struct Held : VoiceCodec {
    using VoiceCodec::VoiceCodec;
    using VoiceCodec::Lock;
  };
  test::VoiceHeap heap;
  Held codec(heap.heap);
  VoicePlayer peer(7, -1, false);
  peer.peerId = 2;
  codec.AddRemotePlayer(&peer);
  std::unique_lock hold(codec.Lock());
  // Asked from another thread, because a recursive lock would let the holding thread through and
  // the test would prove nothing.
  auto answer = std::async(std::launch::async, [&] { return codec.HasVoiceFor(2); });
  const std::future_status status = answer.wait_for(std::chrono::seconds(30));
  // Released before the answer is read: if the call did block, it can now finish, and the test
  // fails on the saved status instead of hanging in get().
  hold.unlock();
  EXPECT_EQ(status, std::future_status::ready);
  EXPECT_FALSE(answer.get());
  codec.RemoveRemotePlayer(&peer);
}

// The hang-over by the two decisions alone: speech that fades (one of the
// two) or stops dead (neither) ends talking after the eleven frames of the
// hang-over, and a single loud frame in the fade starts it afresh.
TEST(VoiceCodecLevel, TalkingEndsAfterTheHangOverWhetherSpeechFadesOrStopsDead) {
  struct Case {
    const char* name;
    bool voice, loud;
    int framesToSilence;
  };
  // The count includes the call that turns talking off. With a limit of 11 that is the twelfth
  // call while one decision still holds, and the thirteenth when neither does.
  for (const Case& c : {Case{"stops dead", false, false, 13}, Case{"voice only", true, false, 12},
                        Case{"loud only", false, true, 12}}) {
    SCOPED_TRACE(c.name);
    int32_t hangOver = 0;
    bool talking = false;
    VoiceCodec::NextTalking(true, true, 11, hangOver, talking);
    ASSERT_TRUE(talking);
    int frames = 0;
    while (talking && frames < 100) {
      VoiceCodec::NextTalking(c.voice, c.loud, 11, hangOver, talking);
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToSilence);
  }
  // A hang-over already under way, at 5, must drop back to 0 on a frame that is both voice and
  // loud.
  int32_t hangOver = 5;
  bool talking = true;
  VoiceCodec::NextTalking(true, true, 11, hangOver, talking);
  EXPECT_EQ(hangOver, 0);
  EXPECT_TRUE(talking);
  // Silence without talking changes nothing.
  hangOver = 0;
  talking = false;
  VoiceCodec::NextTalking(false, false, 11, hangOver, talking);
  EXPECT_FALSE(talking);
  EXPECT_EQ(hangOver, 0);
}

// Loudness alone, without voice activity: a frame of rms 2 is loud at
// level 90 (talking starts) and nothing is loud at level 0.
TEST(VoiceCodecLevel, TalkingLevelNinetyMakesAnyFrameLoudAndZeroNone) {
  std::array<int16_t, kVoiceFrame> faint{}, full{};
  for (size_t i = 0; i < kVoiceFrame; ++i) {
    // Alternating signs make the rms equal the amplitude. At 2 the level is 90 - 6 * 1 = 84, below
    // 90; at 32767 it comes out just above 0, so even full scale is not under level 0.
    faint[i] = int16_t(i % 2 ? 2 : -2);
    full[i] = int16_t(i % 2 ? 32767 : -32767);
  }
  struct Case {
    float level;
    const int16_t* frame;
    bool loud;
  };
  for (const Case& c : {Case{90.0f, faint.data(), true}, Case{0.0f, full.data(), false}}) {
    SCOPED_TRACE(c.level);
    CodecFixture f;
    f.codec->SetTalkingLevel(c.level);
    f.FeedFrame(c.frame);
    EXPECT_EQ(f.codec->GetVoiceInputVolume() < c.level, c.loud);
    if (c.loud) {
      EXPECT_TRUE(f.codec->Talking());
    }
  }
}

TEST(VoiceCodecLevel, GainCapIsTheLinearBoundInWholeDecibels) {
  EXPECT_EQ(VoiceCodec::GainCapDecibels(15.0f), 3);
  EXPECT_EQ(VoiceCodec::GainCapDecibels(90.0f), 78);
  EXPECT_EQ(VoiceCodec::GainCapDecibels(0.0f), 0);
  test::CodecFixture f;
  const std::array<int16_t, kVoiceFrame> zero{};
  // One codec takes both levels in turn, so the cap has to follow the change from 3 to 78 and not
  // stay at its first value. It is read after a frame has been fed at the new level.
  for (float level : {15.0f, 90.0f}) {
    f.codec->SetTalkingLevel(level);
    f.FeedFrame(zero.data());
    EXPECT_EQ(f.codec->PreprocessorGainCap(), VoiceCodec::GainCapDecibels(level));
  }
}

// A codec with one local player in voice chat. Update works both ways: it takes the player's mode
// into the codec's state and puts the codec's talking decision into the player.
struct VoiceModeTest : ::testing::Test, CodecFixture {
  void SetUp() override {
    local.SetMode(VoicePlayer::MODE_VOICE_CHAT);
    codec->AddLocalPlayer(&local);
  }
  VoicePlayer local{1, 0, true};
};

TEST_F(VoiceModeTest, TheLocalPlayersModeMovesTheCodecAndEnteringClearsTheRing) {
  const std::vector<int16_t> voice = test::LoadDemoVoice();
  ASSERT_FALSE(voice.empty());
  const std::vector<bool> speech = test::SpeechFrames(voice);
  size_t at = 0;
  while (!speech[at]) ++at;
  FeedFrames(voice, at, 3);
  codec->Update(20);
  EXPECT_TRUE(local.talking);
  EXPECT_NE(codec->SendPresentBits(), 0u);

  local.SetMode(VoicePlayer::MODE_VOICE_MAIL);
  codec->Update(20);
  EXPECT_EQ(codec->CodecState(), VoiceCodec::kMailIdle);
  EXPECT_FALSE(local.talking);
  EXPECT_EQ(codec->SendPresentBits(), 0u);
  FeedFrames(voice, at, 3);  // voice mail idle: dropped
  // Still 2, from the first three frames: clearing the ring drops the bits but keeps the index,
  // and dropped frames do not advance it.
  EXPECT_EQ(codec->SendNewest(), 2);

  local.SetMode(VoicePlayer::MODE_INACTIVE);
  codec->Update(20);
  EXPECT_EQ(codec->CodecState(), VoiceCodec::kOff);
  local.SetMode(VoicePlayer::MODE_VOICE_CHAT);
  codec->Update(20);
  EXPECT_EQ(codec->CodecState(), VoiceCodec::kVoiceChat);
  FeedFrames(voice, at + 3, 3);
  // Indices run on across the mode changes, 3 to 5 here, so a peer never sees a number used twice.
  EXPECT_EQ(codec->SendNewest(), 5);
}

TEST_F(VoiceModeTest, ASecondLocalPlayerStopsTheStateUpdate) {
  VoicePlayer second(2, 1, true);
  second.SetMode(VoicePlayer::MODE_INACTIVE);
  local.SetMode(VoicePlayer::MODE_INACTIVE);
  codec->AddLocalPlayer(&second);
  codec->Update(20);
  // Both players are inactive, yet the codec keeps its starting state: with two local players
  // Update follows neither mode. Once one is removed, the next Update obeys the other.
  EXPECT_EQ(codec->CodecState(), VoiceCodec::kVoiceChat);
  codec->RemoveLocalPlayer(&second);
  codec->Update(20);
  EXPECT_EQ(codec->CodecState(), VoiceCodec::kOff);
}

}  // namespace
}  // namespace vv

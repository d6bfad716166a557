/*
 * Follows received voice from a block of bytes to the mixed output. ReadVoiceBlock checks a block
 * and stores its frames in the rings of the sending peer's players, EstimateDelay derives from the
 * newest frame which one is due, and each DecodeFrame call then plays one frame or conceals a gap.
 * A delay estimate therefore has to come after the first store and before decoding. The ring, the
 * estimate and the decoder are first tested one at a time; the mix tests then run the whole path
 * through ReadOutput and compare it with a separate Speex decoder.
 */
#include <gtest/gtest.h>

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "VoiceTestSignal.h"
#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoicePlayback.h"

namespace vv {
namespace {

using voicetest::Block;

// The ring is allocated here because the tests store frames right away. The caller keeps
// ownership, and the arrays of remotes hold plain pointers to the player.
std::unique_ptr<SpeexVoicePlayer> Remote(uint32_t peerId, uint64_t userId) {
  auto player = std::make_unique<SpeexVoicePlayer>(userId, -1, false);
  player->peerId = peerId;
  player->Ring().Allocate();
  return player;
}

// Frames `first`..`first + count - 1`, all carried.
std::vector<uint8_t> FullBlock(int32_t first, int count, voicetest::Encoder& encoder, int startSample = 0) {
  auto frames = encoder.Frames(voicetest::Tone(count, 8000.0f, startSample));
  // Sets one mask bit for each frame: count 2 gives 0x03 and count 8 gives 0xFF. The mask is one
  // byte, so a count above 8 would lose bits.
  return Block(first, uint8_t((1u << count) - 1), uint8_t(count), frames);
}

TEST(VoiceReceiveRing, SteppingForwardForgetsTheSlotsPassedAndAnOldFrameTakesItsSlot) {
  VoiceReceiveRing ring;
  ring.Allocate();
  uint8_t frame[20] = {1};
  for (int n = 0; n < 4; ++n) ring.Store(n, frame);
  ring.Store(33, frame);  // steps over 4..33: slots 4..31, 0 and 1
  EXPECT_EQ(ring.Newest(), 33);
  EXPECT_FALSE(ring.Present(0));
  // The 32 slots now cover frames 2 to 33, so 2 and 3 are still held, while frame 0 lost its slot
  // when 32 was passed.
  EXPECT_TRUE(ring.Present(2));
  EXPECT_TRUE(ring.Present(3));
  EXPECT_FALSE(ring.Present(4));

  uint8_t old[20] = {9};
  ring.Store(1, old);  // older than the window: lands in frame 33's slot
  EXPECT_EQ(ring.Newest(), 33);
  // Frames 1 and 33 share slot 1, as both leave 1 when divided by 32. The late data replaces the
  // bytes there, but the newest number does not go back.
  EXPECT_EQ(ring.SlotData(33)[0], 9);

  ring.StoreEmpty(kMaxVoiceFrameNumber);  // a far jump clears every other slot
  // An empty frame counts as present too, which is why its slot's bit is set here as well as in
  // the empty bits.
  EXPECT_EQ(ring.PresentBits(), 1u << (kMaxVoiceFrameNumber % 32));
  EXPECT_TRUE(ring.Empty(kMaxVoiceFrameNumber));
}

TEST(VoiceReceive, BadBlocksAreDroppedWholeAndGoodOnesStored) {
  voicetest::Encoder encoder;
  auto three = encoder.Frames(voicetest::Tone(3));
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    bool stored;
  };
  std::vector<uint8_t> threeIn46 = Block(10, 0x07, 3, three);
  // The header takes 6 bytes and each frame 20, so 46 bytes hold two frames where the mask
  // promises three.
  threeIn46.resize(46);
  std::vector<uint8_t> five = Block(10, 0, 0);
  five.resize(5);
  // A block must carry its 6 header bytes, a count of at most 8 and no mask bit at or above the
  // count: 0x04 is bit 2, but a count of 2 allows just bits 0 and 1. A count of 8 with an empty
  // mask is kept, because it reports eight frames without data, while a count of 0 reports
  // nothing.
  const Case cases[] = {
      {"length 5", five, false},
      {"count 9", Block(10, 0, 9), false},
      {"mask bit at the count", Block(10, 0x04, 2, {three[0]}), false},
      {"three mask bits in 46 bytes", threeIn46, false},
      {"negative first frame", Block(-5, 0x01, 1, {three[0]}), false},
      {"first frame beyond any sender's count", Block(kMaxVoiceFrameNumber, 0x01, 1, {three[0]}), false},
      {"nothing new", Block(10, 0, 0), false},
      {"three frames in 66 bytes", Block(10, 0x07, 3, three), true},
      {"covered without data", Block(10, 0x00, 8), true},
  };
  for (const Case& c : cases) {
    // Each case gets a new player, so frames from an earlier block cannot pass for this one's.
    auto player = Remote(7, 1);
    VoicePlayer* remotes[] = {player.get()};
    VoicePlayback::ReadVoiceBlock(remotes, nullptr, c.block.data(), c.block.size(), 7);
    EXPECT_EQ(player->Ring().PresentBits() != 0, c.stored) << c.what;
  }
}

// Mutes a single user id through the override, without using the real mute list. The initial 0
// matches none of the users in the test.
struct MutingLocal : VoicePlayer {
  MutingLocal() : VoicePlayer(100, 0, true) {}
  bool PlayerIsMuted(uint64_t userId) const override { return userId == muted; }
  uint64_t muted = 0;
};

TEST(VoiceReceive, ABlockGoesToEveryRemotePlayerOfItsPeerThatIsNotMuted) {
  voicetest::Encoder encoder;
  auto block = FullBlock(50, 2, encoder);
  auto a = Remote(7, 1), b = Remote(7, 2), other = Remote(8, 3);
  VoicePlayer* remotes[] = {a.get(), b.get(), other.get()};

  // No local voice player to ask: stored in both rings of the peer.
  VoicePlayback::ReadVoiceBlock(remotes, nullptr, block.data(), block.size(), 7);
  // Two frames from 50 on make 51 the newest.
  EXPECT_EQ(a->Ring().Newest(), 51);
  EXPECT_EQ(b->Ring().Newest(), 51);
  // -1 is the newest number of a ring that has stored nothing.
  EXPECT_EQ(other->Ring().Newest(), -1);

  MutingLocal local;
  local.muted = 1;
  auto next = FullBlock(52, 1, encoder);
  VoicePlayback::ReadVoiceBlock(remotes, &local, next.data(), next.size(), 7);
  // The mute works by user and not by peer: user 1 stays at 51 while user 2, on the same peer,
  // moves on to 52.
  EXPECT_EQ(a->Ring().Newest(), 51);
  EXPECT_EQ(b->Ring().Newest(), 52);
}

TEST(VoiceReceive, AModeChangeEmptiesTheRing) {
  voicetest::Encoder encoder;
  auto player = Remote(7, 1);
  auto block = FullBlock(50, 4, encoder);
  player->StoreBlock(block.data(), block.size());
  player->ApplyLocalChanges();  // the construction's marks
  // The marks from construction are used up by now, so storing the block again leaves the headset
  // change as the one thing pending at the next apply.
  player->StoreBlock(block.data(), block.size());
  player->SetHeadsetConnected(true);
  player->ApplyLocalChanges();  // another member changed: kept
  EXPECT_NE(player->Ring().PresentBits(), 0u);
  player->SetMode(VoicePlayer::MODE_INACTIVE);  // marked even when it stays
  player->ApplyLocalChanges();
  EXPECT_EQ(player->Ring().PresentBits(), 0u);
  EXPECT_EQ(player->Ring().EmptyBits(), 0u);
}

TEST(VoiceJitter, EstimatesStartOverUntilAFrameCameThenSmoothAndResetOnAJump) {
  VoiceJitterSettings settings{10, 10, 3};
  auto player = Remote(7, 1);
  player->EstimateDelay(settings);
  player->EstimateDelay(settings);  // still nothing: starts over
  // With nothing stored the newest frame is -1, which gives a lateness of 1. Lateness here is the
  // newest frame number negated, so frame 40 below gives -40.
  EXPECT_EQ(player->MeanLateness(), 1.0f);

  uint8_t frame[20] = {};
  player->Ring().Store(40, frame);
  player->EstimateDelay(settings);
  EXPECT_EQ(player->MeanLateness(), -40.0f);
  EXPECT_EQ(player->Variation(), 3.0f);
  EXPECT_EQ(player->Delay(), -28);

  player->Ring().Store(41, frame);  // one frame later: smoothed, not reset
  player->EstimateDelay(settings);
  // The lateness went from -40 to -41, but smoothing lets the mean follow by less than a
  // hundredth. The second check proves that it moved at all.
  EXPECT_NEAR(player->MeanLateness(), -40.0f, 0.01f);
  EXPECT_NE(player->MeanLateness(), -40.0f);

  player->Ring().Store(60, frame);  // lateness jumps by 19 > 10: the mean takes it
  player->EstimateDelay(settings);
  EXPECT_EQ(player->MeanLateness(), -60.0f);

  player->Ring().Store(kMaxVoiceFrameNumber - 8, frame);  // a peer's far jump ends at once
  player->EstimateDelay(settings);
  EXPECT_EQ(player->MeanLateness(), float(-(kMaxVoiceFrameNumber - 8)));
}

// Decodes frame after frame and records the talking flag after each.
std::vector<bool> TalkingRun(SpeexVoicePlayer& player, int calls, std::vector<double>* energy = nullptr) {
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<bool> talking;
  float out[160];
  for (int i = 0; i < calls; ++i) {
    // Cleared before each call so that a frame for which nothing is written has an energy of 0 and
    // not the previous frame's.
    std::fill(out, out + 160, 0.0f);
    player.DecodeFrame(&bits, out);
    talking.push_back(player.talking);
    if (energy) {
      double e = 0;
      for (float v : out) e += double(v) * v;
      energy->push_back(e);
    }
  }
  speex_bits_destroy(&bits);
  return talking;
}

TEST(VoiceJitter, TenMissingFramesAreConcealedAndTheEleventhEndsTheTalking) {
  voicetest::Encoder encoder;
  auto player = Remote(7, 1);
  auto block = FullBlock(100, 8, encoder);
  player->StoreBlock(block.data(), block.size());
  player->EstimateDelay({});  // delay -99 + 8: frame 99 is due first
  std::vector<double> energy;
  auto talking = TalkingRun(*player, 21, &energy);
  // Frame 99 missing, then 100..107 carried, 108..117 concealed, 118 ends it.
  std::vector<bool> expected(21, false);
  // Index 0 is frame 99, so 1 to 8 are the carried frames and 9 to 18 the ten concealed ones.
  // Index 19, frame 118, is the first that is false again.
  std::fill(expected.begin() + 1, expected.begin() + 19, true);
  EXPECT_EQ(talking, expected);
  EXPECT_GT(energy[9], 0.0);  // the first concealed frame is heard
  // The 21 calls reach frame 119, and 108 to 119 are twelve misses in a row. Counting goes on
  // after the talking ended, and the miss of frame 99 is no longer included.
  EXPECT_EQ(player->MissingCount(), 12);
}

TEST(VoiceJitter, AFrameCoveredButNotCarriedEndsTheTalkingAtOnce) {
  voicetest::Encoder encoder;
  auto player = Remote(7, 1);
  auto frames = encoder.Frames(voicetest::Tone(7));
  // The mask 0x7F carries frames 100 to 106, while the count of 8 also covers 107, which is
  // thereby known to be empty rather than lost.
  auto block = Block(100, 0x7F, 8, frames);
  player->StoreBlock(block.data(), block.size());
  player->EstimateDelay({});
  auto talking = TalkingRun(*player, 10);
  std::vector<bool> expected(10, false);
  // Indexes 1 to 7 are the carried frames. Index 8 is frame 107, where the talking stops without
  // any concealment.
  std::fill(expected.begin() + 1, expected.begin() + 8, true);
  EXPECT_EQ(talking, expected);
}

// The remote player's output through the playback at a volume, and the
// same frames through a decoder of its own, unscaled.
struct MixRun {
  std::vector<int16_t> output;
  std::vector<float> reference;
};

// Plays one block of eight frames at the given volume and decodes the same bytes a second time for
// comparison. The listener, if there is one, is passed to ReadOutput alone.
MixRun RunMix(int volume, const VoicePlayer* listener = nullptr) {
  voicetest::Encoder encoder;
  auto player = Remote(7, 1);
  auto block = FullBlock(100, 8, encoder);
  VoicePlayer* remotes[] = {player.get()};
  // No local player is given here, so the frames reach the ring even when the listener mutes the
  // talker. A silent result is then the work of the mix.
  VoicePlayback::ReadVoiceBlock(remotes, nullptr, block.data(), block.size(), 7);
  VoicePlayback playback;
  VoicePlaybackSettings settings;
  settings.outputVolume = volume;
  MixRun run;
  // Nine frames: the missing frame 99 and the eight carried ones.
  run.output.resize(160 * 9);
  OwnVoiceOutput output;
  size_t got = playback.ReadOutput(remotes, VoicePlayback::kStateVoiceChat, settings, output.frame,
                                   reinterpret_cast<uint8_t*>(run.output.data()), run.output.size() * 2, {}, listener);
  EXPECT_EQ(got, run.output.size() * 2);
  EXPECT_TRUE(player->talking);

  void* decoder = speex_decoder_init(&speex_nb_mode);
  // The decoder keeps state from frame to frame, so the reference matches only with the same
  // enhancer setting and the same frames in the same order.
  int on = 1;
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
  SpeexBits bits;
  speex_bits_init(&bits);
  run.reference.assign(160, 0.0f);  // the first output frame: frame 99, missing
  for (int k = 0; k < 8; ++k) {
    // Frame k starts after the 6 header bytes and k frames of 20 bytes, so frame 2 is at 46.
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(block.data() + 6 + 20 * k), 20);
    float out[160];
    speex_decode(decoder, &bits, out);
    speex_bits_reset(&bits);
    run.reference.insert(run.reference.end(), out, out + 160);
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  return run;
}

TEST(VoiceMix, VolumeZeroIsSilentAndAHundredMultipliesByFifteenBeforeTheLimit) {
  MixRun silent = RunMix(0);
  EXPECT_TRUE(std::all_of(silent.output.begin(), silent.output.end(), [](int16_t s) { return s == 0; }));

  MixRun loud = RunMix(100);
  int limited = 0, scaled = 0;
  for (size_t i = 0; i < loud.output.size(); ++i) {
    // The gain of 15 comes before the limit: a reference of 1000 becomes 15000, and 3000 would be
    // 45000 and stops at 32767.
    float want = std::clamp(15.0f * loud.reference[i], -32767.0f, 32767.0f);
    ASSERT_NEAR(loud.output[i], want, 1.0f) << i;
    if (std::fabs(want) == 32767.0f) ++limited;
    else if (std::fabs(want) > 1000.0f) ++scaled;
  }
  // Both kinds of sample must occur, or the comparison would prove just the gain or just the
  // limit.
  EXPECT_GT(limited, 0);
  EXPECT_GT(scaled, 0);
}

// The frames a talker sent before the listener muted it are in the ring
// already: muted, they are not heard; unmuted, they are again.
TEST(VoiceMix, AMutedTalkersFramesOnTheirWayAreLeftOutOfTheMix) {
  // A plain player with the real mute list, unlike MutingLocal above.
  struct Listener : VoicePlayer {
    Listener() : VoicePlayer(100, 0, true) {}
  } listener;
  auto silent = [](const MixRun& run) {
    return std::all_of(run.output.begin(), run.output.end(), [](int16_t s) { return s == 0; });
  };
  listener.MutePlayer(2);  // another player: the talker (user 1) is heard
  EXPECT_FALSE(silent(RunMix(100, &listener)));
  listener.MutePlayer(1);
  EXPECT_TRUE(listener.PlayerIsMuted(1));
  EXPECT_TRUE(silent(RunMix(100, &listener)));
  listener.UnmutePlayer(1);
  EXPECT_FALSE(listener.PlayerIsMuted(1));
  EXPECT_FALSE(silent(RunMix(100, &listener)));
}

TEST(VoiceMix, OutsideVoiceChatAndMailOneFrameOfSilenceIsAnswered) {
  VoicePlayback playback;
  int16_t samples[160];
  VoiceOutputFrame frame{samples, 160, nullptr};
  std::vector<uint8_t> out(2000, 0xAA);
  EXPECT_EQ(playback.ReadOutput({}, 0, {}, frame, out.data(), out.size()), 320u);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 320, [](uint8_t b) { return b == 0; }));
  // One frame is 160 samples of 2 bytes, so bytes 0 to 319 are written, and the fill value after
  // them shows that the rest of the buffer is untouched.
  EXPECT_EQ(out[320], 0xAA);
}

}  // namespace
}  // namespace vv

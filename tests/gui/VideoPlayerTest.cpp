// The video player on files of the project's own writer: blocking play and
// its skip, the refusals of Open, the sound streams it picks, looping, the
// tiles, the sound ring and its fill callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RecordingRenderer.h"
#include "TempDir.h"
#include "TestVideoHost.h"
#include "VideoTestFiles.h"
#include "core/Timer.h"
#include "gui/VideoPlayer.h"
#include "platform/FakeAudioLibrary.h"
#include "render/TextureFormat.h"

namespace vv {
namespace {

// These tests write small AVI files made in memory to a temporary directory, open them with the
// player and check its counters, tiles and sound against numbers worked out from the recipe. Time
// is a shared counter reached through this reference, so a test of stepped play moves the clock
// itself between calls to Advance, while blocking play is timed by how far the counter moved. The
// fixture installs the host before a test and removes it afterwards. Sound is heard only where a
// test hands the fake library to the host before Start.
uint32_t& g_now = test::TestVideoHost::Now();

// A device whose largest texture is 512 pixels a side.
class SmallTextureRenderer : public test::RecordingRenderer {
 public:
  // A 1000 x 600 request comes back as 512 x 512, which is what forces the tile test into more
  // than one texture.
  void AdjustTextureSize(int* w, int* h, int, uint32_t) override {
    *w = std::min(*w, 512);
    *h = std::min(*h, 512);
  }
  int ChooseTextureFormat(int, int, int, uint32_t) override { return kFormatX8R8G8B8; }
  // The player owns the textures it makes, as on the real device.
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override { return new DeviceTexture(name, flags); }
  // Only the size and format are noted on the texture, with no pixel storage behind them; a null
  // texture passes straight through.
  DeviceTexture* CreateTexture2(DeviceTexture* t, int w, int h, int, uint32_t, int format, int, uint32_t) override {
    if (t) {
      t->width = w;
      t->height = h;
      t->format = format;
    }
    return t;
  }
};

class TestHost : public test::TestVideoHost {
 public:
  // The volume is deliberately not 100, so a test can tell a scaled channel volume from a full
  // one.
  TestHost() {
    renderer = &smallTextures;
    musicVolume = 40;
  }
  SmallTextureRenderer smallTextures;
};

class VideoPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    test::TestVideoHost::UseClock(true);
    SetVideoHost(&host);
    VideoPlayer::SetApplicationReady(true);
  }
  // The player is closed while the host and the fake clock are still in place; only then are they
  // taken away.
  void TearDown() override {
    VideoPlayer::Close(player);
    VideoPlayer::SetApplicationReady(false);
    SetVideoHost(nullptr);
    test::TestVideoHost::UseClock(false);
  }
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "video.avi") {
    return dir.Write(name, test::Bytes(bytes));
  }

  test::TempDir dir;
  // Declared before the host and the player, so it is destroyed after both and the host's pointer
  // to it never outlives it.
  platform::FakeAudioLibrary audio;
  TestHost host;
  std::unique_ptr<VideoPlayer> player;
};

// PlayBlocking returns false when the video ran to its end and true when it was cut short. One
// pointer serves all three parts, since each Open starts the count of decoded frames afresh.
TEST_F(VideoPlayerTest, PlaysA100FrameVideoBlockingFor4SecondsAndSkipsOnlyAfterFrame10) {
  test::VideoRecipe recipe;
  recipe.frames = 100;
  const std::string path = Write(test::MakeVideo(recipe));
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  EXPECT_EQ(player->FrameCount(), 100);
  EXPECT_FLOAT_EQ(player->FrameRate(), 25.0f);
  const uint32_t start = g_now;
  EXPECT_FALSE(player->PlayBlocking());
  EXPECT_EQ(player->FramesDecoded(), 100);
  EXPECT_EQ(player->CurrentFrame(), 99);
  // 100 frames at 25 a second take 100 x 40 = 4000 ms; the slack of 25 ms is less than one frame.
  EXPECT_NEAR(double(g_now - start), 4000.0, 25.0);
  EXPECT_GT(host.upkeeps, 100) << "the sound upkeep runs every round";

  // The skip key held from the start ends the video at the first frame past 10.
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  host.skip = true;
  EXPECT_TRUE(player->PlayBlocking());
  EXPECT_EQ(player->CurrentFrame(), VideoPlayer::kSkipAfterFrame + 1);

  // A closing window cuts it short at once.
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  // The skip key is released so that the early end can come only from the closing window.
  host.skip = false;
  host.windowClosing = true;
  EXPECT_TRUE(player->PlayBlocking());
  EXPECT_EQ(player->FramesDecoded(), 0);
}

TEST_F(VideoPlayerTest, AVideoClaimingMoreFramesThanItHoldsEndsAfterItsLast) {
  test::VideoRecipe recipe;
  recipe.encode = false;
  recipe.frames = 20;
  recipe.claimedFrames = 1000000;
  ASSERT_TRUE(VideoPlayer::Open(player, Write(test::MakeVideo(recipe)).c_str(), 0));
  const uint32_t start = g_now;
  EXPECT_FALSE(player->PlayBlocking());
  EXPECT_EQ(player->CurrentFrame(), 19);
  // The 20 frames present last 20 x 40 = 800 ms, whereas the million claimed would run for 40000
  // seconds.
  EXPECT_LT(g_now - start, 1000u);
}

TEST_F(VideoPlayerTest, RefusesWhatIsNotAPlayableVideoAndHoldsNothing) {
  test::VideoRecipe good;
  good.encode = false;
  good.tones = {440.0};
  const std::vector<uint8_t> base = test::MakeVideo(good);
  // The recipe is taken by value, so each change starts from the good one and a case differs from
  // a playable file in one respect.
  auto with = [](test::VideoRecipe recipe, auto change) {
    change(recipe);
    return test::MakeVideo(recipe);
  };
  // Overwrites the first occurrence of a four-byte tag in a copy of the good file. The tag has to
  // be present, because the search result is written through unchecked.
  auto patched = [&base](const char* from, const char* to) {
    std::vector<uint8_t> bytes = base;
    auto at = std::search(bytes.begin(), bytes.end(), from, from + 4);
    std::memcpy(&*at, to, 4);
    return bytes;
  };
  std::vector<uint8_t> shortFile(base.begin(), base.end() - 10);
  std::vector<uint8_t> hugeAvih = base;
  const auto avih = std::search(hugeAvih.begin(), hugeAvih.end(), "avih", "avih" + 4);
  // The four bytes after the tag are the chunk's size, little-endian: 0x7ffffff0, just below the
  // largest signed 32-bit value.
  std::memcpy(&*(avih + 4), "\xf0\xff\xff\x7f", 4);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another codec", with(good, [](auto& s) { s.compression = avi::FourCc("DIVX"); })},
      {"a form other than AVI", patched("AVI ", "WAVE")},
      {"a short file", shortFile},
      {"compressed sound", with(good, [](auto& s) { s.audioTag = 0x55; })},
      {"a sound handler", with(good, [](auto& s) { s.audioHandler = avi::FourCc("MP3 "); })},
      {"three channels", with(good, [](auto& s) { s.audioChannels = 3; })},
      {"24-bit sound", with(good, [](auto& s) { s.audioBits = 24; })},
      {"no movi", patched("movi", "movX")},
      {"no header list", patched("hdrl", "hdrX")},
      {"not RIFF", patched("RIFF", "RIFX")},
      {"a chunk larger than its list", hugeAvih},
      {"a side over 4096", with(good, [](auto& s) { s.width = 4112; })},
      {"an empty file", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(VideoPlayer::Open(player, Write(c.bytes).c_str(), 0));
    // A refused Open still leaves a player object behind, but one that is not open and has no
    // tiles. The next case opens over it.
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->IsOpen());
    EXPECT_TRUE(player->Tiles().empty());
  }
  EXPECT_FALSE(VideoPlayer::Open(player, (dir / "missing.avi").c_str(), 0));
  const std::string path = Write(base);
  // The same file is refused and then accepted, so the ready switch alone makes the difference.
  VideoPlayer::SetApplicationReady(false);
  EXPECT_FALSE(VideoPlayer::Open(player, path.c_str(), 0)) << "not before the application is ready";
  VideoPlayer::SetApplicationReady(true);
  EXPECT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
}

TEST_F(VideoPlayerTest, FlagEightIgnoresTheSoundAndOfTwoSoundStreamsTheLastPlays) {
  test::VideoRecipe recipe;
  recipe.encode = false;
  recipe.tones = {440.0, 880.0};
  const std::string path = Write(test::MakeVideo(recipe));
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  EXPECT_TRUE(player->HasAudio());
  // Stream 0 is the video and the two tones are streams 1 and 2.
  EXPECT_EQ(player->AudioStreamIndex(), 2);
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), VideoPlayer::kIgnoreAudio));
  EXPECT_FALSE(player->HasAudio());
  host.audio = &audio;
  player->Start();
  EXPECT_EQ(player->AudioChannel(), -1);
  EXPECT_TRUE(audio.calls.empty());
}

TEST_F(VideoPlayerTest, ALoopingVideoGoesOnPastItsLastChunkAndAnotherEnds) {
  test::VideoRecipe recipe;
  recipe.frames = 40;
  const std::string path = Write(test::MakeVideo(recipe));
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), loop ? VideoPlayer::kLoop : 0));
    player->Start();
    int advanced = 0;
    // The clock moves one frame time, 1000 / 25 = 40 ms, after each successful Advance.
    for (int i = 0; i < 120; ++i, g_now += 40) {
      if (!player->Advance()) break;
      ++advanced;
    }
    if (loop) {
      EXPECT_EQ(advanced, 120);
      EXPECT_EQ(player->FramesDecoded(), 120) << "every frame of three passes decodes";
      // The frame number keeps counting across passes instead of returning to 0: three passes of
      // 40 end at 119.
      EXPECT_EQ(player->CurrentFrame(), 119);
    } else {
      EXPECT_EQ(advanced, 40);
      EXPECT_EQ(player->FramesDecoded(), 40);
    }
  }
}

TEST_F(VideoPlayerTest, AVideoWiderThanTheLargestTextureIsCutIntoTiles) {
  test::VideoRecipe recipe;
  recipe.encode = false;
  recipe.width = 1000;
  recipe.height = 600;
  ASSERT_TRUE(VideoPlayer::Open(player, Write(test::MakeVideo(recipe)).c_str(), 0));
  const auto& tiles = player->Tiles();
  // Two columns (512 + 488) by two rows (512 + 88), stored row by row: tile 1 is to the right of
  // tile 0 and tile 2 below it.
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0].x1 - tiles[0].x0, 512);
  EXPECT_EQ(tiles[1].x1 - tiles[1].x0, 488);
  EXPECT_EQ(tiles[2].y1 - tiles[2].y0, 88);
  // Both edges are shifted by half a texel, so u1 lies slightly past 1 while the span stays
  // exactly one texture width.
  EXPECT_FLOAT_EQ(tiles[1].u0, 0.5f / 488.0f);
  EXPECT_FLOAT_EQ(tiles[1].u1, 488.5f / 488.0f);
  // Drawn over the whole screen, upright: each tile's rectangle scaled.
  host.smallTextures.Clear();
  player->Draw(640.0f, 480.0f, 0.0f, 0.0f, 0xffffffffu);
  const std::vector<Rect2D> rects = host.smallTextures.Rects();
  ASSERT_EQ(rects.size(), 4u);
  // The horizontal scale is 640 / 1000 = 0.64, so the second column starts at 327.68.
  EXPECT_FLOAT_EQ(rects[1].x0, 512.0f * 0.64f);
  EXPECT_FLOAT_EQ(rects[1].x1, 640.0f);
  EXPECT_FLOAT_EQ(rects[0].y0, 0.0f);
  EXPECT_FLOAT_EQ(rects[2].y1, 480.0f);
}

TEST_F(VideoPlayerTest, TheSoundRingHoldsWholeBlocksOfOneSecond) {
  const struct {
    long suggested;
    // The ring is 25 blocks in each case. One frame's sound is 22050 / 25 = 882 samples of 2
    // bytes, or 1764. An odd 1763 is rounded up to a whole sample, and a suggestion of 0 gets a
    // block size of the player's own.
    int block, ring;
  } cases[] = {{1764, 1764, 44100}, {0, 20972, 524300}, {1763, 1764, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    test::VideoRecipe recipe;
    recipe.encode = false;
    recipe.tones = {440.0};
    recipe.audioSuggested = c.suggested;
    ASSERT_TRUE(VideoPlayer::Open(player, Write(test::MakeVideo(recipe)).c_str(), 0));
    EXPECT_EQ(player->AudioBlockBytes(), c.block);
    EXPECT_EQ(player->AudioRingBytes(), c.ring);
  }
}

TEST_F(VideoPlayerTest, TheFillCallbackCopiesWholeBlocksInOrderAndEndsWithTheStream) {
  test::VideoRecipe recipe;
  recipe.encode = false;
  recipe.frames = 40;  // 1.6 s of sound read ahead 31 frames into a 1 s ring
  recipe.tones = {440.0};
  const std::vector<uint8_t> file = test::MakeVideo(recipe);
  ASSERT_TRUE(VideoPlayer::Open(player, Write(file).c_str(), VideoPlayer::kMusicVolume));
  host.audio = &audio;
  player->Start();
  ASSERT_GE(player->AudioChannel(), 0);
  const platform::FakeAudioLibrary::Channel* channel = audio.Find(player->AudioChannel());
  ASSERT_TRUE(channel);
  // Integer arithmetic: 40 percent of 255 gives 102.
  EXPECT_EQ(channel->volume, 40 * 255 / 100);
  EXPECT_FALSE(channel->paused);
  // The sound chunks of the file in order, as the callback must give them.
  std::vector<uint8_t> expected;
  // Starts past the 12-byte RIFF header. For a LIST only its 12-byte header is skipped, so the
  // walk goes down into its chunks; other chunks are stepped over whole, with a pad byte after an
  // odd size.
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "LIST", 4) == 0) {
      at += 12;
      continue;
    }
    if (std::memcmp(&file[at], "01wb", 4) == 0) expected.insert(expected.end(), &file[at + 8], &file[at + 8 + size]);
    at += 8 + size + (size & 1);
  }
  // 40 x 1764 = 70560 bytes, more than the 44100 of the ring, so its space must be reused before
  // the end.
  ASSERT_EQ(expected.size(), 40u * 1764u);
  platform::AudioStream* stream = audio.LastStream();
  std::vector<uint8_t> heard;
  // Each round moves the clock by 40 ms and pumps the stream once, matching the 40 ms of sound in
  // a block, so playback and reading keep pace.
  for (int block = 0; block < 40; ++block) {
    // The game goes on: frames (and their sound) are read ahead meanwhile.
    g_now += 40;
    player->Advance();
    audio.PumpStreams();
    const std::vector<uint8_t>& last = audio.LastBlock(stream);
    heard.insert(heard.end(), last.begin(), last.end());
  }
  EXPECT_TRUE(heard == expected) << "no block lost or overwritten while the ring was full";
}

}  // namespace
}  // namespace vv

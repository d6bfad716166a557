// The video player against the real pieces: its sound through the offline
// mix of the OpenAL library, its pictures drawn by the GL device on the
// headless driver.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioSignal.h"
#include "HeadlessWindow.h"
#include "TempDir.h"
#include "TestVideoHost.h"
#include "VideoTestFiles.h"
#include "core/Timer.h"
#include "gui/VideoPlayer.h"
#include "platform/OpenAlAudio.h"
#include "render/RenderDevice.h"

namespace vv {
namespace {

uint32_t& g_now = test::TestVideoHost::Now();

class VideoPlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    g_now = 500;
    test::TestVideoHost::UseClock(true);
    SetVideoHost(&host);
    VideoPlayer::SetApplicationReady(true);
  }
  void TearDown() override {
    VideoPlayer::Close(player);
    VideoPlayer::SetApplicationReady(false);
    SetVideoHost(nullptr);
    test::TestVideoHost::UseClock(false);
  }

  test::TempDir dir;
  test::TestVideoHost host;
  std::unique_ptr<VideoPlayer> player;
};

TEST_F(VideoPlaybackTest, A440HzTrackPeaksAt440HzInTheMix) {
  constexpr int kRate = 44100;
  platform::OpenAlAudio audio;
  ASSERT_TRUE(audio.SetOutput(platform::kAudioOutputOffline));
  ASSERT_TRUE(audio.Init(kRate, platform::kAudioChannelCount, 0));
  host.audio = &audio;
  test::VideoRecipe recipe;
  recipe.encode = false;
  recipe.frames = 50;
  recipe.tones = {440.0};
  ASSERT_TRUE(VideoPlayer::Open(player, dir.Write("tone.avi", test::Bytes(test::MakeVideo(recipe))).c_str(), 0));
  player->Start();
  ASSERT_GE(player->AudioChannel(), 0);
  std::vector<float> mix;
  for (int step = 0; step < 50; ++step) {
    g_now += 40;
    player->Advance();
    std::vector<float> block(size_t(kRate / 25) * 2);
    ASSERT_TRUE(audio.Render(block.data(), kRate / 25));
    mix.insert(mix.end(), block.begin(), block.end());
  }
  const size_t from = kRate / 4, to = kRate * 3 / 2;
  EXPECT_NEAR(test::SpectralPeak(mix, kRate, from, to), 440.0, 2.0);
  EXPECT_GT(test::RmsPerSide(mix, from, to).left, 0.05);
  VideoPlayer::Close(player);  // its stream closes before the library does
}

// The picture read from the device shows the video's frame upright: the
// middle of each band, away from its edges (chroma is shared by pixel
// pairs), in the top and the bottom rows of the picture, the video scaled
// four times onto a 256 x 192 screen.
void ExpectFrameShown(RenderDevice& device, int frame) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(device.ReadBackBuffer(&pixels, &w, &h));
  ASSERT_EQ(w, 256);
  int checked = 0;
  for (int videoX = 4; videoX < 64; videoX += 7) {
    uint8_t expected[3];
    test::BandColour(videoX, frame, 64, expected);
    uint8_t left[3], right[3];
    test::BandColour(videoX - 3, frame, 64, left);
    test::BandColour(videoX + 3, frame, 64, right);
    if (std::memcmp(left, expected, 3) || std::memcmp(right, expected, 3)) continue;
    ++checked;
    for (int videoY : {2, 24, 45}) {
      const uint32_t argb = pixels[size_t(videoY * 4 + 2) * size_t(w) + size_t(videoX * 4 + 2)];
      SCOPED_TRACE(testing::Message() << "video pixel " << videoX << "," << videoY);
      EXPECT_NEAR(int((argb >> 16) & 0xff), expected[0], 24);
      EXPECT_NEAR(int((argb >> 8) & 0xff), expected[1], 24);
      EXPECT_NEAR(int(argb & 0xff), expected[2], 24);
    }
  }
  EXPECT_GE(checked, 4);
}

TEST_F(VideoPlaybackTest, ADrawnFrameShowsTheSourceColoursUpright) {
  RenderDevice device;
  ASSERT_TRUE(test::OpenHeadlessWindow(device, 256, 192));
  host.renderer = &device;
  test::VideoRecipe recipe;
  recipe.width = 64;
  recipe.height = 48;
  recipe.frames = 6;
  const std::string path = dir.Write("bands.avi", test::Bytes(test::MakeVideo(recipe)));
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  player->Start();
  for (int i = 0; i < 4; ++i, g_now += 40) player->Advance();
  const int frame = player->CurrentFrame();
  ASSERT_EQ(player->FramesDecoded(), frame + 1);
  device.Clear(0xff000000u, 1.0f, kClearTarget | kClearDepth);
  ASSERT_TRUE(device.BeginScene(0.0f));
  player->Draw(256.0f, 192.0f, 0.0f, 0.0f, 0xffffffffu);
  device.EndScene();
  ExpectFrameShown(device, frame);

  // Played blocking, each frame is drawn straight into the window (the
  // headless driver is a software rasteriser): what was presented last is
  // the last frame, upright, and the next frame draws in the back buffer.
  ASSERT_TRUE(VideoPlayer::Open(player, path.c_str(), 0));
  host.screenWidth = 256;
  host.screenHeight = 192;
  EXPECT_FALSE(player->PlayBlocking());
  EXPECT_FALSE(device.DrawsIntoWindow());
  ExpectFrameShown(device, 5);
  ASSERT_TRUE(device.BeginScene(0.0f));
  device.Clear(0xff000000u, 1.0f, kClearTarget | kClearDepth);
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(device.ReadBackBuffer(&pixels, &w, &h));
  EXPECT_EQ(pixels[size_t(w) * size_t(h) / 2] & 0xffffffu, 0u) << "a new frame is drawn in the back buffer";
  device.EndScene();
  VideoPlayer::Close(player);
  device.Shutdown();
}

}  // namespace
}  // namespace vv

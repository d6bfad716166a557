// The menu backgrounds: pictures through the two-slot cache, the fades
// between them (reversible, 0.3 s each way), the video hidden for a menu
// switch, the attract video and videos played to their end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindow.h"
#include "TempDir.h"
#include "TestVideoHost.h"
#include "VideoTestFiles.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "gui/MenuBackgrounds.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

std::vector<int32_t>* g_messages = nullptr;
void Record(const Message& message, void*) { g_messages->push_back(message.id); }

class MenuBackgroundsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::OpenHeadlessWindow(device, 64, 48));
    host.renderer = &device;
    SetVideoHost(&host);
    VideoPlayer::SetApplicationReady(true);
    queue = MessageQueue::Acquire();
    g_messages = &messages;
    queue->AddListener(&Record, EVENTTYPE_MENU | EVENTTYPE_SOUND, nullptr);
    backgrounds = std::make_unique<MenuBackgrounds>(&device, [this] { return switchStep; });
    backgrounds->AllocateBuffers();
  }
  void TearDown() override {
    backgrounds.reset();
    queue->RemoveListener(&Record);
    MessageQueue::Release();
    VideoPlayer::SetApplicationReady(false);
    SetVideoHost(nullptr);
    device.Shutdown();
  }
  std::string Picture(const std::string& name, uint8_t grey) {
    Image image;
    image.Create(8, 8, kFormatR8G8B8);
    std::fill(image.pixels.begin(), image.pixels.end(), grey);
    const std::vector<uint8_t> tga = WriteTga(image);
    return dir.Write(name, std::string(tga.begin(), tga.end()));
  }
  // Runs the background for a while in 10 ms frames; a picture read on the
  // worker ends before the next frame, as a read of a small file does in a
  // game's frame.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      backgrounds->Cache().Wait();
      backgrounds->Update(10);
    }
  }

  test::TempDir dir;
  RenderDevice device;
  test::TestVideoHost host;
  MessageQueue* queue = nullptr;
  std::vector<int32_t> messages;
  int switchStep = -1;
  std::unique_ptr<MenuBackgrounds> backgrounds;
};

TEST_F(MenuBackgroundsTest, PicturesFadeThroughTheCacheAndTheLeastRecentIsReplaced) {
  const std::string a = Picture("a.tga", 40), b = Picture("b.tga", 120), c = Picture("c.tga", 200);
  backgrounds->SetBackground(a.c_str());
  Run(20);
  EXPECT_EQ(backgrounds->State(), 7) << "fading in";
  Run(400);
  EXPECT_EQ(backgrounds->State(), 0);
  EXPECT_EQ(backgrounds->ShownKind(), MenuBackgrounds::kPicture);
  EXPECT_FLOAT_EQ(backgrounds->Alpha(), 1.0f);
  EXPECT_EQ(backgrounds->Cache().Reads(), 1);
  // The picture on screen asked for again: nothing.
  backgrounds->SetBackground(a.c_str());
  EXPECT_EQ(backgrounds->State(), 0);

  backgrounds->SetBackground(b.c_str());
  EXPECT_EQ(backgrounds->State(), 3) << "the old one fades out first";
  Run(1000);
  EXPECT_EQ(backgrounds->CurrentName(), b);
  EXPECT_EQ(backgrounds->Cache().Reads(), 2);
  // Back to the one before: from its slot, no read.
  backgrounds->SetBackground(a.c_str());
  Run(1000);
  EXPECT_EQ(backgrounds->CurrentName(), a);
  EXPECT_EQ(backgrounds->Cache().Reads(), 2);
  // A third replaces the least recently used (b), and the name compares
  // without case.
  const size_t textures = TextureList().Count();
  backgrounds->SetBackground(c.c_str());
  Run(1000);
  EXPECT_EQ(backgrounds->Cache().Reads(), 3);
  EXPECT_EQ(TextureList().Count(), textures) << "c is filled into b's textures";
  std::string upper = a;
  upper.replace(upper.size() - 5, 5, "A.TGA");
  backgrounds->SetBackground(upper.c_str());
  Run(1000);
  EXPECT_EQ(backgrounds->Cache().Reads(), 3) << "a was still cached";
  backgrounds->SetBackground(b.c_str());
  Run(1000);
  EXPECT_EQ(backgrounds->Cache().Reads(), 4) << "b had been replaced";
}

TEST_F(MenuBackgroundsTest, AReversedFadeKeepsItsProgress) {
  const std::string a = Picture("a.tga", 40), b = Picture("b.tga", 120);
  backgrounds->SetBackground(a.c_str());
  Run(500);
  backgrounds->SetBackground(b.c_str());
  Run(400);
  // b fades in; 0.1 s into it, a picture request reverses the fade.
  ASSERT_EQ(backgrounds->State(), 7);
  const float in = backgrounds->FadeTimer();
  ASSERT_GT(in, 0.0f);
  backgrounds->SetBackground(a.c_str());
  EXPECT_EQ(backgrounds->State(), 3);
  EXPECT_NEAR(backgrounds->FadeTimer(), MenuBackgrounds::kFadeSeconds - in, 1e-5f);
  backgrounds->Update(0);
  EXPECT_NEAR(backgrounds->Alpha(), in / MenuBackgrounds::kFadeSeconds, 1e-4f) << "it fades out from where it was";
}

TEST_F(MenuBackgroundsTest, AVideoHiddenForAMenuSwitchComesBackWithoutReopening) {
  test::VideoRecipe recipe;
  recipe.frames = 20;
  const std::string video = dir.Write("loop.avi", test::Bytes(test::MakeVideo(recipe)));
  const std::string name = video.substr(0, video.size() - 4);
  backgrounds->SetBackgroundVideo(name.c_str());
  Run(500);
  ASSERT_EQ(backgrounds->State(), 0);
  ASSERT_EQ(backgrounds->ShownKind(), MenuBackgrounds::kVideo);
  ASSERT_TRUE(backgrounds->BackgroundVideo() && backgrounds->BackgroundVideo()->IsOpen());
  EXPECT_EQ(backgrounds->VideoOpens(), 1);

  // The switch starts: the video fades out; at step 5, before the fade
  // ends, it comes back.
  switchStep = 1;
  backgrounds->HideVideoForSwitch();
  EXPECT_EQ(backgrounds->State(), 4);
  Run(100);
  switchStep = 5;
  Run(200);
  EXPECT_EQ(backgrounds->State(), 8) << "faded out, it fades in again";
  Run(400);
  EXPECT_EQ(backgrounds->State(), 0);
  EXPECT_EQ(backgrounds->ShownKind(), MenuBackgrounds::kVideo);
  EXPECT_FLOAT_EQ(backgrounds->Alpha(), 1.0f);
  switchStep = -1;
  EXPECT_EQ(backgrounds->VideoOpens(), 1);

  // The same video named without its extension: out and in again, the
  // open video going on.
  backgrounds->SetBackgroundVideo(name.c_str());
  EXPECT_EQ(backgrounds->State(), 4);
  Run(800);
  EXPECT_EQ(backgrounds->State(), 0);
  EXPECT_EQ(backgrounds->VideoOpens(), 1);
  EXPECT_TRUE(backgrounds->BackgroundVideo()->IsOpen());
}

TEST_F(MenuBackgroundsTest, AMissingAttractEndsAtOnceAndPlayedVideosStopAndRestartTheMusic) {
  backgrounds->StartAttract();
  EXPECT_FALSE(backgrounds->AttractActive());
  queue->Process(0);
  EXPECT_EQ(messages, std::vector<int32_t>{EVENT_MENU_ATTRACT_END});

  messages.clear();
  backgrounds->PlayVideo("data/video/missing", false);
  EXPECT_EQ(messages, (std::vector<int32_t>{EVENT_MUSIC_STOP, EVENT_MUSIC_PLAY_TITLE}));
  messages.clear();
  backgrounds->PlayVideo("data/video/missing", true);
  EXPECT_EQ(messages, std::vector<int32_t>{EVENT_MUSIC_STOP});
  EXPECT_EQ(backgrounds->ShownKind(), MenuBackgrounds::kNone);
}

}  // namespace
}  // namespace vv

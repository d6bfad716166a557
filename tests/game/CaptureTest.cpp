// Screenshots and captured video frames drawn on the headless device: the
// files they make, overlays kept or left out, and the FPS counter put back
// after a screenshot without overlays.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "TempDir.h"
#include "app/KeyboardController.h"
#include "game/flow/GameFlow.h"
#include "platform/VirtualKeys.h"

namespace vv {
namespace {

// The virtual-key codes of the function keys run without gaps, so F12 is eleven past F1.
constexpr uint8_t kVkF12 = platform::kVkF1 + 11;

// The left half of the picture in white.
void WhiteOverlay(int32_t, void* user) {
  auto* device = static_cast<RenderDevice*>(user);
  device->Set2DMaterial(nullptr);
  device->AddRect(test::ScreenRect(0, 0, test::RenderTest::kWidth / 2.0f, test::RenderTest::kHeight, 0xFFFFFFFFu));
  device->Flush2D();
}

// A pixel of a 24-bit bottom-up BMP as 0xRRGGBB.
uint32_t BmpPixel(const std::string& bytes, int x, int y) {
  // Only the two low bytes of the header's little-endian pixel offset are read, enough for an
  // offset below 65536.
  const uint32_t offset = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
  // Each stored row is padded to a multiple of four bytes: a width of 10 would take 30 bytes of
  // pixels and 32 in the file.
  const size_t row = (size_t(test::RenderTest::kWidth) * 3 + 3) / 4 * 4;
  // The bottom row comes first in the file, so y = 0 reads the last one stored.
  const size_t at = offset + size_t(test::RenderTest::kHeight - 1 - y) * row + size_t(x) * 3;
  // The bytes of a pixel lie in the order blue, green, red.
  return uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint8_t(bytes[at]);
}

// Runs the game inside a temporary folder with its clock standing still. The relative paths of the
// pictures then lead into that folder, and the names built from the time can be written out in the
// tests.
class CaptureTest : public test::ShadedTest {
 protected:
  void SetUp() override {
    ShadedTest::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    game = GameFlow::Acquire();
    game->SetRenderDevice(&Device());
    // tm_year counts from 1900 and tm_mon from 0, so this is 2004-09-20, 12:30:05.
    game->SetLocalTimeSource([] {
      std::tm t{};
      t.tm_year = 2004 - 1900;
      t.tm_mon = 8;
      t.tm_mday = 20;
      t.tm_hour = 12;
      t.tm_min = 30;
      t.tm_sec = 5;
      return t;
    });
    // The key tables are static and outlive a test: cleared here and in TearDown, they carry no
    // key from one test into another.
    KeyboardController::ClearKeyTables();
  }
  void TearDown() override {
    // The game holds a pointer to the fixture's device, so it is let go before the base class
    // tears down.
    GameFlow::Release();
    KeyboardController::ClearKeyTables();
    std::filesystem::current_path(previous_);
    ShadedTest::TearDown();
  }
  void Press(uint8_t key) { KeyboardController::KeyboardHookProc(0, {key, 0, false}); }
  void Frame() {
    game->RunFrame(10, 10);
    // A press counts for one frame only; left in place, it would be seen again by the next.
    KeyboardController::ClearPressCounts();
  }
  std::vector<std::string> OverlayNames() {
    std::vector<std::string> names;
    for (int i = 0; i < game->Overlays().Count(); ++i) names.push_back(game->Overlays().At(i).name);
    return names;
  }

  GameFlow* game = nullptr;
  test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(CaptureTest, F12KeepsTheOverlaysAndTwoShotsInOneSecondBothStay) {
  game->Overlays().Add(&WhiteOverlay, &Device(), 1, "white");
  Press(kVkF12);
  Frame();
  const std::string first = "Screenshots/Velvane2__2004_09_20__12_30_05.bmp";
  EXPECT_EQ(game->LastScreenshot(), first);
  const std::string shot = test::ReadWholeFile(dir_ / first);
  // 54 bytes are the two BMP headers alone. The check must stop the test, as BmpPixel indexes the
  // bytes without testing their bounds.
  ASSERT_GT(shot.size(), 54u);
  EXPECT_EQ(BmpPixel(shot, 4, 4), 0xFFFFFFu);
  EXPECT_NE(BmpPixel(shot, test::RenderTest::kWidth - 4, 4), 0xFFFFFFu);
  // The clock has not moved, so this shot would get the first one's name; the suffix -2 keeps
  // both.
  Press(kVkF12);
  Frame();
  EXPECT_EQ(game->LastScreenshot(), "Screenshots/Velvane2__2004_09_20__12_30_05-2.bmp");
  EXPECT_TRUE(std::filesystem::exists(dir_ / first));
  EXPECT_TRUE(std::filesystem::exists(dir_ / game->LastScreenshot()));
}

TEST_F(CaptureTest, ShiftF12LeavesTheOverlaysOutAndTheFpsCounterComesBack) {
  game->Overlays().Add(&WhiteOverlay, &Device(), 1, "white");
  game->ToggleFps();
  EXPECT_EQ(OverlayNames(), (std::vector<std::string>{"white", "FPS Counter"}));
  Press(platform::kVkShift);
  Press(kVkF12);
  Frame();
  const std::string shot = test::ReadWholeFile(dir_ / game->LastScreenshot());
  ASSERT_GT(shot.size(), 54u);
  EXPECT_NE(BmpPixel(shot, 4, 4), 0xFFFFFFu);
  // The screenshot's end, processed at the end of the frame, brings the
  // counter back.
  EXPECT_EQ(OverlayNames(), (std::vector<std::string>{"white", "FPS Counter"}));
  // One more frame shows that the counter is neither dropped again nor added twice.
  Frame();
  EXPECT_EQ(OverlayNames(), (std::vector<std::string>{"white", "FPS Counter"}));
}

TEST_F(CaptureTest, CapturedFramesAreNumberedAndF12IsIgnoredMeanwhile) {
  game->StartCapture(100, false);
  game->SetFrameTimeSource([] { return 3; });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(game->AdvanceTime());
    // 100 frames a second make steps of 10 ms, whatever the 3 ms of the frame time source say.
    EXPECT_EQ(game->Time().gameStepMs, 10);
    Press(kVkF12);
    Frame();
  }
  EXPECT_EQ(game->LastVideoFrame(), "RecordedVideos/Velvane2__2004_09_20__12_30_05-00003.bmp");
  for (int frame = 1; frame <= 3; ++frame) {
    char name[80];
    std::snprintf(name, sizeof name, "RecordedVideos/Velvane2__2004_09_20__12_30_05-%05d.bmp", frame);
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  }
  EXPECT_TRUE(game->LastScreenshot().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Screenshots"));
  game->StopCapture();
}

TEST_F(CaptureTest, AFadeDrawsOverTheFrameAndEndsPast400Ms) {
  game->StartFade(1, 0.4f, 0.0f, 1.0f, 0);
  game->Overlays().Add(&WhiteOverlay, &Device(), 1, "white");
  int frames = 0;
  // The limit of 100 turns a fade that never ends into a failed count instead of an endless loop.
  while (game->GetFade().active && frames < 100) {
    game->RunFrame(30, 30);
    ++frames;
  }
  // Thirteen frames of 30 ms make 390 ms, still short of the 0.4 s; the fourteenth reaches 420 ms
  // and ends the fade.
  EXPECT_EQ(frames, 14);
  // Fully faded out: the white overlay lies under an opaque black rectangle.
  EXPECT_EQ(PixelAt(4, 4) & 0xFFFFFFu, 0u);
}

}  // namespace
}  // namespace vv

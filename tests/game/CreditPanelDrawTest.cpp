// The music credit as a player sees it over the frame, on a 640 x 480
// headless device: the sound names the song (a test can have no audio
// device, and no song is credited without one), the flow's message shows
// the panel after its delay, and the game's own frame draws it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessWindow.h"
#include "QuietGameSound.h"
#include "TempDir.h"
#include "TestFont.h"
#include "TestPaths.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/SaveFile.h"
#include "game/flow/CreditPanelPicture.h"
#include "game/flow/GameFlow.h"
#include "render/FontRegistry.h"
#include "render/Image.h"
#include "render/RenderDevice.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

constexpr int kWidth = 640, kHeight = 480;
// The picture's halves: what shows where the panel stands.
constexpr uint32_t kLeftHalf = 0xFFC02020u, kRightHalf = 0xFF2040C0u;

// A song playing: the sound names it as the music player does once it is
// heard.
class PlayingSong : public test::QuietGameSound {
 public:
  bool CurrentSong(std::u16string* artist, std::u16string* title) override {
    *artist = u"Artist";
    *title = u"Title";
    return true;
  }
};

class CreditPanelDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    ASSERT_TRUE(test::OpenHeadlessWindow(device_, kWidth, kHeight));
    const std::string shaders = VELVANE_SHADER_DIR;
    device_.LoadShaders((shaders + "shaderlib_pro.ini").c_str(), shaders.c_str());
    fonts_ = FontRegistry::Acquire();
    fonts_->AddLoadedFont("Small", "small", test::MakeTestFont().release());
    game_ = GameFlow::Acquire();
    game_->SetRenderDevice(&device_);
    gameSound = &song_;
  }
  void TearDown() override {
    CreditPanelPicture::Free();
    gameSound = nullptr;
    game_->SetRenderDevice(nullptr);
    GameFlow::Release();
    FontRegistry::Release();
    std::filesystem::current_path(previous_);
  }

  // The panel's picture file, red on its left half and blue on its right.
  static void WritePicture() {
    Image image;
    image.Create(32, 8, 18);
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t argb = x < image.width / 2 ? kLeftHalf : kRightHalf;
        uint8_t* p = image.pixels.data() + y * image.pitch + x * 4;
        p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16), p[3] = uint8_t(argb >> 24);
      }
    std::filesystem::create_directories("data/menu");
    const std::vector<uint8_t> bytes = WriteTga(image);
    ASSERT_TRUE(SaveFile(CreditPanelPicture::kFile, bytes.data(), bytes.size(), "The panel's picture"));
  }

  // Frames of 10 ms until the panel stands with its text fully in (phase
  // 4), the credit shown after the music's show-artist message.
  void RunToTheCredit() {
    Message showArtist;
    showArtist.id = EVENT_MUSIC_SHOWARTIST;
    showArtist.SetCategory();
    game_->HandleMessage(showArtist);
    for (int i = 0; i < 400 && game_->GetCreditPanel().phase != 4; ++i) game_->RunFrame(10, 10);
    ASSERT_EQ(game_->GetCreditPanel().phase, 4);
    game_->RunFrame(10, 10);
  }

  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(device_.ReadBackBuffer(&pixels, &w, &h));
    pixels.resize(size_t(kWidth) * kHeight);
    return pixels;
  }

  RenderDevice device_;
  FontRegistry* fonts_ = nullptr;
  GameFlow* game_ = nullptr;
  PlayingSong song_;
  test::TempDir dir_;
  std::filesystem::path previous_;
};

// The line "Artist: Title" stands centred at the foot of the screen on the
// panel's picture, stretched across the box behind it (its red half on the
// left, its blue half on the right, in the box's rim clear of the text);
// the text is drawn over it and nothing of the panel shows outside.
TEST_F(CreditPanelDrawTest, TheCreditStandsOnItsPicture) {
  WritePicture();
  CreditPanelPicture::Load(&device_);
  ASSERT_NE(CreditPanelPicture::Get(), nullptr);
  RunToTheCredit();
  const std::vector<uint32_t> pixels = Pixels();
  const auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + x] & 0xFFFFFFu; };
  // Within what the texture's filtering and format may change of a colour.
  const auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 12) return false;
    return true;
  };
  // The test font's glyphs are 8 x 16 units, 13 of them: a line 104 wide.
  const CreditPanel::Place place = CreditPanel::PlaceLine(104, 16);
  const int rim = int(place.y0) + 1;  // above the text, inside the box
  EXPECT_TRUE(near(at(int(place.x0) + 8, rim), kLeftHalf)) << std::hex << at(int(place.x0) + 8, rim);
  EXPECT_TRUE(near(at(int(place.x1) - 8, rim), kRightHalf)) << std::hex << at(int(place.x1) - 8, rim);
  EXPECT_EQ(at(320, int(place.textY) + 8), 0xFFFFFFu) << "the text over the picture";
  EXPECT_EQ(at(int(place.x0) - 4, rim), 0u) << "nothing left of the box";
  EXPECT_EQ(at(320, int(place.y0) - 4), 0u) << "nothing above the box";
}

}  // namespace
}  // namespace vv

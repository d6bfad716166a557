// The demo's sprite atlases drawn from their descriptions: bad lines are
// refused naming the file, line and value; the menu's atlases hold every
// picture the button icon table asks for, packed apart inside the texture,
// each with something drawn, and their data files give those rectangles.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DemoAtlas.h"
#include "TestPaths.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

// Runs atlas descriptions through ParseAtlasDescription and then BuildAtlas, and checks the
// results against each other: the sprite list, the pixels, the TGA bytes and the data file's text.
// The refusal and frame tests use short descriptions written in place, while the last test reads
// the demo's own files through ReadDescription. Parsing has to succeed before anything is built,
// so those tests stop at a parse error and print its message.
std::string ReadDescription(const std::string& name) {
  std::ifstream in(std::string(VELVANE_DEMO_SOURCE_DIR) + "menu/" + name + ".atlas");
  std::stringstream text;
  // A file that cannot be opened yields empty text here rather than an error, so the failure only
  // shows in the checks made on the parsed result.
  text << in.rdbuf();
  return text.str();
}

TEST(DemoAtlasTest, BadLinesAreRefusedNamingFileLineAndValue) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Blank lines count towards the line number, so the star on the second line is reported at 2.
  // The repeated name is refused because b stands between the two; directly following lines of one
  // name would be frames instead.
  const Case cases[] = {
      {"# nothing\n", "x.atlas:1: no sprites"},
      {"a 0 8 rect FF000000 FFFFFFFF\n", "x.atlas:1: width '0' is not 1 to 256"},
      {"a 8 300 rect FF000000 FFFFFFFF\n", "x.atlas:1: height '300' is not 1 to 256"},
      {"\na 8 8 star FF000000 FFFFFFFF\n", "x.atlas:2: shape 'star' is not rect, key, circle, ring, bar, quarter or text"},
      {"a 8 8 key FF00000 FFFFFFFF\n", "x.atlas:1: fill 'FF00000' is not AARRGGBB"},
      {"a 8 8 key FF000000 FFFFFFFF\nb 8 8 key FF000000 FFFFFFFF\na 8 8 key FF000000 FFFFFFFF\n",
       "x.atlas:3: sprite 'a' is named twice"},
      {"9a 8 8 key FF000000 FFFFFFFF\n", "x.atlas:1: '9a' is no sprite name"},
      {"a 8 8 key\n", "x.atlas:1: wants name width height shape fill ink [label], not 'a 8 8 key'"},
  };
  for (const Case& c : cases) {
    // The list starts with one entry so that the emptiness check below proves a refused
    // description clears what the caller passed in.
    std::vector<demo::AtlasSpriteSource> sprites(1);
    std::string error;
    EXPECT_FALSE(demo::ParseAtlasDescription(c.text, "x.atlas", &sprites, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(sprites.empty());
  }
}

// A name repeated on the next line adds a frame: the data file lists the
// sprite's rectangles in order, the sprites after it keep their one.
TEST(DemoAtlasTest, RepeatedNamesOnFollowingLinesAreFramesOfOneSprite) {
  std::vector<demo::AtlasSpriteSource> sprites;
  std::string error;
  // Three lines of n and one of b give four sources, one per line. Frames count from 0 within a
  // name, so the third n is frame 2 and b starts again at 0.
  ASSERT_TRUE(demo::ParseAtlasDescription("n 8 8 rect 00000000 FFFFFFFF 1\nn 6 8 rect 00000000 FFFFFFFF 2\n"
                                          "n 4 4 quarter FFFFFFFF FFFFFFFF\nb 4 4 rect FF000000 FFFFFFFF\n",
                                          "x.atlas", &sprites, &error))
      << error;
  ASSERT_EQ(sprites.size(), 4u);
  EXPECT_EQ(sprites[2].frame, 2);
  EXPECT_EQ(sprites[3].frame, 0);
  const demo::AtlasFiles atlas = demo::BuildAtlas("x", sprites);
  // Rectangles are x, y, width, height, with one free pixel between neighbours: 0 + 8 + 1 = 9, 9 +
  // 6 + 1 = 16, 16 + 4 + 1 = 21. A sprite with several frames gets a nested list, one with a
  // single frame a plain rectangle.
  EXPECT_NE(atlas.qed.find("  n = {{0, 0, 8, 8}, {9, 0, 6, 8}, {16, 0, 4, 4}},\n  b = {21, 0, 4, 4},\n"), std::string::npos)
      << atlas.qed;
}

TEST(DemoAtlasTest, MenuAtlasesHoldTheButtonPicturesDrawnApartInsideTheTexture) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> atlases = {
      {"pc_buttons", {"enter_btn", "esc_btn", "delete_btn", "ragdoll_btn", "l_arrow_btn", "r_arrow_btn"}},
      {"control_keys", {"ps2_square", "ps2_cross", "ps2_circle", "ps2_triangle", "ps2_l1", "ps2_r1", "ps2_l2",
                        "ps2_r2", "xbox_a", "xbox_b", "xbox_x", "xbox_y", "xbox_black", "xbox_white",
                        "xbox_trig_l", "xbox_trig_r", "ps2_up", "ps2_down", "ps2_left", "ps2_right",
                        // The in-race menus' replay and menu icons, and their glow.
                        "ingame_options_icon_stop", "ingame_options_icon_rewind", "ingame_options_icon_pause",
                        "ingame_options_icon_fast_forward", "ingame_options_icon_slow", "ingame_options_icon_play",
                        "ingame_options_icon_glow", "ingame_options_icon_restart_race",
                        "ingame_options_icon_back_to_race", "ingame_options_icon_replay",
                        "ingame_options_icon_sound_options", "ingame_options_icon_quit"}},
      {"garage_elements1", {"purchase_bar", "purchase_car_glow"}},
  };
  for (const auto& [name, wanted] : atlases) {
    std::vector<demo::AtlasSpriteSource> sprites;
    std::string error;
    ASSERT_TRUE(demo::ParseAtlasDescription(ReadDescription(name), name, &sprites, &error)) << error;
    std::vector<std::string> names;
    for (const auto& s : sprites) names.push_back(s.name);
    // The comparison covers order as well as content, so a sprite added to, dropped from or moved
    // within a description must be changed in the table above too.
    EXPECT_EQ(names, wanted) << name;

    const demo::AtlasFiles atlas = demo::BuildAtlas(name, sprites);
    Image image;
    ASSERT_EQ(LoadTgaFromMemory(atlas.tga.data(), atlas.tga.size(), &image), TgaResult::kOk);
    // The TGA bytes are decoded again and must give the very pixels the builder holds, so the
    // alpha test below, made on those pixels, also speaks for the file.
    EXPECT_EQ(image.ConvertToArgb(), atlas.argb);
    EXPECT_NE(atlas.qed.find(name + "_size = {" + std::to_string(atlas.width) + ", " +
                             std::to_string(atlas.height) + "}"),
              std::string::npos);
    // Each rectangle of the data file: inside the texture, apart from the
    // others, with something drawn in it.
    std::vector<std::array<int, 4>> rects;
    // Four numbers in single braces match one sprite's rectangle. The size entry has two numbers
    // and a list of frames opens with a double brace, so neither is picked up.
    const std::regex line("  (\\w+) = \\{(\\d+), (\\d+), (\\d+), (\\d+)\\},");
    for (std::sregex_iterator m(atlas.qed.begin(), atlas.qed.end(), line), end; m != end; ++m) {
      const std::array<int, 4> r = {std::stoi((*m)[2]), std::stoi((*m)[3]), std::stoi((*m)[4]), std::stoi((*m)[5])};
      EXPECT_LE(r[0] + r[2], atlas.width);
      EXPECT_LE(r[1] + r[3], atlas.height);
      // Two rectangles are apart if one ends at or before the other's start along x or y; touching
      // edges pass. A rectangle joins the list only after its own checks, so it is compared with
      // earlier ones and not with itself.
      for (const auto& o : rects)
        EXPECT_TRUE(r[0] >= o[0] + o[2] || o[0] >= r[0] + r[2] || r[1] >= o[1] + o[3] || o[1] >= r[1] + r[3]);
      // One pixel with a nonzero alpha is enough; a picture left fully transparent fails.
      bool drawn = false;
      for (int y = r[1]; y < r[1] + r[3]; ++y)
        for (int x = r[0]; x < r[0] + r[2]; ++x) drawn |= (atlas.argb[size_t(y * atlas.width + x)] >> 24) != 0;
      EXPECT_TRUE(drawn) << (*m)[1];
      rects.push_back(r);
    }
    // Without this count the loop would pass on text the pattern fails to match, since its checks
    // would simply not run. It also requires every sprite here to have a single frame.
    EXPECT_EQ(rects.size(), wanted.size());
  }
}

}  // namespace
}  // namespace vv

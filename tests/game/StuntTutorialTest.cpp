// The stunt tutorial overlay: reading a tutorial file (bounded counts,
// copies and colours), the tutorial clock that stops while a page waits,
// the page sounds, the launch and the end, and what the pages draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuietGameSound.h"
#include "ScriptTestUtil.h"
#include "core/MessageQueue.h"
#include "core/QfsManager.h"
#include "game/flow/StuntTutorial.h"
#include "render/NullRenderer.h"
#include "render/RenderTypes.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

class StuntTutorialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.AddListener(&Keep, 0xFFFFFFFF, this);
    gameSound = &sound;
    skipNextPause = false;
  }
  void TearDown() override { gameSound = nullptr; }

  // A tutorial from the text of a tutorial file.
  void Read(const std::string& text) {
    ScriptState state("tutorial");
    state.OpenLibraries();
    RunScript(state, text);
    tutorial.Read(state.State());
  }
  // Tutorial frames of `ms` until `predicate` holds (at most `limit`
  // frames); returns the frames run, the messages delivered after each.
  template <typename Predicate>
  int RunUntil(int32_t ms, Predicate predicate, int limit = 10000) {
    for (int frame = 1; frame <= limit; ++frame) {
      tutorial.Update(ms);
      queue.Process(0);
      if (predicate()) return frame;
    }
    return -1;
  }
  int Count(int32_t id) const {
    int n = 0;
    for (const Message& m : seen) n += m.id == id;
    return n;
  }
  static void Keep(const Message& m, void* user) { static_cast<StuntTutorialTest*>(user)->seen.push_back(m); }

  MessageQueue queue;
  MenuSounds sound;
  StuntTutorial tutorial{&queue};
  std::vector<Message> seen;
};

constexpr const char* kOnePage = R"(
  BailOut = 5000
  LaunchAt = 3000
  PageCount = 1
  ReplayFile = "tutorial.rep"
  Pages = { { ShowTime = 2000, ItemCount = 1, Items = { { ItemType = 0, Position = { 10, 20 }, Identifier = 7, Font = "Medium" } } } }
)";

TEST_F(StuntTutorialTest, TimeStopsWhileAPageWaitsSoTheEndComesAsLongAfterTheConfirmWhateverTheReading) {
  for (const int reading : {1, 700}) {
    SCOPED_TRACE(reading);
    Read(kOnePage);
    seen.clear();
    // The page opens in the frame in which the tutorial's clock passes
    // its time, and asks for a pause.
    bool began = false;
    const int frames = RunUntil(10, [&] { return tutorial.PageWaiting != 0; });
    EXPECT_EQ(frames, 202);
    EXPECT_EQ(tutorial.Elapsed, 2020);
    EXPECT_EQ(tutorial.Pages()[0].Visible, 1);
    for (int i = 0; i < reading; ++i) {
      began |= tutorial.Update(10);
      queue.Process(0);
    }
    EXPECT_FALSE(began);
    EXPECT_EQ(tutorial.Elapsed, 2020);
    EXPECT_EQ(Count(2001), 0);
    tutorial.HidePages();
    EXPECT_EQ(tutorial.Pages()[0].Visible, 0);
    const int after = RunUntil(10, [&] { return Count(2001) > 0; });
    // 300 frames of 10 ms: the tutorial time from the page to the bail-out.
    EXPECT_EQ(after, 300);
    EXPECT_EQ(Count(2001), 1);
    EXPECT_EQ(Count(1017), 1);
    EXPECT_EQ(Count(1018), 1);
    EXPECT_EQ(Count(6001), 1);
    EXPECT_FALSE(skipNextPause);
    // Once over, the tutorial starts nothing again.
    RunUntil(10, [] { return false; }, 5);
    EXPECT_EQ(Count(2001), 1);
  }
}

TEST_F(StuntTutorialTest, ThePageSoundLeadsItsPageAndMoreSoBeforeTheLaunch) {
  struct Case {
    int32_t launchAt, showTime, soundAt;
  };
  // The launch comes before the page (50 ms lead) or after it (200 ms).
  for (const Case& c : {Case{500, 2000, 1950}, Case{3000, 2000, 1800}}) {
    SCOPED_TRACE(c.launchAt);
    Read("BailOut = 9000 LaunchAt = " + std::to_string(c.launchAt) +
         " PageCount = 1 Pages = { { ShowTime = " + std::to_string(c.showTime) + " } }");
    sound.played.clear();
    seen.clear();
    int32_t heardAt = -1, launchedAt = -1;
    while (tutorial.Elapsed < 3200) {
      if (tutorial.PageWaiting) tutorial.HidePages();
      const int32_t before = tutorial.Elapsed;
      tutorial.Update(1);
      queue.Process(0);
      if (heardAt < 0 && !sound.played.empty()) heardAt = before;
      if (launchedAt < 0 && Count(6001)) launchedAt = before;
    }
    EXPECT_EQ(sound.played, std::vector<int>{StuntTutorial::kPageSound});
    // The sound plays in the first frame whose time is past the lead.
    EXPECT_EQ(heardAt, c.soundAt + 1);
    EXPECT_EQ(launchedAt, c.launchAt + 1);
    ASSERT_NE(Count(6001), 0);
    EXPECT_EQ(seen.front().argument, 1);
  }
}

TEST_F(StuntTutorialTest, ThePlayerLeavingStartsTheStuntAndSwallowsTheNextPause) {
  Read(kOnePage);
  RunUntil(10, [&] { return tutorial.PageWaiting != 0; });
  tutorial.End(true);
  queue.Process(0);
  EXPECT_EQ(tutorial.PageWaiting, 0);
  EXPECT_EQ(tutorial.Pages()[0].Visible, 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, 2001);
  EXPECT_EQ(seen[1].id, 1017);
  EXPECT_EQ(seen[2].id, 1018);
  EXPECT_TRUE(skipNextPause);
}

TEST_F(StuntTutorialTest, AFileIsReadWithinItsBounds) {
  const std::string longName(300, 'r');
  Read("BailOut = 9000 LaunchAt = 100.9 PageCount = 100000 ReplayFile = '" + longName + R"('
    Pages = {
      { ShowTime = 10, ItemCount = 4000000, Items = {
        { ItemType = 0, Position = { 1, 2 }, ColorId = 300, Alpha = 2.0, Center = true, Width = 99, Font = "Large", Identifier = 12 },
        { ItemType = 2, Position = { 5 }, ColorId = -4, Alpha = -1, Width = 10, Height = 20, Identifier = 5 },
        { ItemType = 3, ColorId = 17, Font = 42 },
        "not an item",
      } },
      "not a page",
      { ShowTime = 30, ItemCount = -5 },
    })");
  EXPECT_EQ(tutorial.ReplayFile(), std::string(StuntTutorial::kReplayFileSize - 1, 'r'));
  EXPECT_EQ(tutorial.LaunchAt, 100);
  EXPECT_EQ(tutorial.BailOut, 9000);
  ASSERT_EQ(tutorial.Pages().size(), size_t(StuntTutorial::kMaxPages));
  const auto& first = tutorial.Pages()[0];
  ASSERT_EQ(first.items.size(), size_t(StuntTutorial::kMaxItems));
  const auto& text = first.items[0];
  EXPECT_EQ(text.ColorId, 0);  // outside the palette
  EXPECT_EQ(text.Alpha, 1.0f);
  EXPECT_EQ(text.Center, 1);
  EXPECT_EQ(text.Width, 99.0f);
  EXPECT_EQ(text.Font, "Large");
  EXPECT_EQ(text.Identifier, 12);
  const auto& box = first.items[1];
  EXPECT_EQ(box.ItemType, StuntTutorial::kBox);
  EXPECT_EQ(box.ColorId, 0);
  EXPECT_EQ(box.Alpha, 0.0f);
  EXPECT_EQ(box.Position[1], 0.0f);
  EXPECT_EQ(box.Height, 20.0f);
  EXPECT_EQ(box.Identifier, 0);  // a box has no text
  EXPECT_EQ(first.items[2].ColorId, 17);
  EXPECT_EQ(first.items[2].Font, "42");
  EXPECT_EQ(first.items[3].ItemType, 0);  // not a table: every field 0
  EXPECT_EQ(first.items[3].Alpha, 1.0f);
  EXPECT_EQ(tutorial.Pages()[1].ShowTime, 0);
  EXPECT_EQ(tutorial.Pages()[2].ShowTime, 30);
  EXPECT_TRUE(tutorial.Pages()[2].items.empty());

  // Nothing in the state at all: an empty tutorial.
  Read("");
  EXPECT_TRUE(tutorial.Pages().empty());
  EXPECT_EQ(tutorial.ReplayFile(), "");
  tutorial.Destroy();
  EXPECT_FALSE(tutorial.IsLoaded());
}

TEST_F(StuntTutorialTest, VisiblePagesDrawTheirItemsScaledToTheScreen) {
  Read(R"(
    BailOut = 9000 LaunchAt = 9000 PageCount = 2
    Pages = {
      { ShowTime = 0, ItemCount = 5, Items = {
        { ItemType = 0, Position = { 100, 48 }, Width = 200, Font = "Medium", Identifier = 1, ColorId = 2, Alpha = 2.0 },
        { ItemType = 0, Position = { 100, 48 }, Width = 200, Font = "Medium", Identifier = 1, Center = 1, ColorId = 2, Alpha = 0.5 },
        { ItemType = 0, Position = { 160, 96 }, Font = "Medium", Identifier = 1, ColorId = 2 },
        { ItemType = 2, Position = { 64, 48 }, Width = 64, Height = 96, ColorId = 1, Alpha = 0.25 },
        { ItemType = 3, Position = { 64, 240 }, Font = "Small", Identifier = 3, Center = 1 },
      } },
      { ShowTime = 100000, ItemCount = 1, Items = { { ItemType = 2, Width = 1, Height = 1 } } },
    })");
  uint32_t palette[256] = {};
  palette[1] = 0xFF112233u;
  palette[2] = 0x00445566u;
  EXPECT_TRUE(tutorial.Layout(1280, 960, palette).empty()) << "no page shown yet";
  tutorial.Update(1);
  tutorial.Update(1);
  const auto commands = tutorial.Layout(1280, 960, palette);
  ASSERT_EQ(commands.size(), 5u);
  using C = StuntTutorial::DrawCommand;
  // Alpha 2.0 draws opaque; a wrap width wraps the text where it stands.
  EXPECT_EQ(commands[0].kind, C::kWrapped);
  EXPECT_EQ(commands[0].colour, 0xFF445566u);
  EXPECT_FLOAT_EQ(commands[0].x, 200.0f);
  EXPECT_FLOAT_EQ(commands[0].y, 96.0f);
  EXPECT_FLOAT_EQ(commands[0].width, 400.0f);
  // A centred text is one line across the screen whatever its x and width.
  EXPECT_EQ(commands[1].kind, C::kLine);
  EXPECT_TRUE(commands[1].centred);
  EXPECT_EQ(commands[1].colour, 0x80445566u);
  EXPECT_FLOAT_EQ(commands[1].x, 640.0f);
  EXPECT_FLOAT_EQ(commands[1].width, 1280.0f);
  // Without a wrap width, one line from x to the right edge.
  EXPECT_EQ(commands[2].kind, C::kLine);
  EXPECT_FLOAT_EQ(commands[2].x, 320.0f);
  EXPECT_FLOAT_EQ(commands[2].width, 960.0f);
  EXPECT_FLOAT_EQ(commands[2].y, 192.0f);
  EXPECT_EQ(commands[3].kind, C::kBox);
  EXPECT_EQ(commands[3].colour, 0x40112233u);
  EXPECT_FLOAT_EQ(commands[3].x1, 256.0f);
  EXPECT_FLOAT_EQ(commands[3].y1, 288.0f);
  EXPECT_EQ(commands[4].kind, C::kButtons);
  EXPECT_FLOAT_EQ(commands[4].x, 640.0f);

  // Drawn on a device: the box as one quad in its colour (no fonts are
  // loaded, so the texts are left out).
  struct Quads : NullRenderer {
    int AddQuad(const Vertex2D* v) override {
      quads.push_back({v[0], v[1], v[2], v[3]});
      return 0;
    }
    std::vector<std::vector<Vertex2D>> quads;
  } device;
  tutorial.Draw(device, 1280, 960, palette);
  ASSERT_EQ(device.quads.size(), 1u);
  EXPECT_FLOAT_EQ(device.quads[0][0].x, 128.0f);
  EXPECT_FLOAT_EQ(device.quads[0][2].y, 288.0f);
  for (const Vertex2D& v : device.quads[0]) {
    EXPECT_EQ(v.color, 0x40112233u);
    EXPECT_EQ(v.z, 1.0f);  // at depth 0 the box was never seen
  }
}

TEST_F(StuntTutorialTest, TheHighJumpsTutorialComesFromTheDemoArchive) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  ASSERT_TRUE(tutorial.Load("HighJump"));
  EXPECT_EQ(tutorial.Pages().size(), 2u);
  EXPECT_LT(tutorial.Pages()[0].ShowTime, tutorial.LaunchAt);
  EXPECT_LT(tutorial.LaunchAt, tutorial.Pages()[1].ShowTime);
  EXPECT_LT(tutorial.Pages()[1].ShowTime, tutorial.BailOut);
  EXPECT_FALSE(tutorial.ReplayFile().empty());
  // A kind without a tutorial: an empty one that ends at its first update.
  EXPECT_FALSE(tutorial.Load("Curling"));
  EXPECT_TRUE(tutorial.Pages().empty());
  tutorial.Update(10);
  queue.Process(0);
  EXPECT_EQ(Count(2001), 1);
  EXPECT_EQ(Count(6001), 0);
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv::test

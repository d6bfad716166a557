// The race watched from the pause menu, over the real camera manager with
// the demo car's cameras: which director the page opens on, X stepping
// through the car cameras and back to the track's, LEFT and RIGHT moving
// the view to the participants still racing, back, the help panel's lines
// and the caption.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InGamePagesFixture.h"
#include "TestFont.h"
#include "camera/CameraManager.h"
#include "camera/PlayerCameras.h"
#include "car/Car.h"
#include "hud/InGamePages.h"
#include "hud/ViewRacePage.h"
#include "render/FontRegistry.h"

namespace vv::test {
namespace {

class ViewRacePageTest : public InGamePagesTest {
 protected:
  static constexpr int kCount = 8;

  void SetUp() override {
    InGamePagesTest::SetUp();
    fonts = FontRegistry::Acquire();
    fonts->AddLoadedFont("FontMedium", "", MakeTestFont().release());
    NamePlayers();
    GameCameras::Install<CameraManager>();
    cameras = static_cast<CameraManager*>(GameCameras::Acquire());
    cameras->CreatePlayerViews(1);
    players = {local.get(), remote.get()};
    for (int n = 3; n <= kCount; ++n) {
      others.push_back(std::make_unique<Player>(n));
      players.push_back(others.back().get());
      session->AddParticipant(*others.back());
    }
    for (Player* p : players) game->Participants().push_back(p);
    eight = std::make_unique<ToldRules>(Environment());
    eight->Begin(kCount, 1);
    currentRules = eight.get();
    // The demo car's camera set, cut to three cameras.
    local->car = new Car(*local, Player::Services(), Car::kLocalHuman, nullptr);
    cameras->LoadCarCameras(*local);
    CameraList& own = PlayerCameras::Of(*local).cameras;
    ASSERT_GE(own.size(), 3u);
    own.resize(3);
    cameras->SetViewParticipant(0, local.get());
    view = cameras->View(0);
  }
  void TearDown() override {
    GameCameras::Release();
    GameCameras::Install(nullptr);
    game->Participants().clear();
    currentRules = rules.get();
    eight.reset();
    FontRegistry::Release();
    InGamePagesTest::TearDown();
    // The session, gone with the fixture, still named them.
    others.clear();
  }

  // The page as the online post-race menu opens it.
  ViewRacePage& Open() {
    Deliver(3024);
    EXPECT_EQ(flow.activePage, kViewRacePage);
    return static_cast<ViewRacePage&>(*flow.Page(kViewRacePage));
  }
  int32_t Followed() const { return view->participant ? view->participant->PlayerNumber() : 0; }
  bool Automatic() const { return view->activeDirector == view->autoDirector.get(); }

  FontRegistry* fonts = nullptr;
  CameraManager* cameras = nullptr;
  PlayerView* view = nullptr;
  std::vector<std::unique_ptr<Player>> others;
  std::vector<Player*> players;
  std::unique_ptr<ToldRules> eight;
};

TEST_F(ViewRacePageTest, XStepsThroughTheCarCamerasAndBackToTheTrack) {
  ASSERT_FALSE(Automatic());
  ViewRacePage& page = Open();
  // The first opening in a race shows the track's cameras.
  EXPECT_TRUE(Automatic());
  EXPECT_TRUE(view->autoDirector->active);
  EXPECT_FALSE(view->playerDirector->active);
  ASSERT_TRUE(page.focused);
  struct Step {
    bool automatic;
    int camera;
  };
  const Step steps[] = {{false, 0}, {false, 1}, {false, 2}, {true, 2}};
  for (const Step& s : steps) {
    PageFrame(page, {kButtonX});
    EXPECT_EQ(Automatic(), s.automatic);
    EXPECT_EQ(view->playerDirector->selectedIndex, s.camera);
    EXPECT_TRUE(view->playerDirector->active && view->autoDirector->active);
  }
  EXPECT_EQ(sounds.played, (std::vector<int>{1, 1, 1, 1}));
  // Every press turned the choice for the next opening round: an odd count
  // opens on the car cameras.
  PageFrame(page, {kButtonX});
  flow.OpenPage(0);
  Open();
  EXPECT_FALSE(Automatic());
}

TEST_F(ViewRacePageTest, LeftAndRightFollowTheNearestParticipantStillRacing) {
  ViewRacePage& page = Open();
  struct Case {
    int32_t from;
    int button;
    std::vector<int32_t> finished;
    int32_t to;
  };
  const Case cases[] = {
      {3, kButtonLeft, {}, 2},     {3, kButtonRight, {}, 4},         {1, kButtonLeft, {}, 8},
      {8, kButtonRight, {}, 1},    {3, kButtonLeft, {2, 1}, 8},      {3, kButtonRight, {4, 5, 6, 7, 8}, 1},
      // Everyone else done: the view stays.
      {3, kButtonLeft, {1, 2, 4, 5, 6, 7, 8}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.button);
    for (int n = 1; n <= kCount; ++n) eight->Record(n).finished = false;
    for (int32_t n : c.finished) eight->Record(n).finished = true;
    cameras->SetViewParticipant(0, players[size_t(c.from - 1)]);
    sounds.played.clear();
    PageFrame(page, {c.button});
    EXPECT_EQ(Followed(), c.to);
    EXPECT_EQ(view->autoDirector->participant, view->participant);
    EXPECT_EQ(sounds.played, std::vector<int>{0});
  }
}

TEST_F(ViewRacePageTest, BackLeavesWithoutReadingTheOtherButtons) {
  ViewRacePage& page = Open();
  PageFrame(page, {kButtonSelect, kButtonX, kButtonLeft, kButtonRight});
  EXPECT_EQ(Count(3025), 1);
  EXPECT_EQ(sounds.played, std::vector<int>{2});
  EXPECT_TRUE(Automatic());
  EXPECT_EQ(Followed(), 1);
  EXPECT_FALSE(page.focused);
}

TEST_F(ViewRacePageTest, WithoutAParticipantTheButtonsChangeNothingAndOnlyThePanelIsDrawn) {
  ViewRacePage& page = Open();
  cameras->SetViewParticipant(0, nullptr);
  CameraDirector* shown = view->activeDirector;
  PageFrame(page, {kButtonX});
  PageFrame(page, {kButtonRight});
  EXPECT_EQ(view->activeDirector, shown);
  EXPECT_EQ(view->participant, nullptr);
  EXPECT_EQ(page.autoView, 1);
  // The three help entries, no caption.
  EXPECT_EQ(page.texts.Count(), 3);
}

TEST_F(ViewRacePageTest, TheCaptionNamesTheFollowedParticipantWithHisPlace) {
  eight->Record(1).position = 5;
  ViewRacePage& page = Open();
  page.Draw(0);
  const PageText* caption = page.texts.Find(u"5. A");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->x, 10.0f);
  EXPECT_EQ(caption->y, 379.0f - 37.0f * float(page.helpRows) + 6.0f);
}

TEST_F(ViewRacePageTest, TheHelpUsesOneLineWhenItFitsAndTwoOtherwise) {
  // The demo's texts fit: entry 3 ends at x 630.
  ViewRacePage& page = Open();
  ASSERT_GT(page.helpWidth[2], 0.0f);
  EXPECT_EQ(page.helpRows, 1);
  EXPECT_FLOAT_EQ(page.helpLayout.x[2], 630 - page.helpWidth[2]);
  EXPECT_FLOAT_EQ(page.helpLayout.x[1], 11 + page.helpWidth[0]);
  page.Draw(0);
  const PageText* back = page.texts.Find(page.help[2].c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->withIcons);
  EXPECT_EQ(back->y, 384.0f);

  const ViewRacePage::HelpLayout fits = ViewRacePage::LayOutHelp(300, 200, 120);
  EXPECT_EQ(fits.rows, 1);
  EXPECT_EQ(fits.x[2], 510.0f);
  const ViewRacePage::HelpLayout wide = ViewRacePage::LayOutHelp(300, 200, 121);
  EXPECT_EQ(wide.rows, 2);
  EXPECT_EQ(wide.x[0], 11.0f);
  EXPECT_EQ(wide.y[0], 347.0f);
  EXPECT_EQ(wide.x[1], 11.0f);
  EXPECT_EQ(wide.y[1], 384.0f);
  EXPECT_EQ(wide.x[2], 211.0f);
  EXPECT_EQ(wide.y[2], 384.0f);
}

}  // namespace
}  // namespace vv::test

// The game object's per-frame controller watch in the front end, the
// participants it finds by number, and the stunt tutorial files it reads
// from the database at start.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "FakePad.h"
#include "PropertyDbTestUtil.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "car/Participant.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "game/flow/GameFlow.h"
#include "game/GameFrontEnd.h"

namespace vv {
namespace {

using Pad = test::FakePad;

// Two tests drive the real game object. The first makes the menus answer to device 1, enters the
// front end with a menu-begin message, then unplugs and replugs that pad between frames while a
// listener collects what is sent. The second loads a small database before acquiring the game
// object, then queries it directly.
class MenusOnPadOne : public GameFrontEnd {
 public:
  void Update(int32_t) override {}
  int32_t ActiveController() const override { return 1; }
  void SetStarted() override {}
  void AdvanceLoadingBar(float) override {}
};

std::vector<std::pair<int32_t, int32_t>> seen;  // id, argument
// Keeps just the two ids under test, so other menu and race messages cannot upset the exact
// comparison of the list.
void Record(const Message& m, void*) {
  if (m.id == 3006 || m.id == 2014) seen.emplace_back(m.id, m.argument);
}

TEST(ControllerWatch, TheMenusControllerLostIsReportedOnce) {
  InputManager* input = InputManager::Acquire();
  input->AddDevice(std::make_unique<Pad>());
  auto owned = std::make_unique<Pad>();
  // The input manager takes ownership below; this raw pointer stays usable until its release and
  // lets the test unplug the pad.
  Pad* pad = owned.get();
  input->AddDevice(std::move(owned));
  GameFrontEnd::Install<MenusOnPadOne>();
  GameFrontEnd::Acquire();
  GameFlow* game = GameFlow::Acquire();
  seen.clear();
  game->Queue()->AddListener(&Record, EVENTTYPE_MENU | EVENTTYPE_RACE, nullptr);
  Message begin;
  begin.id = EVENT_MENU_BEGIN;
  begin.SetCategory();
  game->Queue()->Send(begin);

  game->RunFrame(10, 10);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(game->ControllerLost());
  pad->SetConnected(false);
  game->RunFrame(10, 10);
  // A second frame with the pad still gone must add nothing to the list.
  game->RunFrame(10, 10);
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{3006, 1}, {2014, 0}}));
  EXPECT_TRUE(game->ControllerLost());
  pad->SetConnected(true);
  game->RunFrame(10, 10);
  EXPECT_FALSE(game->ControllerLost());
  EXPECT_EQ(seen.size(), 2u);

  game->Queue()->RemoveListener(&Record);
  GameFlow::Release();
  GameFrontEnd::Release();
  GameFrontEnd::Install(nullptr);
  InputManager::Release();
}

TEST(GameFlowData, FindPlayerByNumberAndTutorialFilesFromTheDatabase) {
  test::LoadDbSource(
      "Data = { Stunt = { Stunt = tableref{\"Data.Stunt.S0\", \"Data.Stunt.S1\"},\n"
      "  S0 = { TutorialFile = string(\"curling.rep\") }, S1 = { Other = int(1) } } }\n");
  GameFlow* game = GameFlow::Acquire();
  // Kinds count from 1: kind 1 reads row S0, kind 2 row S1.
  EXPECT_EQ(game->TutorialFile(1), "curling.rep");
  EXPECT_EQ(game->TutorialFile(2), "");   // no TutorialFile
  EXPECT_EQ(game->TutorialFile(3), "");   // no row
  EXPECT_EQ(game->TutorialFile(0), "");
  EXPECT_EQ(game->TutorialFile(15), "");
  Participant a, b;
  a.playerNumber = 1;
  b.playerNumber = 5;
  game->Participants() = {&a, &b};
  // Number 5 sits at index 1, so the lookup goes by playerNumber, not position.
  EXPECT_EQ(game->FindPlayer(5), &b);
  EXPECT_EQ(game->FindPlayer(1), &a);
  EXPECT_EQ(game->FindPlayer(2), nullptr);
  // The list holds pointers to this test's locals, so it is emptied before they go.
  game->Participants().clear();
  GameFlow::Release();
  UnloadPropertyDatabase();
}

}  // namespace
}  // namespace vv

// The in-game flow's pause menu, its input, the quick restart, the finish
// records and the replay bar, over the real message queue.

#include "InGameFlowFixture.h"
#include "app/KeyboardController.h"
#include "platform/VirtualKeys.h"

namespace vv::test {
namespace {

constexpr int32_t kOpenMenu = msg::kOpenInGameMenu, kShowPage = 3017;

TEST_F(InGameFlowTest, ThePauseMenuOfARaceInProgressAndOfARaceOver) {
  Deliver(kOpenMenu);
  EXPECT_TRUE(flow.menuShown);
  EXPECT_TRUE(flow.IsInGameMenuShown());
  EXPECT_TRUE(local->controlsLocked);
  EXPECT_EQ(Items(), (std::vector<Item>{{Phrase(215), 3012, 1},
                                        {Phrase(220), 3018, 4},
                                        {Phrase(217), 3022, 13},
                                        {Phrase(2180), 3020, 12}}));
  EXPECT_EQ(Phrase(215), u"CONTINUE");
  EXPECT_EQ(InGameMenu::Instance().selected, 0);
  Deliver(msg::kResumed);
  EXPECT_FALSE(local->controlsLocked);

  // Everybody finished: the post-race menu, quit pre-selected in a career.
  rules->Record(1).finished = rules->Record(2).finished = true;
  for (const int32_t mode : {GM_SINGLE_RACE, GM_CAREER}) {
    SCOPED_TRACE(mode);
    game->Race().preRace.Mode = mode;
    flow.menuShown = false;
    Deliver(kOpenMenu);
    const std::u16string quit = Phrase(mode == GM_CAREER ? 2179 : 2180);
    EXPECT_EQ(Items(), (std::vector<Item>{{Phrase(217), 3022, 2},
                                          {Phrase(545), 2002, 2},
                                          {Phrase(220), 3018, 4},
                                          {quit, 2016, 2}}));
    EXPECT_EQ(InGameMenu::Instance().selected, mode == GM_CAREER ? 3 : 0);
    EXPECT_EQ(flow.state, 2);
  }
}

// The results stay on screen under the post-race menu, on its first item
// too, ten seconds on; AGAIN asks its question only when pressed, and a NO
// brings the results back.
TEST_F(InGameFlowTest, TheResultsStayUpUnderThePostRaceMenu) {
  rules->Record(1).finished = rules->Record(2).finished = true;
  game->Race().preRace.Mode = GM_SINGLE_RACE;
  Deliver(kOpenMenu);
  InGameMenu& menu = InGameMenu::Instance();
  ASSERT_EQ(menu.selected, 0);
  Deliver(kShowPage, menu.items[0].page);
  for (int i = 0; i < 1000; ++i) Frame();
  EXPECT_EQ(flow.activePage, 2);
  Deliver(3022);
  EXPECT_EQ(flow.activePage, 13);
  EXPECT_TRUE(flow.IsActivePageLocked());
  Deliver(3023, 0);
  EXPECT_EQ(flow.activePage, 2);
  EXPECT_FALSE(flow.IsActivePageLocked());
}

// Opening is refused while the race is being left, the error menu is up
// or an online error waits; the race over (2019) opens the menu without
// the after-message hook.
TEST_F(InGameFlowTest, WhatOpensTheMenuAndWhatRunsTheHook) {
  struct Case {
    const char* what;
    int32_t state, menuMode;
    bool errorDeferred;
  } refused[] = {{"leaving", 4, 0, false}, {"error menu", 0, 3, false}, {"error waiting", 0, 0, true}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    flow.state = c.state;
    flow.menuMode = c.menuMode;
    flow.errorDeferred = c.errorDeferred;
    InGameMenu::Instance().count = 0;
    Deliver(kOpenMenu);
    EXPECT_FALSE(flow.menuShown);
    EXPECT_EQ(InGameMenu::Instance().count, 0);
  }
  flow.state = flow.menuMode = 0;
  flow.errorDeferred = false;

  static std::vector<int32_t> hooked;
  hooked.clear();
  Deliver(kOpenMenu);
  InGameMenu::Instance().afterMessageHook = [](const Message& m) { hooked.push_back(m.id); };
  Deliver(msg::kHudOff, 4);
  EXPECT_EQ(Last(kOpenMenu)->argument, 4);
  // The 3010 that 2019 sent ran the hook; 2019 itself did not.
  EXPECT_EQ(hooked, (std::vector<int32_t>{kOpenMenu}));
}

// The rules report a lone participant in any race; offline nobody can have
// left, so no error menu comes. Online it shows at once, or waits while the
// error menu is up.
TEST_F(InGameFlowTest, AnOnlineErrorShowsOnlyOnline) {
  Deliver(3015);
  queue->Process(10);
  EXPECT_EQ(Count(3016), 0);
  EXPECT_EQ(flow.menuMode, 0);
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  Deliver(3015, 1);
  queue->Process(10);
  ASSERT_EQ(Count(3016), 1);
  EXPECT_EQ(Last(3016)->argument, 2171);
  EXPECT_EQ(flow.menuMode, 3);
  EXPECT_TRUE(local->controlsLocked);
  Deliver(3015);
  EXPECT_TRUE(flow.errorDeferred);
  Deliver(kOpenMenu);
  EXPECT_EQ(flow.menuMode, 3);
}

// A host that started an online race alone has lost nobody: the rules'
// lone-participant report opens no error menu, whose only answer would be
// the online game's quit (2017, which resets a host's session).
TEST_F(InGameFlowTest, AnOnlineRaceStartedAloneShowsNoError) {
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  session = std::make_unique<LocalRaceSession>();
  session->AddParticipant(*local);
  session->AddViewParticipant(*local);
  for (int32_t critical : {0, 1}) {
    Deliver(3015, critical);
    Frame();
    Frame({kButtonStart});
  }
  EXPECT_EQ(Count(3016), 0);
  EXPECT_EQ(Count(msg::kLeaveOnline), 0);
  EXPECT_EQ(flow.menuMode, 0);
  EXPECT_FALSE(flow.errorDeferred);
}

// A machine that the network race's start left out (its clock never kept
// time with the host's) is told over the box that waits for the host, and
// the error page's answer leaves the race.
TEST_F(InGameFlowTest, AMachineLeftOutOfTheStartIsToldAndLeavesTheRace) {
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  Deliver(3008);
  ASSERT_TRUE(flow.menuShown);
  Deliver(3016, 2946);
  EXPECT_EQ(flow.menuMode, 3);
  EXPECT_TRUE(local->controlsLocked);
  EXPECT_EQ(Phrase(2946), u"Your game could not get ready in time: the race goes on without you.");
  Frame();
  Frame({kButtonStart});
  EXPECT_EQ(Count(msg::kLeaveOnline), 1);
}

// LEFT and RIGHT in one frame are each one move and cancel out; LEFT from
// the first item wraps to the last; moving between items of the same page
// asks for no page; START posts the item's message.
TEST_F(InGameFlowTest, MenuInputMovesTheSelectionAndConfirms) {
  Deliver(kOpenMenu);
  InGameMenu& menu = InGameMenu::Instance();
  menu.pendingPageWindow = nullptr;
  menu.items[1].page = menu.items[0].page;
  Frame({kButtonLeft, kButtonRight});
  EXPECT_EQ(menu.selected, 0);
  Frame({kButtonLeft});
  EXPECT_EQ(menu.selected, 3);
  EXPECT_EQ(Last(kShowPage)->argument, 12);
  seen.clear();
  Frame({kButtonRight});
  Frame({kButtonRight});
  EXPECT_EQ(menu.selected, 1);
  // Going from 3 to 0 changes the page, from 0 to 1 does not.
  EXPECT_EQ(Count(kShowPage), 1);
  Frame({kButtonStart});
  EXPECT_EQ(Count(3018), 1);
  // The error menu's one item has no message: START does nothing.
  menu.selected = 0;
  menu.items[0].messageId = 0;
  seen.clear();
  Frame({kButtonStart});
  EXPECT_TRUE(seen.empty());
}

// At 5 frames a second one frame holds many presses: three presses of
// Right on the keyboard between two frames move the menu three items, and
// a press and its release inside one frame still count.
TEST_F(InGameFlowTest, EveryKeyPressBetweenTwoFramesMovesTheMenu) {
  input->AddDevice(std::make_unique<KeyboardController>());
  Deliver(kOpenMenu);
  InGameMenu& menu = InGameMenu::Instance();
  menu.pendingPageWindow = nullptr;
  ASSERT_EQ(menu.selected, 0);
  ASSERT_EQ(menu.count, 4);
  const auto tap = [](uint8_t key) {
    KeyboardController::KeyboardHookProc(0, {key, 0, false});
    KeyboardController::KeyboardHookProc(0, {key, platform::kKeyFlagKeyUp, false});
  };
  for (int i = 0; i < 3; ++i) tap(platform::kVkRight);
  Frame({}, 200);
  EXPECT_EQ(menu.selected, 3);
  KeyboardController::ClearPressCounts();
  tap(platform::kVkLeft);
  tap(platform::kVkLeft);
  tap(platform::kVkRight);
  Frame({}, 200);
  EXPECT_EQ(menu.selected, 2);
  KeyboardController::ClearPressCounts();
}

// At 5 frames a second a quick player presses while a page is still on its
// way: Right and Enter pressed then are kept, and once the page stands
// Enter chooses the item moved to (both were lost before).
TEST_F(InGameFlowTest, PressesWhileAPageComesActOnceItStands) {
  input->AddDevice(std::make_unique<KeyboardController>());
  Deliver(kOpenMenu);
  InGameMenu& menu = InGameMenu::Instance();
  menu.pendingPageWindow = &menu.dim;
  menu.items[1].page = menu.items[0].page;
  const int32_t chosen = menu.items[1].messageId;
  ASSERT_NE(chosen, 0);
  const auto tap = [](uint8_t key) {
    KeyboardController::KeyboardHookProc(0, {key, 0, false});
    KeyboardController::KeyboardHookProc(0, {key, platform::kKeyFlagKeyUp, false});
  };
  seen.clear();
  tap(platform::kVkRight);
  tap(platform::kVkReturn);
  Frame({}, 200);
  KeyboardController::ClearPressCounts();
  EXPECT_EQ(menu.selected, 0);
  EXPECT_EQ(Count(chosen), 0);
  menu.pendingPageWindow = nullptr;  // the page stands
  Frame({}, 200);
  EXPECT_EQ(menu.selected, 1);
  EXPECT_EQ(Count(chosen), 1);
  // Kept once: the next frame chooses nothing more.
  Frame({}, 200);
  EXPECT_EQ(Count(chosen), 1);
}

// The quick restart fades out and closes the menu first; at the fade's end
// it restarts the race.
TEST_F(InGameFlowTest, QuickRestartTwiceFadesThenRestarts) {
  Deliver(kOpenMenu);
  Deliver(3013);
  ASSERT_NE(Last(msg::kFadeOut), nullptr);
  EXPECT_FLOAT_EQ(Last(msg::kFadeOut)->data.AsFloat(), 0.1f);
  EXPECT_EQ(Count(msg::kResumed), 1);
  EXPECT_TRUE(flow.testRestart);
  EXPECT_EQ(Count(msg::kRaceStart), 0);
  Deliver(msg::kFadeOutEnd);
  EXPECT_FALSE(flow.testRestart);
  queue->Process(10);
  EXPECT_EQ(Count(msg::kRaceStart), 1);
}

// A local finish keeps its banner four seconds of race time, then asks for
// the post-race menu; a remote player out before every remote player is
// done leaves nothing; a player number of nobody does nothing.
TEST_F(InGameFlowTest, FinishRecordsRunOnTheRaceClock) {
  const auto runRace = [&](int32_t ms) {
    for (int32_t t = 0; t < ms; t += 100) {
      session->raceTime += 100;
      Frame({}, 100);
    }
  };
  session->raceTime = 1000;
  Deliver(msg::kOutAt, 2);
  Deliver(msg::kFinished, 9);
  EXPECT_TRUE(flow.finishRecords.empty());
  runRace(5000);
  EXPECT_EQ(Count(msg::kHudOff), 0);

  rules->Record(1).finished = true;
  Deliver(msg::kFinished, 1);
  ASSERT_EQ(flow.finishRecords.size(), 1u);
  EXPECT_NE(flow.finishRecords[0]->overlayKey, 0);
  EXPECT_TRUE(local->controlsLocked);
  EXPECT_EQ(local->finishPhase, 3);
  runRace(3900);
  EXPECT_EQ(Count(msg::kHudOff), 0);
  runRace(200);
  ASSERT_EQ(Count(msg::kHudOff), 1);
  EXPECT_EQ(Last(msg::kHudOff)->argument, 4);
  EXPECT_TRUE(flow.finishRecords.empty());
  EXPECT_FALSE(local->hudEnabled);
  // The post-race menu came with it.
  EXPECT_TRUE(flow.menuShown);
}

// The race ends the moment the local player is out (a wrecked car, a derby
// car drowned in the pool): the race-over's request for the post-race menu
// waits until the player's record has had its four seconds, so the
// WRECKED, OUT or DROWNED notice is seen, not covered at once by the menu.
// The same when the rules end the race under the notice of a local player
// not done (an event's last turn cut short): the menu comes after it.
TEST_F(InGameFlowTest, TheRaceOverWaitsForTheLocalPlayersOutNotice) {
  for (const bool done : {true, false}) {
    SCOPED_TRACE(done);
    session->raceTime = 1000;
    flow.menuShown = false;
    rules->Record(1).finished = done;  // done: out, for the flow's count
    Deliver(msg::kOutAt, 1);
    ASSERT_EQ(flow.finishRecords.size(), 1u);
    if (!done) Deliver(msg::kRaceOver);
    Deliver(msg::kHudOff, 4);  // the game object's race over
    EXPECT_FALSE(flow.menuShown);
    for (int32_t t = 0; t < 4100; t += 100) {
      session->raceTime += 100;
      Frame({}, 100);
    }
    EXPECT_TRUE(flow.finishRecords.empty());
    EXPECT_TRUE(flow.menuShown);
  }
}

// The rules end the race while its pause menu is up (a party's turn
// results, an event's time limit): the game's request for the post-race
// menu builds it again with the race-over items, whose QUIT leaves for the
// results, instead of leaving the running race's QUIT EVENT question.
TEST_F(InGameFlowTest, APauseMenuUpWhenTheRulesEndTheRaceBecomesThePostRaceMenu) {
  Deliver(kOpenMenu);
  ASSERT_EQ(Items().back(), (Item{Phrase(2180), 3020, 12}));
  Deliver(msg::kRaceOver);
  Deliver(msg::kHudOff, 4);
  EXPECT_TRUE(flow.menuShown);
  EXPECT_EQ(Items().back(), (Item{Phrase(2180), 2016, 2}));
  // Asked again, the menu stays as it is.
  InGameMenu::Instance().selected = 1;
  Deliver(msg::kHudOff, 4);
  EXPECT_EQ(InGameMenu::Instance().selected, 1);
}

// Online, a remote player out counts only once every remote player is done:
// then every participant gets a record, and when the last one expires the
// post-race menu of an online race comes (sound and quit, quit chosen).
TEST_F(InGameFlowTest, OnlineRemoteOutCountsOnceEveryRemoteIsDone) {
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  session->raceTime = 1000;
  const auto runRace = [&](int32_t ms) {
    for (int32_t t = 0; t < ms; t += 100) {
      session->raceTime += 100;
      Frame({}, 100);
    }
  };
  Deliver(msg::kOutAt, 2);
  EXPECT_TRUE(flow.finishRecords.empty());
  runRace(4500);
  EXPECT_EQ(Count(msg::kHudOff), 0);

  rules->Record(2).dropped = 1;
  Deliver(msg::kOutAt, 2);
  EXPECT_EQ(flow.finishRecords.size(), 3u);
  EXPECT_TRUE(local->controlsLocked);
  runRace(3900);
  EXPECT_EQ(Count(msg::kHudOff), 0);
  runRace(200);
  ASSERT_EQ(Count(msg::kHudOff), 1);
  EXPECT_EQ(Last(msg::kHudOff)->argument, 4);
  EXPECT_EQ(Items(), (std::vector<Item>{{Phrase(220), 3018, 4}, {Phrase(2180), 2016, 2}}));
  EXPECT_EQ(InGameMenu::Instance().selected, 1);
}

// An online race the game itself ended (2013) before every record was done
// (its phase waits for the session's results): its menu leaves the results
// the normal way (2016), never by the online game's quit (3026, then 2017),
// which would reset a host's session and lose the lobby.
TEST_F(InGameFlowTest, AnOnlineRaceTheGameEndedLeavesItsResultsTheNormalWay) {
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  Deliver(msg::kRaceOver);
  EXPECT_NE(game->RacePhase(), GameFlow::kPhaseOver);
  flow.menuShown = false;
  Deliver(kOpenMenu);
  EXPECT_EQ(Items(), (std::vector<Item>{{Phrase(220), 3018, 4}, {Phrase(2180), 2016, 2}}));
  EXPECT_EQ(InGameMenu::Instance().selected, 1);
  // The next race's start forgets the end.
  Deliver(msg::kRaceStart);
  flow.menuShown = false;
  flow.state = 0;
  Deliver(kOpenMenu);
  EXPECT_EQ(Items().back(), (Item{Phrase(2180), 3026, 11}));
}

// With the overlay list full the banner is dropped, never the record: the
// post-race menu still comes.
TEST_F(InGameFlowTest, AFullOverlayListDropsTheBannerNotTheRecord) {
  OverlayList& overlays = game->Overlays();
  while (overlays.Add([](int32_t, void*) {}, nullptr, 9, "filler") != 0) {
  }
  session->raceTime = 1000;
  rules->Record(1).finished = true;
  Deliver(msg::kFinished, 1);
  ASSERT_EQ(flow.finishRecords.size(), 1u);
  EXPECT_EQ(flow.finishRecords[0]->overlayKey, 0);
  for (int i = 0; i < 45; ++i) {
    session->raceTime += 100;
    Frame({}, 100);
  }
  EXPECT_EQ(Count(msg::kHudOff), 1);
  overlays.Clear();
}

// Quit and restart ask first: the items only focus their questions, and
// only a yes leaves or restarts the race.
TEST_F(InGameFlowTest, QuitAndRestartActOnlyOnAYes) {
  Deliver(3020);
  Deliver(3022);
  Deliver(3021, 0);
  Deliver(3023, 0);
  queue->Process(10);
  EXPECT_EQ(Count(msg::kLeaveForResults), 0);
  EXPECT_EQ(Count(3013), 0);
  Deliver(3021, 1);
  Deliver(3023, 1);
  queue->Process(10);
  EXPECT_EQ(Count(msg::kLeaveForResults), 1);
  EXPECT_EQ(Count(3013), 1);
}

// The replay bar starts on pause; fast forward on START asks for the fast
// game speed, and LEFT from the first button wraps to the last.
TEST_F(InGameFlowTest, ReplayBarStartsOnPauseAndFastForwards) {
  Deliver(2002);
  EXPECT_TRUE(flow.replaying);
  EXPECT_EQ(flow.selectedButton, 2);
  EXPECT_NE(flow.replayLayerKey, 0);
  Frame({kButtonRight});
  Frame({kButtonStart});
  EXPECT_TRUE(flow.fastForward);
  EXPECT_EQ(Count(msg::kFastForward), 1);
  flow.selectedButton = 0;
  Frame({kButtonLeft});
  EXPECT_EQ(flow.selectedButton, 4);
}

// Leaving a replay: BACK stops it as the stop button does; a press while
// the bar is hidden acts at once; a replay that starts again keeps one bar.
TEST_F(InGameFlowTest, BackEndsAReplayAndEveryPressActs) {
  Deliver(2002);
  const int32_t key = flow.replayLayerKey;
  Deliver(2002);
  EXPECT_EQ(flow.replayLayerKey, key);
  flow.barShown = false;
  Frame({kButtonRight});
  EXPECT_EQ(flow.selectedButton, 3);
  EXPECT_TRUE(flow.activity);
  seen.clear();
  Frame({kButtonSelect});
  ASSERT_NE(Last(msg::kPauseAction), nullptr);
  EXPECT_EQ(Last(msg::kPauseAction)->argument, 11);
}

// The start box after a restart waits for START: one press, one pause
// action. A split screen with too few devices for its players stays on its
// start prompt (it no longer leaves the race at once); BACK leaves it, once.
TEST_F(InGameFlowTest, TheStartBoxWaitsForStart) {
  Deliver(msg::kRaceRestarted);
  EXPECT_TRUE(flow.menuShown);
  EXPECT_TRUE(InGameMenu::Instance().messageMode);
  game->SetPaused(false);
  // The game is ready once its own handler has seen the restart.
  ASSERT_EQ(game->RacePhase(), GameFlow::kPhaseReady);
  seen.clear();
  Frame({kButtonStart});
  EXPECT_EQ(Count(msg::kPauseAction), 1);
  EXPECT_EQ(Last(msg::kPauseAction)->argument, 11);

  game->Race().preRace.Mode = GM_SPLITSCREEN;
  Deliver(msg::kRaceRestarted);
  ASSERT_TRUE(flow.menuShown);
  seen.clear();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Count(msg::kLeaveForResults), 0);
  EXPECT_TRUE(flow.menuShown);
  Frame({kButtonSelect});
  Frame({kButtonSelect});
  EXPECT_EQ(Count(msg::kLeaveForResults), 1);
}

}  // namespace
}  // namespace vv::test

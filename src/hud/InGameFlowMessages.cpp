// The in-game flow's message handler: what each race, menu, timer and race
// event message does to the flow's screens, the pause menu built and
// closed, the finish records, spectating and the error menu.

#include <algorithm>
#include <string>

#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameCameras.h"
#include "game/GameMessages.h"
#include "game/GameNetworkSession.h"
#include "game/GameObjectRecorder.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMessage.h"
#include "hud/InGamePages.h"
#include "hud/RaceHud.h"

namespace vv {

namespace {

// The in-game flow's messages, by their names in the game's table.
using msg::kAnimationFinished;
using msg::kFocusSound;
using msg::kOnlineQuitAnswered;
using msg::kOnlineQuitAsked;
using msg::kQuickRestart;
using msg::kQuitAnswered;
using msg::kQuitAsked;
using msg::kRetryAnswered;
using msg::kRetryAsked;
using msg::kShowPage;
using msg::kShowWaiting;
using msg::kSoundClosed;
using msg::kViewRace;
using msg::kViewRaceBack;

constexpr int32_t kPhraseNoPlayers = 2171;
constexpr int32_t kRetryPage = 13;  // the restart's yes/no question

void Post(int32_t id, int32_t argument = 0, MessageData data = {}) { DeliverInGameMessage(id, argument, data, false); }
void Send(int32_t id, int32_t argument = 0, MessageData data = {}) { DeliverInGameMessage(id, argument, data, true); }

const char16_t* Phrase(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(n) : PhraseTable::kNoText;
}

// What the handler asks of the race.
struct RaceView {
  GameFlow* game = GameFlow::Instance();
  int32_t mode = game ? game->RaceDataOf().preRace.Mode : GM_NONE;
  int32_t rules = game ? game->RaceDataOf().rulesKind : GR_DEFAULT;
  bool online = mode == GM_ONLINE_MULTIPLAYER;
  // A race made for one participant (a host that started alone) had no
  // other players to lose.
  bool alone = currentRaceSession && currentRaceSession->AllParticipants().size() <= 1;
  bool stunt = rules == GR_STUNT;
  bool derby = rules == GR_DERBY;
  // The game's own end of the race (2013) counts too: the rules may end it
  // before every record is done, and an online race's phase only follows
  // once the session has the results. Leaving such a race's results is its
  // normal end (2016), never the online game's quit (2017), which resets a
  // host's session.
  bool raceOver = (currentRules && (currentRules->AllRecordsDone() || currentRules->AllRemoteRecordsDone())) ||
                  (game && (game->RacePhase() == GameFlow::kPhaseOver || game->RaceEnded()));
  bool localDone = currentRules && currentRules->AllLocalRecordsDone();
  StuntRules* stuntRules = stunt ? dynamic_cast<StuntRules*>(currentRules) : nullptr;
  bool attemptComplete = stuntRules && stuntRules->IsAttemptOver();
  bool paused = game && game->Paused();
  bool replay = Player::race.replayPlayback;
  int32_t phase = game ? game->RacePhase() : 0;

  Player* Participant(int index) const {
    return currentRaceSession ? currentRaceSession->GetParticipantUnchecked(index) : nullptr;
  }
  Player* First() const {
    if (!currentRaceSession) return nullptr;
    const auto& all = currentRaceSession->AllParticipants();
    return all.empty() ? nullptr : all.front();
  }
};

bool IsLocal(const Player* p) { return p && p->kind == Player::kLocal; }

// Each split-screen view's player but `first`, with the view's index.
template <class Visit>
void ForEachOtherView(const Player* first, Visit visit) {
  if (!currentRaceSession || Player::race.gameMode != GM_SPLITSCREEN) return;
  const auto& views = currentRaceSession->AllViewParticipants();
  for (size_t v = 0; v < views.size() && v < 4; ++v)
    if (views[v] && views[v] != first) visit(*views[v], v);
}

// The participant's race HUD draws the reduced view-race HUD, or its own.
void SetViewRace(Player* p, bool on) {
  if (auto* hud = p ? dynamic_cast<RaceHud*>(p->hud.get()) : nullptr) hud->viewRace = on;
}

}  // namespace

void InGameFlow::OnMessage(const Message& message, void*) {
  if (InGameFlow* flow = Current()) flow->HandleMessage(message, nullptr);
}

void InGameFlow::OnRecordTimer(const Message& message, void*) {
  InGameFlow* flow = Current();
  if (!flow) return;
  const int32_t elapsed = std::max(message.data.AsInt(), 0);
  // Expiring a record changes the list: the expired ones are collected
  // first.
  std::vector<FinishRecord*> expired;
  for (const auto& r : flow->finishRecords) {
    r->remainingMs -= elapsed;
    if (r->remainingMs <= 0) expired.push_back(r.get());
  }
  for (FinishRecord* r : expired) {
    Message timer = message;
    timer.id = EVENT_TIMER;
    flow->HandleMessage(timer, r);
    if (Current() != flow || !flow->loaded_) return;
  }
}

void InGameFlow::OnSpectateTimer(const Message& message, void*) {
  if (InGameFlow* flow = Current()) flow->HandleMessage(message, nullptr);
}

void InGameFlow::HandleMessage(const Message& message, FinishRecord* record) {
  if (!loaded_) return;
  if (!Handle(message, record)) return;
  if (InGameMenu::AfterMessageHook hook = InGameMenu::Instance().afterMessageHook) hook(message);
}

void InGameFlow::RemoveLayer(int32_t& key) {
  if (GameFlow* game = GameFlow::Instance()) game->Overlays().Remove(key);
  key = 0;
}

int32_t InGameFlow::AddLayer(void (*draw)(int32_t, void*), void* data, int32_t priority, const char* name,
                             int32_t key) {
  GameFlow* game = GameFlow::Instance();
  return game ? game->Overlays().Add(draw, data, priority, name, key) : 0;
}

void InGameFlow::SetInputMode(int mode) {
  if (InputManager* input = InputManager::Instance()) input->SetInputMode(mode);
}

void InGameFlow::LockParticipants(bool locked) {
  RaceSession* session = currentRaceSession;
  if (!session) return;
  for (int i = 0, n = session->GetViewParticipantCount(); i < n; ++i)
    if (Player* p = session->GetParticipantUnchecked(i)) p->controlsLocked = locked;
}

bool InGameFlow::Handle(const Message& m, FinishRecord* record) {
  const RaceView race;
  InGameMenu& menu = InGameMenu::Instance();
  Player* first = race.First();
  switch (m.id) {
    case msg::kRaceStart:
      if (menuMode != 3) {
        ClosePages();
        menuMode = 0;
      }
      countdownPhase = -1;
      savedHudValid = false;
      state = 0;
      RemoveFinishRecords();
      if (replaying) RemoveLayer(replayLayerKey);
      replaying = false;
      selectedButton = -1;
      countdownLayerKey = 0;
      menuClosing = false;
      break;
    case msg::kReplayStart:
      RemoveFinishRecords();
      ClosePages();
      replaying = true;
      if (selectedButton == -1) selectedButton = 2;
      barShown = true;
      glowMs = 0;
      slowMotion = fastForward = paused = activity = barMoving = barHiding = false;
      idleMs = 0;
      statusMs = 5000;
      savedHudValid = false;
      menuShown = false;
      RemoveLayer(menuLayerKey);
      // A replay that starts again keeps its one bar: a second layer would
      // draw it twice and run its slide and idle clocks at double pace.
      replayLayerKey = AddLayer(&InGameFlow::DrawReplayBar, this, 2, "replaybuttons", replayLayerKey);
      break;
    case msg::kSplitScreenJoin: {
      // Every local player holds a device from the start: the game's count
      // of joined players says whose prompt comes next.
      splitPlayer = race.game ? race.game->ReadyCount() : 0;
      const int views = currentRaceSession ? currentRaceSession->GetViewParticipantCount() : 0;
      if (splitPlayer >= views) RemoveLayer(menuLayerKey);
      break;
    }
    case msg::kTutorialStart:
      // The restart that loads the tutorial has already asked for the start
      // box; it waits until the tutorial is over or left (its end restarts
      // the race, which asks again), so the tutorial's pages take the presses.
      if (menuShown && menuMode == 0 && !replaying) {
        RemoveLayer(menuLayerKey);
        menuClosing = menuShown = false;
        state = 0;
      }
      break;
    case msg::kCountdownStart:
      if (menuMode != 3) {
        RemoveLayer(menuLayerKey);
        menuClosing = menuShown = false;
        state = 0;
        if (race.online && first) first->hudEnabled = true;
      }
      SetInputMode(replaying ? 0 : 1);
      break;
    case msg::kCountdownGo:
      if (errorDeferred || menuMode == 3) break;
      if (race.stunt && first) first->hudEnabled = true;
      countdownLayerKey = AddLayer(&InGameFlow::DrawCountdown, nullptr, 1, "Race countdown", countdownLayerKey);
      break;
    case msg::kLeaveForResults:
      ++tally.racesLeft;
      state = 4;
      RemoveLayer(menuLayerKey);
      RemoveLayer(replayLayerKey);
      if (GameObjectRecorder* recorder = GameObjectRecorder::Instance()) recorder->Free();
      break;
    case msg::kHudOff:
      // The race is over, but a local player's finish is still on screen
      // (its banner, or its WRECKED, OUT or DROWNED notice): the post-race
      // menu comes when that record's time is up, not over the notice.
      if (std::any_of(finishRecords.begin(), finishRecords.end(),
                      [](const auto& r) { return r->remainingMs > 0 && IsLocal(r->participant); }))
        return false;
      Send(msg::kOpenInGameMenu, m.argument);
      return false;
    case msg::kNextPlayerLeft:
      if (menuMode == 3) break;
      if (!menuShown) return false;
      ClosePages();
      countdownPhase = -1;
      savedHudValid = menuShown = false;
      state = 0;
      if (replaying) RemoveLayer(replayLayerKey);
      replaying = false;
      selectedButton = -1;
      Send(msg::kNormalSpeed);
      if (race.stuntRules) race.stuntRules->EndTurn();
      break;
    case msg::kLeaveRace:
      if (!leaving) {
        Post(msg::kFadeOut, 0, MessageData::Float(0.3f));
        Post(msg::kMusicFadeOut, 200);
      }
      menuShown = false;
      leaving = true;
      break;
    case msg::kSkipPrompt:
      break;
    case kShowWaiting:
      if (menuShown) break;
      menu.Reset(true, true);
      ShowMessageBox(Phrase(242), "start menu");
      break;
    case msg::kResumeRequest:
      if (menuMode == 3) break;
      menu.Reset(true, true);
      ShowMessageBox(Phrase(race.stunt ? 242 : 243), "start menu");
      break;
    case msg::kRaceRestarted:
      if (tally.restarts > 0 && tally.restartClock == INT32_MIN && race.game) tally.restartClock = race.game->GetRaceClock();
      if (menuMode == 3) break;
      if (race.mode == GM_SPLITSCREEN) {
        menu.Reset(false, true);
        menu.frame.color = menu.message.color = 0xFFFFFFFFu;
        menu.frame.parent = menu.message.parent = nullptr;
        splitPlayer = race.game ? race.game->ReadyCount() : 0;
        menuLayerKey = AddLayer(&InGameFlow::DrawSplitScreenPrompt, nullptr, 4, "splitscreen start", menuLayerKey);
        menuShown = true;
      } else {
        SetInputMode(0);
        if (race.game && race.game->TutorialPlaying()) break;
        menu.Reset(true, true);
        ClosePages();
        std::u16string text;
        if (race.mode == GM_PARTY && race.stunt && race.game && currentRaceSession) {
          if (const PlayerInfo* info = race.game->RaceDataOf().Player(currentRaceSession->focusPlayer)) {
            text = info->Name;
            text += u"\n";
          }
        }
        text += u"#OK#";
        text += Phrase(race.stunt ? 2162 : race.derby ? 2161 : 2131);
        ShowMessageBox(text.c_str(), "start menu");
      }
      break;
    case msg::kOpenInGameMenu:
      OpenPauseMenu(m.argument);
      break;
    case msg::kCloseInGameMenu:
    case msg::kResumed:
      if (!ClosePauseMenu(m.argument)) return false;
      break;
    case kQuickRestart:
      if (!testRestart) {
        Send(msg::kFadeOut, 0, MessageData::Float(0.1f));
        Send(msg::kResumed);
        testRestart = true;
      } else {
        testRestart = false;
        ++tally.restarts;
        RemoveLayer(countdownLayerKey);
        Post(msg::kRaceStart);
      }
      RemoveFinishRecords();
      break;
    case msg::kOnlineResults: {
      SetInputMode(0);
      savedHudValid = false;
      menu.Reset(true, true);
      ClosePages();
      menu.defaultPage = 0;
      const GameNetworkSession* session = GameNetworkSession::Instance();
      const bool rated = session && session->Active() && session->RatedGame() != 0;
      ShowMessageBox(Phrase(rated ? 246 : 242), "ingamemenu");
      break;
    }
    case msg::kOnlineNotice:
      // The rules say so in any race with one active participant (a test
      // drive, a host racing alone); only an online race that began with
      // others has players to lose. Telling a lone host that everyone left
      // would offer it only the online game's quit, which ends its session.
      if (!race.online || race.alone) break;
      if (menuMode == 3) errorDeferred = true;
      else Post(msg::kOnlineEnd, kPhraseNoPlayers, MessageData::Int(m.argument != 0));
      break;
    case msg::kOnlineEnd:
      if (state == 4 || (race.phase != 0 && race.raceOver) || (menuShown && menuMode == 3)) break;
      SetOnlineErrorText(Phrase(m.argument), m.data.AsInt() != 0);
      ShowErrorMenu();
      break;
    case kShowPage:
      OpenPage(m.argument);
      break;
    case kRetryAsked:
      // After the race the restart item shows the results; its question
      // comes up only when asked.
      OpenPage(kRetryPage);
      SetActivePageFocus(true);
      break;
    case kFocusSound:
    case kQuitAsked:
      SetActivePageFocus(true);
      break;
    case kSoundClosed: {
      // Music turned down to nothing stops, except in the stunt arena.
      const SettingsStore* settings = SettingsStore::Instance();
      if (gameSound && gameSound->MusicPlaying() && settings && settings->musicVolume == 0 && !race.stunt)
        Post(EVENT_MUSIC_STOP);
      SetActivePageFocus(false);
      break;
    }
    case kQuitAnswered:
      if (m.argument == 1) Post(msg::kLeaveForResults);
      SetActivePageFocus(false);
      break;
    case kRetryAnswered:
      if (m.argument == 1) Post(kQuickRestart);
      SetActivePageFocus(false);
      if (m.argument != 1 && menu.count > 0) OpenPage(menu.items[menu.selected].page);
      break;
    case kViewRace:
      menu.HideItems();
      menu.barsEnabled = menu.dimEnabled = false;
      OpenPage(3);
      if (first) first->hudEnabled = true;
      SetViewRace(first, true);
      break;
    case kViewRaceBack:
      if (first) first->hudEnabled = false;
      SetViewRace(first, false);
      if (menu.count > 0) OpenPage(menu.items[menu.selected].page);
      SetActivePageFocus(false);
      menu.barsEnabled = menu.dimEnabled = true;
      menu.ShowItems();
      break;
    case kOnlineQuitAsked:
      OpenPage(11);
      SetActivePageFocus(true);
      break;
    case kOnlineQuitAnswered:
      if (m.argument == 1) Post(msg::kLeaveOnline);
      else if (menu.count > 0) OpenPage(menu.items[menu.selected].page);
      SetActivePageFocus(false);
      break;
    case kAnimationFinished: {
      const int32_t page = menu.count > 0 ? menu.items[menu.selected].page : menu.defaultPage;
      const uint32_t window = m.data.Word();
      if (window == menu.dim.MessageHandle() && menuClosing) {
        RemoveLayer(menuLayerKey);
        ClosePages();
        menuClosing = false;
      }
      if (menu.pendingPageWindow && menu.pendingPageWindow->MessageHandle() == window) {
        Post(kShowPage, page);
        menu.pendingPageWindow = nullptr;
      }
      break;
    }
    case EVENT_TIMER:
      if (record) {
        ExpireRecord(record);
      } else if (spectateTimer && m.argument == spectateTimer) {
        spectateTimer = 0;
        Spectate();
      }
      break;
    case msg::kFadeOutEnd:
      if (leaving) Post(msg::kRaceLeft);
      else if (testRestart) Send(kQuickRestart);
      break;
    case msg::kFinished:
    case msg::kOutAt:
      OnFinishOrOut(m);
      break;
    case msg::kRaceOver:
      // An offline stunt event ends without a finish message: its
      // post-race menu comes as a race's does, once the record's time is up.
      if (race.stunt && !race.online && !replaying && finishRecords.empty() && IsLocal(first))
        AddFinishRecord(first, false, kFinishRecordMs);
      break;
    default:
      break;
  }
  return true;
}

void InGameFlow::ShowMessageBox(const char16_t* text, const char* layer) {
  InGameMenu& menu = InGameMenu::Instance();
  menu.SetMessage(text);
  menu.Layout();
  menu.Show();
  menuShown = true;
  menuLayerKey = AddLayer(&InGameMenu::DrawLayer, &menu, 4, layer, menuLayerKey);
}

void InGameFlow::ShowErrorMenu() {
  SetInputMode(0);
  Player* focused = nullptr;
  if (currentRaceSession) {
    focused = currentRaceSession->singleFocus ? currentRaceSession->GetParticipantUnchecked(0)
                                              : currentRaceSession->GetParticipant(0);
  }
  if (focused) {
    focused->controlsLocked = true;
    focused->hudEnabled = false;
  }
  HideActivePageNow();
  ClosePages();
  InGameMenu& menu = InGameMenu::Instance();
  menu.Reset(true, true);
  menu.messageMode = false;
  menu.AddItem(u"", 0, MenuIcon(kIconRestart), 9);
  menu.Layout();
  menu.Show();
  menu.HideItems();
  OpenPage(9);
  SetActivePageFocus(true);
  menuShown = true;
  menuClosing = false;
  menuMode = 3;
  menuLayerKey = AddLayer(&InGameMenu::DrawLayer, &menu, 4, "start menu", menuLayerKey);
}

void InGameFlow::OpenPauseMenu(int32_t a) {
  const RaceView race;
  InGameMenu& menu = InGameMenu::Instance();
  if (state == 4 || menuMode == 3 || errorDeferred) return;
  // A menu built while the race ran, still up when its rules ended it (a
  // party's turn results, the pause menu at an event's time limit), is
  // built again as the race-over menu: its CONTINUE and QUIT EVENT no
  // longer lead anywhere, and the results would never be left.
  // A running race's menu ends in QUIT EVENT, which asks first.
  const bool stale = race.raceOver && menuMode == 0 && menu.count > 0 &&
                     menu.items[menu.count - 1].messageId == kQuitAsked;
  if (!race.online && menuShown && !menuClosing && !stale) return;
  pausedAtOpen_ = race.paused;
  menuClosing = false;
  if (race.raceOver) state = 2;
  SetInputMode(0);
  LockParticipants(true);
  ClosePages();
  if (Player* first = race.First()) {
    savedHudVisible = first->hudEnabled;
    savedHudValid = true;
    first->hudEnabled = false;
    ForEachOtherView(first, [this](Player& p, size_t v) {
      savedViewHuds[v] = p.hudEnabled;
      p.hudEnabled = false;
    });
  }
  menu.Reset(false, false);

  int32_t pageRestart = kRetryPage, msgRestart = 3022;
  int32_t pageContinue = race.raceOver || (race.online && race.localDone) ? 2 : 1;
  if (race.stunt) pageContinue = 10;
  if (race.derby) pageContinue = race.raceOver || (race.online && race.localDone) ? 15 : 1;
  int32_t pageQuit = race.raceOver ? 2 : 12;
  if (race.stunt) pageQuit = race.raceOver ? 10 : 12;
  if (race.derby && race.raceOver) pageQuit = 15;
  int32_t msgContinue = 3012;
  if (race.stunt && (!race.paused || race.replay)) msgContinue = 2025;
  else if (race.attemptComplete) msgContinue = 2025;
  int32_t msgQuit = race.raceOver ? 2016 : 3020;
  if (race.mode == GM_TEST) {
    pageQuit = pageContinue = pageRestart = 0;
    msgRestart = kQuickRestart;
    msgQuit = 2016;
  }
  if (race.online) {
    pageQuit = race.raceOver ? pageContinue : 11;
    msgQuit = race.raceOver ? 2016 : 3026;
  }
  int32_t textRestart = 217, textContinue = 215, textQuit = 2180;
  if (race.mode == GM_CAREER && !race.stunt && !race.derby) {
    textQuit = race.raceOver ? 2179 : 2176;
  } else if (race.stunt) {
    textRestart = 2154;
    textContinue = 2163;
    if (!race.raceOver) textQuit = 2178;
  } else if (race.derby) {
    textRestart = 2156;
    textContinue = 2164;
    if (!race.raceOver) textQuit = 2177;
  }
  const int32_t textReplay = replaying ? 538 : 545, msgReplay = replaying ? 3012 : msg::kReplayStart;
  const AtlasSprite* const* icons = menuIcons_;
  const auto quit = [&] { menu.AddItem(Phrase(textQuit), msgQuit, icons[kIconQuit], pageQuit); };
  const auto sound = [&] { menu.AddItem(Phrase(220), kFocusSound, icons[kIconSoundOptions], 4); };
  // A finished race's results stay up whichever of its items is chosen;
  // the restart's question opens when it is pressed.
  if (race.raceOver && pageRestart == kRetryPage) pageRestart = pageContinue;
  const auto restart = [&] { menu.AddItem(Phrase(textRestart), msgRestart, icons[kIconRestart], pageRestart); };

  if (race.raceOver) {
    if (!race.online) {
      restart();
      menu.AddItem(Phrase(textReplay), msgReplay, icons[kIconReplay], pageContinue);
    }
    sound();
    quit();
    if (race.mode == GM_CAREER || race.online) menu.selected = menu.count - 1;
  } else if (race.online && a == 1) {
    if (race.stunt) {
      menu.defaultPage = 10;
      menu.afterMessageHook = &InGameFlow::OnlineStuntTurnHook;
    } else {
      menu.AddItem(Phrase(553), kViewRace, icons[kIconReplay], pageContinue);
    }
  } else {
    if (race.online && race.stuntRules) {
      Player* current = nullptr;
      if (GameFlow* game = race.game) current = static_cast<Player*>(game->FindPlayer(race.stuntRules->GetCurrentPlayer()));
      if (IsLocal(current)) menu.AddItem(Phrase(2163), msg::kNextPlayerLeft, icons[kIconBackToRace], 10);
    }
    const bool offerContinue = race.online ? !(race.stunt ? race.attemptComplete : race.localDone) : true;
    if (offerContinue) menu.AddItem(Phrase(textContinue), msgContinue, icons[kIconBackToRace], pageContinue);
    if (!race.online && (!race.paused || replaying) && race.attemptComplete)
      menu.AddItem(Phrase(textReplay), msgReplay, icons[kIconReplay], pageContinue);
    sound();
    if (!race.online) restart();
    quit();
  }
  menu.Layout();
  menu.Show();
  menuShown = true;
  menuMode = race.online && a == 1 ? 4 : 0;
  menuLayerKey = AddLayer(&InGameMenu::DrawLayer, &menu, 4, "ingamemenu", menuLayerKey);
  if (race.stunt) {
    viewRaceFlags[1] = INT32_MIN;
    state = 1;
  }
  RemoveLayer(replayLayerKey);
}

bool InGameFlow::ClosePauseMenu(int32_t a) {
  const RaceView race;
  InGameMenu& menu = InGameMenu::Instance();
  if (race.paused && !pausedAtOpen_) return false;
  if (state != 4) state = 0;
  LockParticipants(false);
  if (a == 1) {
    RemoveLayer(menuLayerKey);
    ClosePages();
    menuClosing = false;
  } else {
    if (replaying) {
      replayLayerKey = AddLayer(&InGameFlow::DrawReplayBar, this, 2, "replay", replayLayerKey);
      Post(paused ? msg::kPause : msg::kResume);
    }
    menu.Hide();
    HideActivePageNow();
    ClosePages();
    menuClosing = true;
    if (race.online && race.phase != GameFlow::kPhaseOnlineResults && race.phase != GameFlow::kPhaseOver &&
        (race.stunt ? race.attemptComplete : race.localDone)) {
      menu.count = 0;
      if (menuMode == 4) {
        Post(msg::kOpenInGameMenu, 0);
      } else {
        menuMode = 0;
        Post(msg::kOpenInGameMenu, 1);
        if (race.stunt) Post(msg::kWatchNextPlayer);
      }
      menu.shown = true;
      menuClosing = false;
      return true;
    }
  }
  if (savedHudValid)
    if (Player* first = race.First()) {
      first->hudEnabled = savedHudVisible;
      ForEachOtherView(first, [this](Player& p, size_t v) { p.hudEnabled = savedViewHuds[v]; });
    }
  savedHudValid = false;
  menuShown = false;
  menuMode = 0;
  SetInputMode(replaying ? 0 : 1);
  if (race.online && (race.phase == 0 || (race.game && race.game->GetRaceClock() == -3000 &&
                                          race.phase != GameFlow::kPhaseOver))) {
    menuClosing = false;
    menuShown = true;
    Post(msg::kRaceRestarted);
  }
  return true;
}

void InGameFlow::OnlineStuntTurnHook(const Message& message) {
  InGameFlow* flow = Current();
  if (!flow || message.id != msg::kWatchNextPlayer || flow->menuMode == 3 || flow->errorDeferred) return;
  const RaceView race;
  if (!race.stuntRules || !race.game) return;
  if (!IsLocal(static_cast<Player*>(race.game->FindPlayer(race.stuntRules->GetCurrentPlayer())))) return;
  InGameMenu& menu = InGameMenu::Instance();
  menu.AddItem(Phrase(race.stunt ? 2163 : race.derby ? 2164 : 215), msg::kNextPlayerLeft,
               flow->MenuIcon(kIconBackToRace), 10);
  menu.Layout();
  menu.ShowItems();
  menu.selected = 0;
  flow->SetActivePageFocus(false);
}

// --- finish records and spectating ----------------------------------------------

void InGameFlow::AddFinishRecord(Player* participant, bool banner, int32_t ms) {
  MessageQueue* queue = MessageQueue::Instance();
  // One queue timer on the race clock counts every record down: the queue
  // has too few timers for one each.
  if (queue && !recordTimer_) recordTimer_ = queue->AddTimer(&InGameFlow::OnRecordTimer, 0, nullptr, false, true);
  auto record = std::make_unique<FinishRecord>();
  record->participant = participant;
  record->remainingMs = ms;
  // A full overlay list drops the banner, never the record.
  if (banner) record->overlayKey = AddLayer(&InGameFlow::DrawFinishBanner, record.get(), 1, "Finished");
  finishRecords.push_back(std::move(record));
  if (IsLocal(participant)) {
    participant->controlsLocked = true;
    participant->finishPhase = 3;
    SetInputMode(0);
  }
}

void InGameFlow::OnFinishOrOut(const Message& m) {
  const RaceView race;
  const bool finished = m.id == msg::kFinished;
  if (finished && replaying) return;
  Player* p = currentRaceSession ? currentRaceSession->GetParticipant(m.argument - 1) : nullptr;
  // A message naming no participant of the race does nothing.
  if (!p) return;
  const bool local = IsLocal(p);
  if (local || race.raceOver) AddFinishRecord(p, finished && local, local ? kFinishRecordMs : 0);
  if (!finished && local) {
    StartSpectateTimer();
    return;
  }
  if (!finished && !local && currentRules && currentRules->AllRemoteRecordsDone()) {
    for (Player* q : currentRaceSession->AllParticipants())
      if (q) {
        AddFinishRecord(q, false, kFinishRecordMs);
        q->controlsLocked = true;
        q->finishPhase = 3;
        SetInputMode(0);
      }
    return;
  }
  if (!race.online || race.raceOver) return;
  Player* watched = currentRaceSession->GetViewParticipant(0);
  if (!watched || watched->playerNumber != m.argument) return;
  if (finished) {
    StartSpectateTimer();
    return;
  }
  const Player* first = race.First();
  const PlayerRecord* own = first && currentRules ? currentRules->FindRecord(first->playerNumber) : nullptr;
  if (own && (own->IsFinished() || own->IsOut())) StartSpectateTimer();
}

void InGameFlow::StartSpectateTimer() {
  MessageQueue* queue = MessageQueue::Instance();
  if (!queue) return;
  if (spectateTimer) queue->ResetTimer(spectateTimer);
  else spectateTimer = queue->AddTimer(&InGameFlow::OnSpectateTimer, kSpectateMs, nullptr, true, true);
}

void InGameFlow::Spectate() {
  const RaceView race;
  GameCameras* cameras = GameCameras::Instance();
  if (race.online && currentRaceSession && currentRules && race.game) {
    Player* watched = currentRaceSession->GetViewParticipant(0);
    const int32_t n = watched ? watched->playerNumber : 0;
    for (int32_t i = 1; i <= currentRaceSession->GetParticipantCount(); ++i) {
      if (i == n) continue;
      const PlayerRecord* r = currentRules->FindRecord(i);
      if (!r || r->IsFinished() || r->IsOut()) continue;
      if (cameras) cameras->SetViewParticipant(0, static_cast<Player*>(race.game->FindPlayer(i)));
      break;
    }
  }
  if (cameras) cameras->ApplyView(0);
}

void InGameFlow::ExpireRecord(FinishRecord* record) {
  const RaceView race;
  if (record->participant) record->participant->hudEnabled = false;
  RemoveLayer(record->overlayKey);
  std::erase_if(finishRecords, [record](const auto& r) { return r.get() == record; });
  if (!finishRecords.empty()) return;
  if (race.localDone) Send(msg::kHudOff, race.online && !race.raceOver ? 1 : 4);
  else if (currentRules && currentRules->AllRemoteRecordsDone()) Send(msg::kHudOff, 4);
  // A race its rules ended with a local player still going (an event's
  // time or turns up, a stunt's attempt under way) asked for its menu while
  // this record showed: the menu comes now, or never.
  else if (race.raceOver && !race.online) Send(msg::kHudOff, 4);
}

void InGameFlow::RemoveFinishRecords() {
  for (const auto& r : finishRecords) RemoveLayer(r->overlayKey);
  finishRecords.clear();
}

}  // namespace vv

#pragma once

// The controller of everything drawn over a running race apart from the
// race HUD: the countdown, the message boxes, the split-screen prompt, the
// pause menu with its icon row, the replay control bar and the finish
// banners. It decides when each is shown and removed, turns the player's
// menu input into messages and reacts to the race's messages. It draws
// nothing itself: each of its screens is a layer of the game object's
// overlay list. One exists while a race is loaded (Current()); the race
// screen loads, updates and unloads it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/GameInGameFlow.h"
#include "hud/InGameMenu.h"
#include "hud/InGamePage.h"
#include "hud/Minimap.h"
#include "render/Material.h"
#include "render/SpriteAtlas.h"
#include "ui/TextEffectList.h"

namespace vv {

class AnimatedWindowManager;
class Player;
class WindowFrame;
struct Message;

class InGameFlow : public GameInGameFlow, public InGameMenuHost {
 public:
  static constexpr int32_t kFinishRecordMs = 4000;
  static constexpr int32_t kSpectateMs = 4000;
  static constexpr int kMaxParticipants = 8;

  // One finished or dropped-out player: its banner layer and the time its
  // record has left on the race clock.
  struct FinishRecord {
    Player* participant = nullptr;
    int32_t overlayKey = 0;
    int32_t elapsedMs = 0;
    int32_t remainingMs = 0;
  };

  // Sprites by role.
  enum MenuIcon { kIconRestart, kIconBackToRace, kIconReplay, kIconSoundOptions, kIconQuit, kMenuIconCount };
  enum ReplayIcon { kReplayStop, kReplayRewind, kReplayPause, kReplayFastForward, kReplaySlow, kReplayPlay, kReplayIconCount };
  enum StartSprite { kStartThree, kStartTwo, kStartOne, kStartGo, kStartFinish, kStartFinishBlur, kStartSpriteCount };

  InGameFlow();
  ~InGameFlow() override;

  // The loaded flow, null outside a race.
  static InGameFlow* Current();

  void Load() override;
  void Unload() override;
  void Update(int32_t ms) override;
  std::unique_ptr<GameHud> CreateHud(Player& participant) override;
  void DrawSplitScreenCenter() override { Minimap::DrawSplitScreenCenter(); }
  bool HasTextEffects() const override { return loaded_; }
  void RestartTextEffect(int32_t playerNumber, int32_t mode, int32_t style, float seconds) override;
  void FadeTextEffect(int32_t playerNumber, int32_t mode, float seconds) override;
  bool IsInGameMenuShown() const override;
  bool IsActivePageLocked() const override;
  void SelectLastMenuItem() override;
  int32_t StartMode() const override { return menuMode; }
  void SetBuffering(bool waiting) override { buffering = waiting; }
  // The online stunt's watcher waits for the performer's stream.
  bool buffering = false;
  void AcquireCrashParticles() override;
  void UpdateCrashParticles(int32_t raceTime) override;
  void RenderCrashParticles() override;
  void ReleaseCrashParticles() override;

  // The layers' draw routines (InGameFlowLayers.cpp), called by the game
  // object with the frame time and the layer's data word; each draws in its
  // own 2-D batch, in device pixels scaled from 640 x 480.
  static void DrawCountdown(int32_t ms, void* data);
  static void DrawFinishBanner(int32_t ms, void* record);
  static void DrawFinishSprite(InGameFlow* flow, float x, float y, float w, float h, int32_t elapsed);
  static void DrawReplayBar(int32_t ms, void* flow);
  static void DrawSplitScreenPrompt(int32_t ms, void* data);
  // The prompt's two or three lines: the player's name, then how to start
  // and, with one pad, how to go back.
  static void SplitScreenPromptText(const Player& participant, char16_t* text, size_t capacity);
  // Whether there is a device for each player of a split screen.
  static bool SplitScreenDevicesSuffice();
  // The replay bar's status line: a phrase, or 0 while it is blinked off
  // or has timed out.
  int32_t ReplayStatusPhrase() const;
  // Inside the caller's batch, at a virtual place.
  static void DrawLoadingSpinner(InGameFlow* flow, float x, float y);

  // The message handler; `record` is the finish record whose time ran out.
  void HandleMessage(const Message& message, FinishRecord* record);

  // The menu box's host.
  const Material* FlatMaterial() const override { return &emptyMaterial_; }
  const AtlasSprite* GlowSprite() const override { return glow_; }
  bool ActivePageLocked() const override { return IsActivePageLocked(); }
  void DrawOverMenu(int32_t ms) override;
  // The loading frames exist only in online stunt races.
  bool HasLoadingFrames() const { return loadingFrames_[0].w > 0; }

  // State (see the header comment of each screen's handling).
  int32_t menuMode = 0;
  int32_t state = 0;
  int32_t viewRaceFlags[3] = {};
  int32_t splitPlayer = 0;
  bool testRestart = false, menuShown = false, menuClosing = false;
  int32_t menuLayerKey = 0, countdownLayerKey = 0, replayLayerKey = 0;
  int32_t spectateTimer = 0;
  bool leaving = false, errorDeferred = false, replaying = false;
  // The replay bar.
  bool paused = false, slowMotion = false, fastForward = false;
  int32_t selectedButton = -1;
  bool barShown = false, barMoving = false, barHiding = false, activity = false;
  int32_t slideMs = 0, idleMs = 0, statusMs = 0, glowMs = 0;
  bool savedHudValid = false;
  bool savedHudVisible = false;
  // On a split screen the other views' HUDs make way for the menu too.
  bool savedViewHuds[4] = {};
  // The pages over the race (InGamePages.cpp): slot i holds page number i
  // (0 and the numbers without a page stay empty); the page in front and
  // the one fading out under it.
  static constexpr int kPageSlots = 16;
  void BuildPages();
  void DestroyPages();
  void OpenPage(int32_t index);
  void HideActivePageNow();
  void UpdatePages();
  void DrawPages(int32_t ms);
  void SetActivePageFocus(bool flag);
  // The online error page's text and kind (OnlineErrorPage.cpp).
  void SetOnlineErrorText(const char16_t* text, bool critical);
  MenuPage* Page(int32_t index) const;
  // No page in front and none fading out, at once.
  void ClosePages() {
    activePage = 0;
    closingPage = nullptr;
  }
  // The option arrows beside a highlighted answer (0 left, 1 right).
  const AtlasSprite* OptionArrow(int side) const { return onlineIcons_[7 + (side != 0)]; }
  std::unique_ptr<MenuPage> pages[kPageSlots];
  MenuPage* closingPage = nullptr;
  int32_t activePage = 0;
  // What the in-race menus did in this run, for the game's trace: races
  // left (2016), quick restarts, and the race clock when the first restart
  // showed its start box.
  struct Tally {
    int32_t racesLeft = 0, restarts = 0;
    int32_t restartClock = INT32_MIN;
    // The last race unloaded while paused on its menu, the icon row
    // holding the input.
    bool unloadedPausedOnMenu = false;
  };
  static Tally tally;
  // A focused page read the buttons this frame: its answer may take the
  // focus away before the frame's messages are handled, and the same press
  // must not act again as the pause button.
  bool pageReadButtons = false;
  std::vector<std::unique_ptr<FinishRecord>> finishRecords;
  // The countdown's last shown phase (-1 none).
  static inline int32_t countdownPhase = -1;

  TextEffectList* TextEffects() { return textEffects_.get(); }
  // The participant's crash-bonus effect (player numbers 1..8), or -1.
  int TextEffectId(int32_t playerNumber) const {
    return playerNumber >= 1 && playerNumber <= kMaxParticipants ? textEffectIds_[playerNumber - 1] : -1;
  }
  AnimatedWindowManager* Animator() { return animator_.get(); }
  const AtlasSprite* MenuIcon(int icon) const { return menuIcons_[icon]; }
  const AtlasSprite* ReplayIconSprite(int icon) const { return replayIcons_[icon]; }
  // The race-start sprites: texture rectangle and size.
  struct StartItem {
    float uv[4] = {};
    float w = 0, h = 0;
  };
  const StartItem& StartItemOf(int sprite) const { return startItems_[sprite]; }
  int32_t RecordTimer() const { return recordTimer_; }
  // The banner pieces of "backdrops3" (null when not loaded).
  const AtlasSprite* BarPiece(int i) const { return i >= 0 && i < 8 ? barPieces_[i] : nullptr; }

 private:
  static void OnMessage(const Message& message, void* user);
  static void OnRecordTimer(const Message& message, void* user);
  static void OnSpectateTimer(const Message& message, void* user);
  // Returns false when the case stops before the after-message hook.
  bool Handle(const Message& message, FinishRecord* record);
  void UpdateReplayBar();
  // Pause menu, message boxes, error menu (InGameFlowMenus.cpp).
  void OpenPauseMenu(int32_t argument);
  bool ClosePauseMenu(int32_t argument);
  void ShowMessageBox(const char16_t* text, const char* layer);
  void ShowErrorMenu();
  static void OnlineStuntTurnHook(const Message& message);
  // Finish records.
  void OnFinishOrOut(const Message& message);
  void AddFinishRecord(Player* participant, bool banner, int32_t ms);
  void ExpireRecord(FinishRecord* record);
  void RemoveFinishRecords();
  void StartSpectateTimer();
  void Spectate();
  void LockParticipants(bool locked);
  void SetInputMode(int mode);
  void RemoveLayer(int32_t& key);
  int32_t AddLayer(void (*draw)(int32_t, void*), void* data, int32_t priority, const char* name, int32_t key = 0);
  void LoadSprites();
  void LoadStartItems();

  bool loaded_ = false;
  std::unique_ptr<TextEffectList> textEffects_;
  std::unique_ptr<AnimatedWindowManager> animator_;
  int textEffectIds_[kMaxParticipants] = {};
  int32_t recordTimer_ = 0;
  bool pausedAtOpen_ = false;
  Material emptyMaterial_, startMaterial_, loadingMaterial_;
  StartItem startItems_[kStartSpriteCount];
  StartItem loadingFrames_[4];
  SpriteAtlas controlKeys_, overlayOptions_, backdrops_;
  AtlasSprite* replayIcons_[kReplayIconCount] = {};
  AtlasSprite* glow_ = nullptr;
  AtlasSprite* menuIcons_[kMenuIconCount] = {};
  AtlasSprite* onlineIcons_[9] = {};
  AtlasSprite* barPieces_[8] = {};
  // The race holds one reference to the crash particles while loaded.
  bool particlesHeld_ = false;
};

inline InGameFlow::Tally InGameFlow::tally;

}  // namespace vv

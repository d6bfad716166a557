/*
 * Runs the life cycle and menu input of the screens drawn over a race. Load builds the text
 * effects, animator, materials, sprites and pages, borrows the shared InGameMenu by naming itself
 * its host, and registers the message listener; Unload gives these back. Between the two, Update
 * reads the buttons each frame, for the replay bar or for the menu's icon row, and posts messages
 * for the actions chosen. Drawing code then reads the state and sprites kept here, which it
 * reaches through Current().
 */
#include "hud/InGameFlow.h"

#include <utility>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "hud/HudCrashParticles.h"
#include "hud/InGameMessage.h"
#include "hud/InGameTables.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "render/WindowFrame.h"
#include "ui/AnimatedWindowManager.h"

namespace vv {

namespace {

InGameFlow* g_flow = nullptr;

// The bordered frame the in-race pages share: made by its first user,
// freed by its last.
WindowFrame* g_windowFrame = nullptr;
int g_windowFrameUsers = 0;

constexpr const char* kStartItemsPath = "data/Menu/race_start_items.qed";
constexpr const char* kStartItemsTexture = "data/menu/race_start_items.tga";
constexpr const char* kLoadingTexture = "data/menu/multiplayerloading.tga";
constexpr int kTextureBucket = 1;
constexpr uint32_t kListenerMask = 0x12e;

void PostMessage(int32_t id, int32_t argument = 0, MessageData data = {}) {
  DeliverInGameMessage(id, argument, data, false);
}

// A white material with its texture in the first slot; the texture may be null. The shader is set
// only when a renderer exists, so a load without one still yields a material with its name, flags
// and colour.
Material MakeMaterial(const char* name, DeviceTexture* texture, uint32_t flags, int shader) {
  Material m;
  m.name = name;
  m.textures[0] = texture;
  m.blendMode = 1;
  m.flags = flags;
  for (int k = 0; k < 4; ++k) m.color1[k] = 1.0f;
  if (Renderer* renderer = CurrentRenderer()) SetMaterialShader(m, *renderer, shader);
  return m;
}

}  // namespace

InGameFlow::InGameFlow() = default;

// Unload returns early when nothing is loaded, so a flow that was already unloaded, or never
// loaded, can be destroyed too.
InGameFlow::~InGameFlow() { Unload(); }

InGameFlow* InGameFlow::Current() { return g_flow; }

// The loaded_ test keeps a second call from registering the listener twice or counting the shared
// window frame twice, which a single Unload could not balance.
void InGameFlow::Load() {
  if (loaded_) return;
  loaded_ = true;
  g_flow = this;
  menuMode = state = 0;
  leaving = errorDeferred = false;
  spectateTimer = 0;
  splitPlayer = 0;
  textEffects_ = std::make_unique<TextEffectList>();
  // One effect for each player number, stored at number - 1. The ids belong to this list and mean
  // nothing once Unload has dropped it.
  for (int& id : textEffectIds_) id = textEffects_->AddEffect();
  animator_ = std::make_unique<AnimatedWindowManager>(MessageQueue::Instance(), "in-game flow's animator");
  // The menu is a singleton that outlives this flow, so the host pointer and box pieces given to
  // it here must be taken back in Unload.
  InGameMenu& menu = InGameMenu::Instance();
  menu.host = this;
  menu.LoadBoxPieces();
  TextureCache* cache = TextureCache::Instance();
  // By its full path: the search folders are the race screen's.
  startMaterial_ = MakeMaterial("race_start_items", cache ? cache->GetTexture(kStartItemsTexture, kTextureBucket, 4) : nullptr,
                                78, 15);
  emptyMaterial_ = MakeMaterial("ingameempty", nullptr, kMaterialNoDepthWrite, 16);
  LoadSprites();
  const RaceData* race = GameFlow::Instance() ? &GameFlow::Instance()->RaceDataOf() : nullptr;
  // Cleared on every load because HasLoadingFrames() judges by the first frame's width: sizes left
  // from an online stunt race would otherwise make the spinner draw in a race that loaded no
  // texture for it.
  for (StartItem& f : loadingFrames_) f = {};
  if (race && race->preRace.Mode == GM_ONLINE_MULTIPLAYER && race->rulesKind == GR_STUNT) {
    loadingMaterial_ = MakeMaterial("multiplayerloading", cache ? cache->GetTexture(kLoadingTexture, kTextureBucket, 4) : nullptr,
                                    66, 15);
    // Four 64-pixel cells of a 128-pixel square sheet, row by row. Cell 1 at (64, 0) gets the
    // texture rectangle 0.5, 0 to 1, 0.5.
    const float cells[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    for (int i = 0; i < 4; ++i) {
      StartItem& f = loadingFrames_[i];
      f.w = f.h = 64;
      f.uv[0] = cells[i][0] / 128;
      f.uv[1] = cells[i][1] / 128;
      f.uv[2] = (cells[i][0] + 64) / 128;
      f.uv[3] = (cells[i][1] + 64) / 128;
    }
  }
  LoadStartItems();
  // The count is tested before it goes up, so only the first user makes the frame. Without a
  // texture cache the frame exists but is not loaded.
  if (g_windowFrameUsers++ == 0) {
    g_windowFrame = new WindowFrame();
    if (cache) g_windowFrame->Load();
  }
  if (MessageQueue* queue = MessageQueue::Instance()) queue->AddListener(&InGameFlow::OnMessage, kListenerMask, nullptr);
  menuLayerKey = countdownLayerKey = replayLayerKey = 0;
  menuClosing = menuShown = testRestart = replaying = savedHudValid = false;
  selectedButton = -1;
  BuildPages();
}

// Each request pairs a sprite's name with the pointer to fill, and a null pair ends each list. The
// pointers refer into the atlases, which must therefore outlive every use of them. Without a
// texture cache nothing is loaded and the pointers stay as they were.
void InGameFlow::LoadSprites() {
  const SpriteRequest replay[] = {{"ingame_options_icon_stop", &replayIcons_[kReplayStop]},
                                  {"ingame_options_icon_slow", &replayIcons_[kReplaySlow]},
                                  {"ingame_options_icon_pause", &replayIcons_[kReplayPause]},
                                  {"ingame_options_icon_play", &replayIcons_[kReplayPlay]},
                                  {"ingame_options_icon_fast_forward", &replayIcons_[kReplayFastForward]},
                                  {"ingame_options_icon_rewind", &replayIcons_[kReplayRewind]},
                                  {nullptr, nullptr}};
  const SpriteRequest glow[] = {{"ingame_options_icon_glow", &glow_}, {nullptr, nullptr}};
  const SpriteRequest menu[] = {{"ingame_options_icon_restart_race", &menuIcons_[kIconRestart]},
                                {"ingame_options_icon_back_to_race", &menuIcons_[kIconBackToRace]},
                                {"ingame_options_icon_replay", &menuIcons_[kIconReplay]},
                                {"ingame_options_icon_sound_options", &menuIcons_[kIconSoundOptions]},
                                {"ingame_options_icon_quit", &menuIcons_[kIconQuit]},
                                {nullptr, nullptr}};
  const char* const online[] = {"icon_online_options", "icon_xbl_friends",         "icon_xbl_recent_players",
                                "icon_appear_online",  "icon_appear_offline",      "icon_voice_through_tv",
                                "icon_voice_through_comms", "option_arrow_l", "option_arrow_r"};
  // One entry more than there are names, for the closing null pair. A name's place in the list is
  // its index in onlineIcons_, and OptionArrow() counts on the two arrows standing at 7 and 8.
  SpriteRequest onlineRequests[10];
  for (int i = 0; i < 9; ++i) onlineRequests[i] = {online[i], &onlineIcons_[i]};
  onlineRequests[9] = {nullptr, nullptr};
  const char* const bars[] = {"ingame_title_bar_ang",       "ingame_title_bar_str",       "ingame_result_bar_ang",
                              "ingame_result_bar_str",      "ingame_results_buttons_ang", "ingame_results_buttons_str",
                              "ingame_cam_player_ang",      "ingame_cam_player_str"};
  SpriteRequest barRequests[9];
  for (int i = 0; i < 8; ++i) barRequests[i] = {bars[i], &barPieces_[i]};
  barRequests[8] = {nullptr, nullptr};
  if (!TextureCache::Instance()) return;
  // Three requests fill the same atlas from one sheet; the glow has a list of its own because its
  // fourth argument is 3 where the icons use 1.
  controlKeys_.Load("data/menu", "control_keys", replay, 1, kTextureBucket);
  controlKeys_.Load("data/menu", "control_keys", glow, 3, kTextureBucket);
  controlKeys_.Load("data/menu", "control_keys", menu, 1, kTextureBucket);
  overlayOptions_.Load("data/global/overlay", "ingame_options", onlineRequests, 1, kTextureBucket);
  backdrops_.Load("data/menu", "backdrops3", barRequests, 1, kTextureBucket);
}

// The keys must stand in the order of the StartSprite enum: row i of the table becomes
// startItems_[i], and DrawCountdown steps through the first four by adding the phase to
// kStartThree.
void InGameFlow::LoadStartItems() {
  static const char* const kKeys[kStartSpriteCount] = {"start_three", "start_two", "start_one",
                                                       "go",          "finish",    "finish_blur"};
  if (!TextureCache::Instance()) return;
  const RectTable table = ReadRectTableFile(kStartItemsPath, "race_start_items", kKeys, kStartSpriteCount);
  for (int i = 0; i < kStartSpriteCount; ++i) {
    // A row is left, top, width and height, turned into the edges of a texture rectangle. In a 256
    // x 128 table, {64, 0, 64, 32} gives 0.25, 0 to 0.5, 0.25, while w and h keep 64 and 32.
    const auto& r = table.rects[i];
    StartItem& item = startItems_[i];
    item.w = r[2];
    item.h = r[3];
    item.uv[0] = r[0] / table.width;
    item.uv[1] = r[1] / table.height;
    item.uv[2] = r[0] / table.width + r[2] / table.width;
    item.uv[3] = r[1] / table.height + r[3] / table.height;
  }
}

// The flag limits this flow to one reference however often it is called; ReleaseCrashParticles
// clears it, so a later race may acquire again.
void InGameFlow::AcquireCrashParticles() {
  if (particlesHeld_) return;
  particlesHeld_ = true;
  if (HudCrashParticles* particles = HudCrashParticles::Acquire()) particles->LoadSprites();
}

void InGameFlow::UpdateCrashParticles(int32_t raceTime) {
  if (HudCrashParticles* particles = HudCrashParticles::Instance()) particles->Update(raceTime);
}

void InGameFlow::RenderCrashParticles() {
  if (HudCrashParticles* particles = HudCrashParticles::Instance()) particles->Render();
}

void InGameFlow::ReleaseCrashParticles() {
  if (!particlesHeld_) return;
  particlesHeld_ = false;
  HudCrashParticles::Release();
}

void InGameFlow::Unload() {
  // A race torn down without its release still lets its particles go.
  ReleaseCrashParticles();
  if (!loaded_) return;
  const GameFlow* game = GameFlow::Instance();
  // Worked out first, since the steps below destroy the pages and clear the menu state that the
  // answer depends on.
  tally.unloadedPausedOnMenu = game && game->Paused() && menuShown && !IsActivePageLocked();
  loaded_ = false;
  DestroyPages();
  InGameMenu& menu = InGameMenu::Instance();
  // The menu's widgets outlive the animator: none may keep its entries.
  animator_.reset();
  // Clearing the flags and hooks keeps the surviving menu from reporting itself shown or calling
  // back into a race that has ended.
  menu.shown = menu.itemsShown = false;
  menu.pendingPageWindow = nullptr;
  menu.afterMessageHook = nullptr;
  textEffects_.reset();
  MessageQueue* queue = MessageQueue::Instance();
  // The listener and timers go before the finish records are freed, so that no timer is left to
  // fire for a record that no longer exists.
  if (queue) {
    queue->RemoveListener(&InGameFlow::OnMessage);
    if (recordTimer_) queue->RemoveTimer(recordTimer_);
    if (spectateTimer) queue->RemoveTimer(spectateTimer);
  }
  recordTimer_ = spectateTimer = 0;
  finishRecords.clear();
  if (GameFlow* game = GameFlow::Instance()) {
    OverlayList& overlays = game->Overlays();
    overlays.Remove(menuLayerKey);
    overlays.Remove(countdownLayerKey);
    overlays.Remove(replayLayerKey);
  }
  // Another flow may have loaded in the meantime and become the current one; it keeps its place.
  if (g_flow == this) g_flow = nullptr;
  menu.FreeBoxPieces();
  menu.host = nullptr;
  if (g_windowFrameUsers > 0 && --g_windowFrameUsers == 0) {
    delete g_windowFrame;
    g_windowFrame = nullptr;
  }
  controlKeys_.Free();
  overlayOptions_.Free();
  backdrops_.Free();
  // The atlases have just been freed, so every pointer into them is dropped. The getters then
  // return null, which the drawing code tests for.
  for (AtlasSprite*& s : replayIcons_) s = nullptr;
  for (AtlasSprite*& s : menuIcons_) s = nullptr;
  for (AtlasSprite*& s : onlineIcons_) s = nullptr;
  for (AtlasSprite*& s : barPieces_) s = nullptr;
  glow_ = nullptr;
}

bool InGameFlow::IsInGameMenuShown() const {
  return (menuMode == 0 || menuMode == 4) && InGameMenu::Instance().itemsShown;
}

void InGameFlow::SelectLastMenuItem() {
  InGameMenu& menu = InGameMenu::Instance();
  // The count test keeps an empty menu from getting the selection -1.
  if (IsInGameMenuShown() && menu.count > 0) menu.selected = menu.count - 1;
}

// The caller owns the HUD, which arrives with its sprites already loaded.
std::unique_ptr<GameHud> InGameFlow::CreateHud(Player& participant) {
  auto hud = std::make_unique<RaceHud>(participant);
  hud->LoadSprites();
  return hud;
}

// Player numbers run from 1 to 8; others are ignored, as is any call outside a loaded race. The
// list takes the seconds before the style, the reverse of this method's order.
void InGameFlow::RestartTextEffect(int32_t playerNumber, int32_t mode, int32_t style, float seconds) {
  if (!textEffects_ || playerNumber < 1 || playerNumber > kMaxParticipants) return;
  const int id = textEffectIds_[playerNumber - 1];
  textEffects_->SetEffect(id, mode, seconds, style);
  textEffects_->StartEffect(id);
}

void InGameFlow::FadeTextEffect(int32_t playerNumber, int32_t mode, float seconds) {
  if (!textEffects_ || playerNumber < 1 || playerNumber > kMaxParticipants) return;
  const int id = textEffectIds_[playerNumber - 1];
  textEffects_->SetEffect(id, mode, seconds, 0);
  textEffects_->StartEffect(id);
}

// The order of the tests sets who gets the input: the replay bar first, then the start of a
// waiting race, then the icon row, and last the pages. The text effects advance before any early
// return that follows them, so they keep running when no menu is up.
void InGameFlow::Update(int32_t ms) {
  if (!loaded_) return;
  pageReadButtons = false;
  textEffects_->Advance(float(ms) * 0.001f);
  GameFlow* game = GameFlow::Instance();
  if (!game) return;
  const RaceData& race = game->RaceDataOf();
  // With the menu open over a replay the bar gets no input, and the menu code below runs instead.
  if (replaying && !menuShown) {
    UpdateReplayBar();
    return;
  }
  // An online error held back while the menu was open is reported once the menu is gone. The flag
  // drops before posting, so it is reported once.
  if (race.preRace.Mode == GM_ONLINE_MULTIPLAYER && !menuShown && errorDeferred) {
    errorDeferred = false;
    PostMessage(msg::kOnlineEnd, 2171, MessageData::Int(0));
  }
  // State 4 means the race is already being left, so further presses are ignored. With state 0 and
  // no menu there is nothing on screen to steer.
  if ((!menuShown && state == 0) || state == 4) return;
  InputManager* input = InputManager::Instance();
  if (!input) return;
  if (game->RacePhase() == GameFlow::kPhaseReady && menuMode != 3) {
    if (input->IsMenuButtonPressed(kButtonStart)) {
      if (gameSound) gameSound->PlayMenuSound(1);
      PostMessage(msg::kPauseAction, 11, MessageData::Int(input->LastActiveDevice()));
    }
    // A split screen whose players outnumber the devices (a pad pulled out
    // after the menus counted them) cannot start: the prompt offers the way
    // back, and BACK takes it, once.
    if (race.preRace.Mode == GM_SPLITSCREEN && !SplitScreenDevicesSuffice() &&
        input->IsMenuButtonPressed(kButtonSelect)) {
      if (state != 4) {
        // The test of state 4 above stops every later frame, so the leave message is not posted
        // again.
        state = 4;
        PostMessage(msg::kLeaveForResults);
      }
      return;
    }
  }
  InGameMenu& menu = InGameMenu::Instance();
  int step = 0;
  // Each press since the last frame moves once: at a low frame rate one
  // frame may hold several.
  if (!IsActivePageLocked()) step = input->MenuButtonPresses(kButtonRight) - input->MenuButtonPresses(kButtonLeft);
  bool confirm = input->IsMenuButtonPressed(kButtonStart);
  // While a page window is pending, presses are saved instead of applied: two presses of right in
  // that time leave heldStep at 2, and the first frame without the window moves by both.
  if (menu.count > 0 && !IsActivePageLocked() && menu.pendingPageWindow) {
    menu.heldStep += step;
    menu.heldConfirm = menu.heldConfirm || confirm;
  } else if (menu.count > 0 && !IsActivePageLocked()) {
    step += std::exchange(menu.heldStep, 0);
    confirm = confirm || std::exchange(menu.heldConfirm, false);
    if (step != 0 && gameSound) gameSound->PlayMenuSound(0);
    const int old = menu.selected;
    // The remainder of a negative number is negative in C++, hence the second round. With five
    // items, 0 and a step of -1 give -1, then 4; from 4 a step of 1 gives 0.
    menu.selected = ((menu.selected + step) % menu.count + menu.count) % menu.count;
    // The old selection may lie outside the current items, so it is checked before it is used as
    // an index; the new one is in range after the wrap. Moving between items that share a page
    // posts nothing.
    if (menu.selected != old && old >= 0 && old < menu.count &&
        menu.items[menu.selected].page != menu.items[old].page)
      PostMessage(msg::kShowPage, menu.items[menu.selected].page);
    // An item with message 0 cannot be confirmed. The selection has already moved, so a direction
    // and START in the same frame confirm the new item.
    if (confirm && menu.items[menu.selected].messageId != 0) {
      if (gameSound) gameSound->PlayMenuSound(1);
      PostMessage(menu.items[menu.selected].messageId);
    }
  }
  UpdatePages();
}

// Keeps the bar's flags and posts the matching playback messages; DrawReplayBar does the sliding.
// Setting activity is how a press asks it to show the bar or keep it up.
void InGameFlow::UpdateReplayBar() {
  InputManager* input = InputManager::Instance();
  if (!input) return;
  int step = 0;
  bool confirm = false;
  // BACK leaves the replay as its stop button does, for the post-race menu.
  if (input->IsMenuButtonPressed(kButtonSelect)) {
    if (gameSound) gameSound->PlayMenuSound(2);
    PostMessage(msg::kPauseAction, 11);
    return;
  }
  // Unlike the icon row, the bar moves at most one button a frame, and left wins when both are
  // pressed.
  if (input->IsMenuButtonPressed(kButtonRight)) step = 1, activity = true;
  if (input->IsMenuButtonPressed(kButtonLeft)) step = -1, activity = true;
  if (input->IsMenuButtonPressed(kButtonStart)) confirm = activity = true;
  // Every press acts, also the one that brings a hidden or leaving bar
  // back.
  if (gameSound) {
    if (step) gameSound->PlayMenuSound(0);
    if (confirm) gameSound->PlayMenuSound(1);
  }
  // Wraps at both ends: right from 4 gives 5 and so 0, left from 0 gives -1 and so 4.
  selectedButton += step;
  if (selectedButton < 0) selectedButton = 4;
  if (selectedButton >= 5) selectedButton = 0;
  if (!confirm) return;
  // The case numbers are places in DrawReplayBar's kOrder, from stop at 0 to slow motion at 4; the
  // two must change together.
  switch (selectedButton) {
    case 0:
      PostMessage(msg::kPauseAction, 11);
      break;
    case 1:
      PostMessage(msg::kReplayEndReached);
      break;
    case 2:
      paused = !paused;
      PostMessage(paused ? msg::kPause : msg::kResume);
      // ReplayStatusPhrase times its blinking and its disappearance from this counter, so each
      // change of state starts it again.
      statusMs = 0;
      break;
    case 3:
      fastForward = !fastForward;
      statusMs = 0;
      PostMessage(fastForward ? msg::kFastForward : msg::kNormalSpeed);
      // Fast forward and slow motion exclude each other, and choosing either also ends a pause, so
      // at most one of the three flags is set after a press.
      slowMotion = false;
      if (paused) PostMessage(msg::kResume);
      paused = false;
      break;
    case 4:
      if (paused) PostMessage(msg::kResume);
      slowMotion = !slowMotion;
      paused = false;
      fastForward = false;
      PostMessage(slowMotion ? msg::kSlowMotion : msg::kNormalSpeed);
      statusMs = 0;
      break;
    default:
      break;
  }
}

// The menu calls this as its host. The spinner is drawn after the pages and so lies over them, and
// it appears only where the loading frames were set up.
void InGameFlow::DrawOverMenu(int32_t ms) {
  DrawPages(ms);
  // The other players' results are still on their way.
  const GameFlow* game = GameFlow::Instance();
  if (game && game->RacePhase() == GameFlow::kPhaseOnlineResults) DrawLoadingSpinner(this, 506, 45);
}

}  // namespace vv

/*
 * Draws the countdown, finish banner, replay bar, split-screen prompt and loading spinner. The
 * layer routines make their early exits before Begin2D opens a batch, so each batch opened is
 * closed by End2D; DrawFinishSprite and DrawLoadingSpinner open none and need the caller's. Most
 * of what they show is state that InGameFlow keeps, but they also change it: the replay bar runs
 * its slide and idle clocks here, the countdown removes its own layer, and a banner without a view
 * ends its record. Sizes are in units of a 640 x 480 screen, and VirtualScreenScale gives the
 * factors to device pixels.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/PhraseTable.h"
#include "core/WideFormat.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceScreen.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "hud/InGameFlow.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"

namespace vv {

namespace {

// Added to the race clock, so that the countdown's time is 0 when the clock stands at -3000.
constexpr int32_t kCountdownStartMs = 3000;
constexpr int32_t kPhaseMs = 1000;
constexpr int32_t kBannerRiseMs = 1000;
constexpr int32_t kBarIdleMs = 3000;
constexpr int32_t kBarSlideMs = 300;
// Below the 480 units of the virtual screen, so a bar at this height is out of sight.
constexpr float kBarHiddenY = 490;
constexpr int32_t kSpinnerCycleMs = 700;
constexpr int kSpinnerFrames = 4;
constexpr int kInterfaceNameColour = 39;

// Opens a 2-D batch in a known state; null when nothing can be drawn.
Renderer* Begin2D(float* sx, float* sy) {
  Renderer* renderer = CurrentRenderer();
  // On null no batch is open and the scales are untouched, which is why callers start them at 1.
  // After any other return the caller owes an End2D.
  if (!renderer) return nullptr;
  VirtualScreenScale(sx, sy);
  renderer->Begin2D();
  renderer->SetWorldIdentity();
  renderer->SetShaderState(0);
  return renderer;
}

Font* FindFont(const char* name) {
  const FontRegistry* fonts = FontRegistry::Instance();
  return fonts ? fonts->Find(name) : nullptr;
}

const char16_t* Phrase(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(n) : PhraseTable::kNoText;
}

uint32_t WhiteWithAlpha(float alpha) {
  // The clamp keeps the value within the one byte that the shift moves to the top. An alpha of 0.5
  // gives 127.5, rounded to 128, and so 0x80FFFFFF.
  const auto a = uint32_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  return (a << 24) | 0x00FFFFFFu;
}

// A start sprite as a quad of device pixels centred on (cx, cy).
void AddCentredQuad(Renderer& renderer, const InGameFlow::StartItem& item, float cx, float cy, float sx, float sy,
                    uint32_t color) {
  const float hw = sx * item.w / 2, hh = sy * item.h / 2;
  renderer.AddRect({cx - hw, cy - hh, cx + hw, cy + hh, item.uv[0], item.uv[1], item.uv[2], item.uv[3], color});
}

Player* FindParticipant(const RaceSession& session, int32_t playerNumber) {
  for (Player* p : session.AllParticipants())
    if (p && p->playerNumber == playerNumber) return p;
  return nullptr;
}

}  // namespace

// Picks the sprite from the race clock alone. At clock -1750 the time is 1250, so phase 1 is a
// quarter through and shows the second sprite; clock 0 begins phase 3, the go sprite.
void InGameFlow::DrawCountdown(int32_t, void*) {
  InGameFlow* flow = Current();
  GameFlow* game = GameFlow::Instance();
  if (!flow || !game) return;
  const int32_t t = game->GetRaceClock() + kCountdownStartMs;
  // Too early to draw, but the layer stays and waits for its time.
  if (t < 0) return;
  if (t >= 4 * kPhaseMs) {
    // One second past the start of the race the layer takes itself off the list.
    game->Overlays().RemoveByFunction(&InGameFlow::DrawCountdown);
    return;
  }
  const int32_t phase = t / kPhaseMs;
  float r = float(t % kPhaseMs) / float(kPhaseMs);
  // The first half of each phase is held at full strength, and the second half fades: r = 0.75
  // gives alpha 0.5, while r = 0 gives 2, clamped to 1.
  if (!(r > 0.5f)) r = 0;
  const float alpha = std::clamp(2 - 2 * r, 0.0f, 1.0f);
  // Set before the renderer is tested, so the phase follows the clock even on a frame that cannot
  // be drawn.
  countdownPhase = phase;
  float sx = 1, sy = 1;
  Renderer* renderer = Begin2D(&sx, &sy);
  if (!renderer) return;
  int width = 0, height = 0;
  BackBufferSize(&width, &height);
  if (width <= 0 || height <= 0) width = 640, height = 480;
  renderer->Set2DMaterial(&flow->startMaterial_);
  AddCentredQuad(*renderer, flow->startItems_[kStartThree + phase], float(width) / 2, float(height) / 2, sx, sy,
                 WhiteWithAlpha(alpha));
  const RaceSession* session = currentRaceSession;
  // The name appears only when the session has a single focus player; otherwise info is null, no
  // font is looked up and the text is skipped.
  const PlayerInfo* info = session && session->singleFocus ? game->RaceDataOf().Player(session->focusPlayer) : nullptr;
  Font* font = info ? FindFont("FontLarge") : nullptr;
  if (font) {
    const uint32_t* palette = game->Palette();
    uint32_t colour = palette ? palette[kInterfaceNameColour] : 0xFFFFFFFFu;
    // The name stays solid through the three numbers and fades only with the last sprite: its
    // palette colour is kept and just the alpha byte is replaced.
    if (phase == 3 && r >= 0.5f) colour = (colour & 0x00FFFFFFu) | (WhiteWithAlpha(alpha) & 0xFF000000u);
    TextStyle style;
    TextStyle::Save(font, &style, kTextCentered, sx, sy, colour);
    // The name fills its 16 units with no terminator when it is that long.
    char16_t name[kPlayerNameUnits + 1] = {};
    std::copy(info->Name, info->Name + kPlayerNameUnits, name);
    font->DrawText(320 * sx, 170 * sy, kTextCentered, 0, name);
    TextStyle::Restore(&style);
  }
  renderer->End2D();
}

void InGameFlow::DrawFinishBanner(int32_t ms, void* data) {
  InGameFlow* flow = Current();
  auto* record = static_cast<FinishRecord*>(data);
  if (!flow || !record) return;
  ViewRect view;
  const Player* p = record->participant;
  if (!p || p->kind != Player::kLocal || !currentRaceScreen ||
      !currentRaceScreen->GetPlayerViewport(view, *p)) {
    // Its player shows no view: the banner and its record go now; the
    // record's end still counts towards the end of the race.
    flow->ExpireRecord(record);
    // ExpireRecord may have freed the record, so nothing after it may touch it.
    return;
  }
  // Counted before the renderer is tested, so the banner's motion keeps time through frames that
  // cannot be drawn.
  record->elapsedMs += ms;
  float sx = 1, sy = 1;
  Renderer* renderer = Begin2D(&sx, &sy);
  if (!renderer) return;
  DrawFinishSprite(flow, float(view.x), float(view.y), float(view.width), float(view.height), record->elapsedMs);
  renderer->End2D();
}

// Needs a batch already open. The rectangle is in device pixels, and the sprite ends in its
// centre.
void InGameFlow::DrawFinishSprite(InGameFlow* flow, float x, float y, float w, float h, int32_t elapsed) {
  Renderer* renderer = CurrentRenderer();
  if (!flow || !renderer) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  const float cx = x + w / 2;
  float cy = y + h / 2;
  const StartItem* item = &flow->startItems_[kStartFinish];
  uint32_t colour = 0xFFFFFFFFu;
  // During the first second the blurred sprite rises into place, slowly at first and faster
  // towards the end, while it fades in. With a view 480 high and a finish sprite 80 high at scale
  // 1, it starts 400 below the centre; at 500 ms it is 300 below with alpha 127. From 1000 ms the
  // sharp sprite stands at the centre.
  if (elapsed < kBannerRiseMs) {
    // Read before item switches to the blurred sprite, because the distance is based on the sharp
    // one.
    const float finishHeight = item->h;
    item = &flow->startItems_[kStartFinishBlur];
    // A negative time would turn into a huge unsigned number and spoil the alpha, so it counts as
    // 0.
    colour = (uint32_t(std::max(elapsed, 0) * 255 / kBannerRiseMs) << 24) | 0x00FFFFFFu;
    const float u = float(elapsed) * 0.001f;
    cy += (1 - u * u) * (h - sy * finishHeight);
  }
  renderer->Set2DMaterial(&flow->startMaterial_);
  AddCentredQuad(*renderer, *item, cx, cy, sx, sy, colour);
}

// The bar is hidden, sliding in, resting or sliding out, as told by barShown, barMoving and
// barHiding. UpdateReplayBar only raises activity; this routine consumes it and makes the changes
// between those states.
void InGameFlow::DrawReplayBar(int32_t ms, void* data) {
  auto* flow = static_cast<InGameFlow*>(data);
  if (!flow) return;
  InGameFlow& f = *flow;
  float sx = 1, sy = 1;
  Renderer* renderer = Begin2D(&sx, &sy);
  if (!renderer) return;
  Font* font = FindFont("FontLarge");
  TextStyle style;
  if (font) TextStyle::Save(font, &style, 0, sx, sy, 0xFFFFFFFFu);
  // The stop icon's size sets the spacing for all five places. At 32 x 32 the step is 42, the row
  // starts at x = 215 and its top is at 438.
  const AtlasSprite* stop = f.replayIcons_[kReplayStop];
  const auto s = stop ? stop->Size() : std::array<float, 2>{0, 0};
  const float y0 = 480 - (s[1] + 10);
  const float step = s[0] + 10;
  const float x0 = 320 - step * 5 * 0.5f;

  const int32_t phrase = f.ReplayStatusPhrase();
  // The status line does not depend on the bar and is drawn even while the bar is hidden.
  if (font && phrase) font->DrawText(20 * sx, 20 * sy, 0, 0, Phrase(phrase));
  f.statusMs += ms;

  // A resting bar starts to leave after more than three seconds without a press. A press while it
  // slides in matches neither this test nor the one below, so activity stays set until the bar
  // rests and then restarts the idle time.
  if (f.activity && f.barShown && !f.barMoving) {
    f.idleMs = 0;
    f.activity = false;
  } else if (f.barShown && !f.barMoving) {
    f.idleMs += ms;
    if (f.idleMs > kBarIdleMs) {
      f.barMoving = f.barHiding = true;
      f.slideMs = 0;
    }
  }
  if (f.activity && (!f.barShown || f.barHiding)) {
    // Back in from wherever the bar is: a bar half gone takes as long to
    // return as it has been leaving.
    f.slideMs = f.barHiding ? kBarSlideMs - f.slideMs : 0;
    f.barShown = f.barMoving = true;
    f.activity = f.barHiding = false;
  }
  float y = y0;
  if (f.barMoving) {
    f.slideMs += ms;
    float t = float(f.slideMs) / kBarSlideMs;
    // Copied because the flag is cleared when the slide ends, before the position is worked out
    // from it.
    const bool hiding = f.barHiding;
    if (t >= 1) {
      t = 1;
      f.barMoving = false;
      if (hiding) f.barShown = false;
      f.barHiding = false;
      f.idleMs = 0;
    }
    // Fast at first and slowing towards the end: halfway through the time, the bar has covered
    // three quarters of the way.
    const float e = 1 - (1 - t) * (1 - t);
    y = hiding ? y0 + e * (kBarHiddenY - y0) : kBarHiddenY + e * (y0 - kBarHiddenY);
  }
  if (f.barShown) {
    f.glowMs += ms;
    const float pi = std::numbers::pi_v<float>;
    // The glow swings between 0.6 and 1.0 about once a second. Its clock runs only while the bar
    // is shown.
    const float g = 0.8f + 0.2f * std::cos(float(f.glowMs) * 0.001f * 6 - pi / 2);
    // Left to right on screen. selectedButton is an index into this list, and the switch in
    // UpdateReplayBar acts on the same numbers.
    static constexpr int kOrder[5] = {kReplayStop, kReplayRewind, kReplayPause, kReplayFastForward, kReplaySlow};
    for (int i = 0; i < 5; ++i) {
      const AtlasSprite* icon = f.replayIcons_[kOrder[i]];
      const float x = x0 + float(i) * step;
      if (icon) {
        const auto size = icon->Size();
        DrawAtlasSprite(*icon, x, y, size[0], size[1], nullptr, 1);
      }
      if (i == f.selectedButton && f.glow_) {
        const auto size = f.glow_->Size();
        DrawAtlasSprite(*f.glow_, x, y, size[0], size[1], nullptr, g);
      }
    }
  }
  renderer->End2D();
  if (font) TextStyle::Restore(&style);
}

// Borrows the shared menu's message and frame and fills them anew every frame, so a device plugged
// in or a player who has joined changes the text at once.
void InGameFlow::DrawSplitScreenPrompt(int32_t, void*) {
  InGameFlow* flow = Current();
  GameFlow* game = GameFlow::Instance();
  const RaceSession* session = currentRaceSession;
  if (!flow || !game || !session) return;
  // With a single focus player the prompt belongs to that player; otherwise to the view whose turn
  // it is to join, counted by splitPlayer.
  const Player* p = session->singleFocus ? FindParticipant(*session, session->focusPlayer)
                                         : session->GetViewParticipant(flow->splitPlayer);
  ViewRect view;
  if (!p || !currentRaceScreen || !currentRaceScreen->GetPlayerViewport(view, *p)) return;
  char16_t text[512];
  SplitScreenPromptText(*p, text, std::size(text));
  float sx = 1, sy = 1;
  Renderer* renderer = Begin2D(&sx, &sy);
  if (!renderer) return;
  InGameMenu& menu = InGameMenu::Instance();
  menu.SetMessage(text);
  // The new text must be set before it is measured and laid out, or the box would be sized for the
  // previous one.
  const GuiPoint size = menu.message.Measure();
  menu.Layout();
  // The view is in device pixels but the widgets are placed in virtual units, hence the division.
  // For the lower half of a 1280 x 960 screen, (480 + 240) / 2 gives 360.
  const float cx = (float(view.x) + float(view.width) / 2) / sx;
  const float cy = (float(view.y) + float(view.height) / 2) / sy;
  menu.frame.SetPosition(cx, cy);
  menu.frame.Draw();
  menu.message.SetPosition(cx, cy - size.y / 2);
  menu.message.Draw();
  renderer->End2D();
}

namespace {

// The key by which the keyboard's second layout joins a split screen's
// start (its pause, Tab unless remapped), while that layout has not
// joined; empty otherwise. A player sharing the keyboard sees which key is
// theirs beside the first layout's.
std::u16string SecondLayoutJoinKey(const GameFlow& game) {
  constexpr int kStartPosition = 11;
  InputManager* input = InputManager::Instance();
  for (int i = 0; input && i < input->DeviceCount(); ++i) {
    const auto* keyboard = dynamic_cast<const KeyboardController*>(input->Device(i));
    if (!keyboard || keyboard->Layout() != KeyboardLayout::kSecond || !game.IsControllerUnbound(i)) continue;
    const ActionMap& map = keyboard->GetBindingsOf();
    const int action = ControlLayout::ActionAt(map.layout, kStartPosition);
    // A layout with no action at that position has no key to name, so the prompt leaves the line
    // out.
    if (action < 0) return {};
    const std::string key = map.Name(action);
    // Widens the name one char at a time, which is right for plain ASCII names.
    return std::u16string(key.begin(), key.end());
  }
  return {};
}

// The OK picture of the devices still to join by it (the keyboard's first
// layout by Enter, a pad by its A): "#OK#" while the keyboard may, which
// shows the picture of the device last used; "#PADOK#" once only pads may
// (Enter's picture would point the next player at a key that joins no
// one); empty when none is left.
const char16_t* OkJoinerToken(const GameFlow& game) {
  InputManager* input = InputManager::Instance();
  bool pad = false;
  for (int i = 0; input && i < input->DeviceCount(); ++i) {
    const InputController* device = input->Device(i);
    if (!device || !game.IsControllerUnbound(i)) continue;
    const auto* keyboard = dynamic_cast<const KeyboardController*>(device);
    // A pad is only noted, as a keyboard further down the list still takes precedence. A keyboard
    // on the second layout counts for neither; SecondLayoutJoinKey deals with it.
    if (!keyboard) pad = true;
    else if (keyboard->Layout() != KeyboardLayout::kSecond) return u"#OK#";
  }
  return pad ? u"#PADOK#" : u"";
}

}  // namespace

void InGameFlow::SplitScreenPromptText(const Player& participant, char16_t* text, size_t capacity) {
  const GameFlow* game = GameFlow::Instance();
  const int32_t rules = game ? game->RaceDataOf().rulesKind : 0;
  const char16_t* prompt = Phrase(rules == GR_STUNT ? 2162 : rules == GR_DERBY ? 2161 : 2131);
  // With a device for every player the race starts once all have joined;
  // with too few the players may go back.
  const char16_t* name = participant.wideName.c_str();
  const InGameFlow* flow = Current();
  // The first player always gets the plain OK picture; who has joined matters only from the second
  // player on.
  const bool later = flow && flow->splitPlayer > 0;
  const std::u16string second = game && later ? SecondLayoutJoinKey(*game) : std::u16string();
  std::u16string start;
  const char16_t* ok = game && later ? OkJoinerToken(*game) : u"#OK#";
  // With nobody left to join by either way, the plain picture stands in, so the start line is
  // never empty. When only the second layout is left, its key line stands alone.
  if (second.empty() && !*ok) ok = u"#OK#";
  if (*ok) start = ok + std::u16string(prompt);
  // The line break is added only when an OK line comes before. With a pad and the second layout
  // both free, the text has one line for each.
  if (!second.empty()) start += (start.empty() ? u"" : u"\n") + second + prompt;
  // The way back is offered on the same test by which Update accepts the BACK button, so the text
  // and the input agree.
  if (SplitScreenDevicesSuffice())
    FormatWide(text, capacity, u"%s\n%s", name, start.c_str());
  else
    FormatWide(text, capacity, u"%s\n%s\n%s%s", name, start.c_str(), u"#BACK#", Phrase(225));
}

bool InGameFlow::SplitScreenDevicesSuffice() {
  const InputManager* input = InputManager::Instance();
  const RaceSession* session = currentRaceSession;
  const int players = session ? session->GetViewParticipantCount() : 2;
  // At least two devices are asked for, even without a session or with a single view. Four players
  // with three devices give false.
  return input && input->GameDeviceCount() >= std::max(players, 2);
}

int32_t InGameFlow::ReplayStatusPhrase() const {
  // A pause blinks for as long as it lasts, on and off for 400 ms each: 1000 ms falls at 200 in
  // its cycle and shows, 1300 ms falls at 500 and does not. The other phrases show for two seconds
  // after a change.
  if (paused) return statusMs % 800 < 400 ? 2124 : 0;
  if (statusMs >= 2000) return 0;
  return slowMotion ? 2129 : fastForward ? 2126 : 2125;
}

void InGameFlow::DrawLoadingSpinner(InGameFlow* flow, float x, float y) {
  Renderer* renderer = CurrentRenderer();
  if (!flow || !renderer || !flow->HasLoadingFrames()) return;
  const int32_t clock = currentRaceSession ? currentRaceSession->screenTime : 0;
  // Brings a negative clock into range too: -100 becomes 600, and 600 * 4 / 700 picks frame 3.
  // Each frame lasts 175 ms, and the largest value, 699, still gives 3.
  const int32_t wrapped = ((clock % kSpinnerCycleMs) + kSpinnerCycleMs) % kSpinnerCycleMs;
  const StartItem& frame = flow->loadingFrames_[wrapped * kSpinnerFrames / kSpinnerCycleMs];
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  renderer->Set2DMaterial(&flow->loadingMaterial_);
  renderer->AddRect({x * sx, y * sy, (x + frame.w) * sx, (y + frame.h) * sy, frame.uv[0], frame.uv[1], frame.uv[2],
                     frame.uv[3], 0xFFFFFFFFu});
}

}  // namespace vv

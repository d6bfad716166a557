// A participant's HUD, its crash-bonus text and its reset fade, drawn over
// the view that shows it.

#include <algorithm>

#include "app/PhraseTable.h"
#include "core/PresentationRandom.h"
#include "game/GameHud.h"
#include "game/GameInGameFlow.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceScreen.h"
#include "game/race/CrashBonusPhrase.h"
#include "game/race/Player.h"
#include "game/GameMessages.h"
#include "game/rules/GameRules.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Material.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"

namespace vv {


namespace {

constexpr int32_t kCrashBonusPriority = 2;
constexpr float kFadeSpeed = 3.3333333f, kShakeSpeed = 1.6666666f;
// The shake's reach either way, in 640 x 480 units.
constexpr float kShakeUnits = 10.0f;
constexpr float kTextHeightShare = 0.8f;

// The reset fade's plain blended material, shared by every participant.
const Material& FadeMaterial() {
  // Built on the first call and kept until the program ends, so the pointer handed to the renderer
  // stays valid after the draw returns.
  static const Material material = [] {
    Material m;
    m.blendMode = 1;
    return m;
  }();
  return material;
}

// Folds two cases, no in-game flow and a flow without text effects, into one null, so callers need
// a single test.
GameInGameFlow* TextEffects() {
  GameInGameFlow* flow = GameInGameFlow::Instance();
  return flow && flow->HasTextEffects() ? flow : nullptr;
}

}  // namespace

void Player::InitHud() {
  displayWords[0] = 1;
  displayWords[1] = 2;
  const bool onlineStunt = race.gameMode == GM_ONLINE_MULTIPLAYER && race.rulesKind == GR_STUNT;
  // A participant who is not local gets a HUD only in online stunt. An existing HUD is kept when
  // this runs again.
  if (kind != kLocal && !onlineStunt) return;
  if (GameInGameFlow* flow = GameInGameFlow::Instance(); flow && !hud) hud = flow->CreateHud(*this);
}

void Player::DrawHud() {
  if (!hud || !hudEnabled) return;
  // The flag in the rules hides both the player's HUD and the part the rules draw after it.
  if (currentRules && currentRules->hudHidden) return;
  hud->Draw();
  if (currentRules) currentRules->DrawHud(*this);
}

void Player::ShowCrashBonusText(const Message& message) {
  // A logged event may come from a replay, a tutorial or a peer: its data
  // is a phrase number, looked up only when the table has it.
  const int32_t phrase = message.id == msg::kCrashBonusText ? message.data.AsInt() : CrashBonusPhrase(message.id);
  PhraseTable* phrases = PhraseTable::Instance();
  if (phrase <= 0 || !phrases || phrase >= phrases->Count()) return;
  std::u16string text = phrases->Get(phrase);
  if (text.empty()) return;
  if (GameInGameFlow* effects = TextEffects()) effects->RestartTextEffect(playerNumber, 0, 1, 0.6f);
  // Key 0 means no overlay is registered. A bonus arriving while another is still shown reuses
  // that overlay and only swaps the text and rewinds the clock, so the callback is not added
  // twice.
  if (crashBonusOverlayKey == 0)
    if (GameFlow* game = GameFlow::Instance())
      crashBonusOverlayKey =
          game->Overlays().Add(&Player::DrawCrashBonusText, this, kCrashBonusPriority, "crash bonus");
  crashBonusClock = 0.0f;
  crashBonusFading = false;
  crashBonusText = std::move(text);
}

// Full until kCrashBonusFadeFrom, then linear down to zero in 0.3 s: 0.15 s into the fade gives 1
// - 0.15 * 3.333 = 0.5.
float Player::CrashBonusAlpha(float seconds) {
  if (seconds <= kCrashBonusFadeFrom) return 1.0f;
  return std::max(0.0f, 1.0f - (seconds - kCrashBonusFadeFrom) * kFadeSpeed);
}

// Falls from 1 to 0 in 0.6 s, the time also passed to RestartTextEffect; at 0.3 s half the shake
// is left.
float Player::CrashBonusShake(float seconds) { return std::max(0.0f, 1.0f - seconds * kShakeSpeed); }

void Player::DrawCrashBonusText(int32_t realMs, void* user) {
  Player& self = *static_cast<Player*>(user);
  // The clock advances ahead of the early returns, so the text still expires on time while no view
  // shows this player.
  self.crashBonusClock += float(realMs) * 0.001f;
  GameInGameFlow* effects = TextEffects();
  if (self.crashBonusClock > kCrashBonusSeconds || !effects) {
    if (GameFlow* game = GameFlow::Instance()) game->Overlays().Remove(self.crashBonusOverlayKey);
    // With the key back at 0, the next bonus registers the overlay again.
    self.crashBonusOverlayKey = 0;
    self.crashBonusText.clear();
    return;
  }
  const float t = self.crashBonusClock;
  // The flag lets the fade request go out once per bonus; its 0.3 s matches the slope of
  // CrashBonusAlpha.
  if (t > kCrashBonusFadeFrom && !self.crashBonusFading) {
    self.crashBonusFading = true;
    effects->FadeTextEffect(self.playerNumber, 3, 0.3f);
  }
  // The shake draws from the presentation generator: drawing or not must
  // not change what the simulation draws after it.
  const float shake = CrashBonusShake(t);
  const float r1 = PresentationRandom::Generator().NextSigned() * kShakeUnits;
  const float r2 = PresentationRandom::Generator().NextSigned() * kShakeUnits;
  ViewRect view;
  Renderer* renderer = CurrentRenderer();
  FontRegistry* fonts = FontRegistry::Instance();
  Font* font = fonts ? fonts->Find("HUDNumbers") : nullptr;
  // This exit comes before the font is changed, so there is nothing to restore on it.
  if (!renderer || !font || !currentRaceScreen || !currentRaceScreen->GetPlayerViewport(view, self)) return;
  int vx = 0, vy = 0, vw = 640, vh = 480;
  renderer->GetViewport(&vx, &vy, &vw, &vh);
  const float sx = float(vw) / 640.0f, sy = float(vh) / 480.0f;
  // The font comes from the registry and others may draw with it, so its scale and colour are put
  // back at the end.
  const float savedX = font->scaleX, savedY = font->scaleY;
  const uint32_t savedColour = font->color;
  font->scaleX = sx;
  font->scaleY = sy;
  // Alpha sits in the top byte over white, rounded to nearest: 0.5 becomes 127.5 + 0.5 = 128,
  // giving 0x80FFFFFF.
  font->color = uint32_t(std::clamp(CrashBonusAlpha(t), 0.0f, 1.0f) * 255.0f + 0.5f) << 24 | 0x00FFFFFFu;
  float w = 0.0f, h = 0.0f;
  font->MeasureText(self.crashBonusText.c_str(), &w, &h, false, true);
  // Centred in the player's own view: without shake, a view 640 wide at x 0 and a text 100 wide
  // give 320 - 50 = 270.
  const float x = float(view.x) + float(view.width) * 0.5f + shake * r1 * sx - w * 0.5f;
  const float y = float(view.y) + float(view.height) * kTextHeightShare + shake * r2 * sy;
  font->DrawString(self.crashBonusText.c_str(), x, y);
  font->scaleX = savedX;
  font->scaleY = savedY;
  font->color = savedColour;
}

void Player::DrawResetFade(int32_t, void* user) {
  const Player& self = *static_cast<const Player*>(user);
  ViewRect view;
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !currentRaceScreen || !currentRaceScreen->GetPlayerViewport(view, self)) return;
  const float level = std::clamp(self.ResetFadeLevel(), 0.0f, 1.0f);
  const uint32_t alpha = uint32_t(level * 255.0f + 0.5f);
  // A level under about 0.002 rounds to zero alpha, and nothing is submitted.
  if (alpha == 0) return;
  Rect2D rect;
  rect.x0 = float(view.x);
  rect.y0 = float(view.y);
  rect.x1 = float(view.x + view.width);
  rect.y1 = float(view.y + view.height);
  // The colour bytes stay zero, so the view darkens towards black as alpha rises.
  rect.color = alpha << 24;
  renderer->Set2DMaterial(&FadeMaterial());
  renderer->AddRect(rect);
  renderer->Flush2D();
}

}  // namespace vv

/*
 * Queues crash bonuses, shows them one at a time and sets the lap message. The state lives in the
 * RaceHud passed in: slot 0 of its bonus array is on screen, the slots after it wait in order of
 * arrival. AddGameEvent appends an entry, Pop moves the rest one slot forward and starts the new
 * first one, and Draw paints slot 0 and calls Pop once its time is up. The waiting messages
 * therefore advance as a result of drawing.
 */
#include "hud/HudMessageQueue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "core/Message.h"
#include "game/GameMessages.h"
#include "game/race/CrashBonusPhrase.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/InGameFlow.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "ui/TextEffectList.h"

namespace vv {

namespace {

constexpr int kNumberColour = 42;

// The icon count of a bonus message; 0 for another id. Its phrase is the
// one the participant's crash-bonus text shows.
int32_t BonusIcons(int32_t id) {
  switch (id) {
    case msg::kFlipBonus:
      return 2;
    case msg::kWhammo:
      return 1;
    case msg::kPowerHit:
      return 2;
    case msg::kBlastOut:
      return 3;
    case msg::kRagdollBonus:
      return 4;
    case msg::kWreckBonus:
      return 5;
    default:
      return 0;
  }
}

}  // namespace

void HudMessageQueue::AddGameEvent(RaceHud& hud, const Message& message) {
  // Without a settings store the bonuses are shown.
  const SettingsStore* settings = SettingsStore::Instance();
  if (settings && !settings->showBonus) return;
  const int32_t icons = BonusIcons(message.id);
  if (icons == 0 || hud.bonusCount >= kCapacity) return;
  const PhraseTable* phrases = PhraseTable::Instance();
  Entry& entry = hud.bonus[hud.bonusCount];
  entry.text = phrases ? phrases->Get(CrashBonusPhrase(message.id)) : PhraseTable::kNoText;
  entry.icons = icons;
  // A provisional start: Pop overwrites it when the entry reaches slot 0.
  entry.start = hud.lastDrawTime;
  ++hud.bonusCount;
  if (hud.bonusCount == 1) {
    // Straight on screen, timed from the participant's race time (what
    // the message's time stamp would hold).
    hud.bonus[1] = entry;
    // The copy in slot 1 and a count of 2 let Pop do the usual work: it shifts the copy onto slot
    // 0, brings the count back to 1, and sets the start, text and zoom effect.
    hud.bonusCount = 2;
    Pop(hud, hud.Now());
  }
}

void HudMessageQueue::Pop(RaceHud& hud, int32_t time) {
  if (hud.bonusCount <= 0) return;
  // The ranges overlap, which a forward copy allows because the destination begins before the
  // source.
  std::copy(hud.bonus + 1, hud.bonus + hud.bonusCount, hud.bonus);
  --hud.bonusCount;
  if (hud.bonusCount <= 0) return;
  hud.bonus[0].start = time;
  hud.bonusText.assign(hud.bonus[0].text ? hud.bonus[0].text : u"");
  RestartHudEffect(hud.bonusEffect, kTextZoomIn, 0.2f, 0);
}

float HudMessageQueue::Fade(int count, int32_t age) {
  if (count != 1 || age <= kFadeFromMs) return 1.0f;
  // The factor is 1/375, so the opacity falls from 1 at 1125 ms to 0 at 1500 ms: age 1300 gives
  // 200/375, about 0.53.
  return std::clamp(float(kLastMs - age) * 0.0026666666f, 0.0f, 1.0f);
}

void HudMessageQueue::Draw(RaceHud& hud, float x, float y, int32_t t) {
  if (hud.bonusCount <= 0) return;
  const Entry& shown = hud.bonus[0];
  const int32_t age = t - shown.start;
  const float f = Fade(hud.bonusCount, age);
  const float sx = hud.ScaleX(), sy = hud.ScaleY();
  const float w = MeasureHudText("HUDNumbers", hud.bonusText, 0.75f * sx, 0.75f * sy);
  const AtlasSprite* glow = hud.SpriteOf(RaceHud::kBonusIconAdditive);
  const AtlasSprite* icon = hud.SpriteOf(RaceHud::kBonusIcon);
  const int n = std::clamp(shown.icons, 0, 5);
  // Scales the timing so that the icons are all in place after 200 ms, whatever their count. Icon
  // i runs from p = 0.2i to 0.2i + 1, so the last ends at p = 0.8 + 0.2n, which is 1/o. With five
  // icons o is about 0.56, p grows by 1 every 111 ms, and the last icon ends at p = 1.8, again 200
  // ms.
  const float o = 1.0f / (0.2f * float(n) + 0.8f);
  const float p = float(age) * 0.001f / (0.2f * o);
  Renderer* renderer = CurrentRenderer();
  // The additive sprite goes first so that the plain icon lies over it.
  for (const AtlasSprite* sprite : {glow, icon}) {
    if (!sprite || !renderer) continue;
    renderer->Set2DMaterial(sprite->material);
    const auto size = sprite->Size();
    // The text was measured at screen scale; dividing by sx brings its width back to virtual
    // units, in which the icons are placed.
    float left = w / sx + x + 8;
    for (int i = 0; i < n; ++i) {
      const float v = std::clamp(p - 0.2f * float(i), 0.0f, 1.0f);
      // As v goes from 0 to 1 an icon turns from up to a quarter turn back to upright and shrinks
      // from four times its size to its own; it reaches full opacity at the halfway point.
      const float angle = -(1 - v) * std::numbers::pi_v<float> / 2 * o;
      const float scale = (1 - v) * 3 + 1;
      const float alpha = std::clamp(std::clamp(2 * v, 0.0f, 1.0f) * f, 0.0f, 1.0f);
      Draw2DRotatedQuad(nullptr, sprite, {0.5f, 0.5f}, left + size[0] / 2, y + size[1] / 2 + hud.Layout().CrashIconYOffset,
                        angle, alpha, scale);
      left += size[0] + 2;
    }
  }
  DrawHudEffectText(hud.bonusEffect, "HUDNumbers", hud.bonusText, x * sx, y * sy, HudAlign::kLeft, 0.75f * sx,
                    0.75f * sy, HudColour(kNumberColour, f));
  // Checked after drawing, so an expired message still gets this frame and its successor is timed
  // from t.
  if ((hud.bonusCount > 1 && age > kShortestMs) || (hud.bonusCount == 1 && age > kLastMs)) Pop(hud, t);
}

void HudMessageQueue::SetPriorityMessage(RaceHud& hud, int32_t kind, int32_t value, int32_t t) {
  if (kind < hud.lapKind) return;
  // A lapStart of 0 means no lap message, so a time of 0 is stored as 1.
  hud.lapStart = t != 0 ? t : 1;
  hud.lapKind = kind;
  hud.lapValue = value;
  if (kind == 2 || kind == 3) RestartHudEffect(hud.lapEffect, kTextReveal, 0.6f, 0);
}

}  // namespace vv

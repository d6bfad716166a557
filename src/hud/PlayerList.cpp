// The race HUD's player list: the ranking column at the left edge, one row
// per participant with its place and name. Names glide to their new rows
// at ten rows a second when places change while the place numbers stay;
// the list slides in from the left (an eighth of a second) when the player
// asks for it or, with voice chat, when somebody has talked for a while,
// and slides out again. Online, each name carries an icon in its player's
// colour that turns into a speaker while that player talks.

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/WideFormat.h"
#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr int kNormalColour = 39, kHighlightColour = 41, kInactiveColour = 44;
constexpr float kRowsPerSecond = 10.0f;
constexpr float kFadePerSecond = 8.0f;
constexpr float kSlideUnits = 200.0f;
constexpr float kFontScale = 0.75f;

const Player* ParticipantOf(int32_t playerNumber) {
  if (!currentRaceSession) return nullptr;
  for (const Player* p : currentRaceSession->AllParticipants())
    if (p && p->playerNumber == playerNumber) return p;
  return nullptr;
}

const PlayerRecord* RecordOf(int32_t playerNumber) {
  return currentRules ? currentRules->FindRecord(playerNumber) : nullptr;
}

bool Talking(const GameNetworkSession& voice, const Player* p) { return p && voice.IsPeerTalking(p->networkId); }

// Whether talk over voice chat shows the list now. Talk must last the show
// delay before the list comes up; once everybody is quiet it stays for the
// hide delay after the last talk it showed. Sums are taken wide: the
// delays come from the database.
bool VoiceShowsList(RaceHud& hud, int32_t t) {
  const GameNetworkSession* voice = GameNetworkSession::Instance();
  if (!voice || !voice->HasVoiceLayer()) return false;
  const HudLayout& l = hud.Layout();
  bool talking = false;
  if (!voice->VoiceOff())
    for (int k = 0; k < hud.rowCount && !talking; ++k) talking = Talking(*voice, ParticipantOf(hud.rows[k].playerNumber));
  if (talking) {
    if (hud.talkStart == INT32_MAX) {
      hud.talkStart = t;
      return false;
    }
    if (int64_t(t) < int64_t(hud.talkStart) + l.PlayerListVoiceShowDelay) return false;
    hud.lastTalk = t;
    return true;
  }
  if (int64_t(t) < int64_t(hud.lastTalk) + l.PlayerListVoiceHideDelay) return true;
  hud.talkStart = INT32_MAX;
  hud.lastTalk = INT32_MIN;
  return false;
}

bool UseSprite(const AtlasSprite* sprite) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !sprite) return false;
  renderer->Set2DMaterial(sprite->material);
  return true;
}

}  // namespace

void RaceHud::DrawPlayerList(const Player& owner, float x, float y) {
  const HudLayout& l = Layout();
  const int32_t t = Now();
  const float s = float(int64_t(t) - int64_t(lastDrawTime)) * 0.001f;
  const int n = std::clamp(rowCount, 0, kRows);

  // Each name moves toward the row of its visual place.
  for (int k = 0; k < n; ++k) {
    const PlayerRecord* record = RecordOf(rows[k].playerNumber);
    if (!record) continue;
    const float target = float(record->visualPosition);
    float& row = rows[k].displayedRow;
    if (s > 0) row = row < target ? std::min(row + kRowsPerSecond * s, target) : std::max(row - kRowsPerSecond * s, target);
    else row = target;
  }

  // Places taken, and those whose driver still races.
  bool used[kRows + 1] = {}, active[kRows + 1] = {};
  for (int k = 0; k < n; ++k) {
    const PlayerRecord* record = RecordOf(rows[k].playerNumber);
    if (!record || record->position < 1 || record->position > kRows) continue;
    used[record->position] = true;
    const Player* p = ParticipantOf(rows[k].playerNumber);
    if (p && !p->outOfRace) active[record->position] = true;
  }
  const PlayerRecord* own = RecordOf(owner.playerNumber);
  const int highlighted = own ? own->position : 1;

  const bool voice = VoiceShowsList(*this, t);
  if (s > 0) {
    const float step = kFadePerSecond * s;
    listOpacity = listForcedOn || voice ? std::min(listOpacity + step, 1.0f) : std::max(listOpacity - step, 0.0f);
  }
  // A hidden list stays hidden also on a frame without time (a paused
  // clock): drawn at no opacity it would still poke out at the left edge.
  if (!(listOpacity > 0)) return;

  const float o = std::min(listOpacity, 1.0f);
  const float sx = sx_, sy = sy_;
  const float left = x - (1.0f - o) * kSlideUnits;
  const float fx = kFontScale * sx, fy = kFontScale * sy;
  const float numberWidth = MeasureHudText("FontTiny", u"8. ", fx, fy) / sx;

  if (const AtlasSprite* back = sprites_[kBorder1Centre]; UseSprite(back)) {
    const float w = left + numberWidth + nameColumnWidth;
    const auto uv = back->TextureRect();
    if (w > 0 && listHeight > 0) Draw2DQuad(0, y, 1.0f, {w, listHeight}, {uv[0], uv[1]}, {uv[2], uv[3]}, nullptr);
  }

  const uint32_t normal = HudColour(kNormalColour), highlight = HudColour(kHighlightColour),
                 inactive = HudColour(kInactiveColour);
  char16_t text[16];
  for (int p = 1; p <= n; ++p) {
    if (!used[p]) continue;
    FormatWide(text, std::size(text), u"%d.", p);
    const uint32_t colour = !active[p] ? inactive : p == highlighted ? highlight : normal;
    DrawHudText("FontTiny", text, left * sx, (y + float(p - 1) * l.PlayerListNameYSize) * sy, HudAlign::kLeft, fx,
                fy, colour);
  }

  const bool online = Player::race.gameMode == GM_ONLINE_MULTIPLAYER;
  const GameNetworkSession* session = GameNetworkSession::Instance();
  const bool voiceOn = session && session->HasVoiceLayer() && !session->VoiceOff();
  for (int k = 0; k < n; ++k) {
    const Player* p = ParticipantOf(rows[k].playerNumber);
    if (!p) continue;
    const PlayerRecord* record = RecordOf(p->playerNumber);
    const float rowY = y + (rows[k].displayedRow - 1.0f) * l.PlayerListNameYSize;
    const uint32_t colour = p->outOfRace || (record && record->IsOut()) ? inactive : p == &owner ? highlight : normal;
    if (online) {
      const AtlasSprite* icon = sprites_[voiceOn && Talking(*session, p) ? kPlayerListSpeaker : kPlayerListIcon];
      if (UseSprite(icon)) {
        const uint32_t tint = HudColour(p->colour);
        const auto uv = icon->TextureRect();
        Draw2DQuad(left + numberWidth - 30.0f, rowY + 2.0f, 1.0f, icon->Size(), {uv[0], uv[1]}, {uv[2], uv[3]}, &tint);
      }
    }
    DrawHudText("FontTiny", p->GetName(), (left + numberWidth + 2.0f) * sx, rowY * sy, HudAlign::kLeft, fx, fy, colour);
  }
}

}  // namespace vv

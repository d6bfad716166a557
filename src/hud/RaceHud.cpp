/*
 * Draws one participant's race HUD and feeds it the messages the game wants shown. The constructor
 * loads the layout and calls Reset; LoadSprites then fixes the scales sx_ and sy_, on which all
 * later placing depends, and fills sprites_. Each frame Draw finds the participant's view in
 * virtual units, lays the background bars, then the centre texts, then the meters and panels that
 * suit the rules kind. Virtual units divide the back buffer into 640 by 480, and text calls
 * multiply by sx_ and sy_ to get pixels. The animated parts share lastDrawTime, which Draw moves
 * on only when a frame is complete.
 */
#include "hud/RaceHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/PhraseTable.h"
#include "core/PropertyDb.h"
#include "core/WideFormat.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/flow/RaceScreen.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "game/rules/TestRules.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/InGameFlow.h"
#include "hud/Minimap.h"
#include "render/Font.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"
#include "ui/TextEffectList.h"

namespace vv {

namespace {

constexpr const char* kFolder = "data/global/overlay";
constexpr int kBucket = 1;
// Palette indices to be passed through HudColour, not colour values themselves.
constexpr int kTextColour = 39, kNumberColour = 42, kValueColour = 41;
constexpr int kNameColour = 34;

// Without a phrase table the result is kNoText rather than null, so callers can hand it straight
// to the text functions.
const char16_t* Phrase(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(n) : PhraseTable::kNoText;
}

int32_t EffectiveRules() { return Player::race.rulesKind; }
bool SplitScreen() { return Player::race.gameMode == GM_SPLITSCREEN; }

// Whether the view is a quarter of a split screen of three or four, whose
// HUD keeps to the screen's edges and leaves its centre to the shared map:
// a lower quarter has all its bars at its bottom and its meter at its top,
// a quarter of the left column its meter at its left.
bool QuarterSplitView(const RaceHud::Area& a) { return SplitScreen() && a.w < kVirtualScreenWidth * 0.75f; }

// The y of a text of the background bar `bar` (0 the titles', 1 the
// numbers'), `offset` below the view's top where the bar is at its top;
// `right`: of the right bar. The bars that moved to the view's bottom take
// their texts with them.
float BarTextY(const RaceHud& hud, const RaceHud::Area& a, float offset, int bar, bool right) {
  // The left bars move in any lower split view, the right ones only in a quarter. A moved text
  // ignores `offset` and sits 2 units above the top of its bar, which DrawBars places from the
  // same SSBGBarYOffset entry; the two must stay in step.
  const bool moved = hud.LowerSplitView(a) && (!right || QuarterSplitView(a));
  return moved ? a.y + a.h + hud.Layout().SSBGBarYOffset[bar] - 2 : a.y + offset;
}

// Where a meter of this size goes in the view, placed at (dx, dy) from the
// view's bottom-right corner; in a quarter, mirrored into the view's outer
// corner: as far from its left edge, or its top, as the usual place is from
// its right edge or its bottom.
void MeterPlace(const RaceHud& hud, const RaceHud::Area& a, float dx, float dy, float width, float height, float* x,
                float* y) {
  *x = a.x + a.w + dx;
  *y = a.y + a.h + dy;
  // Outside a quarter the usual corner stands. In one, with dx -100 and width 80, the meter
  // normally ends 20 units short of the right edge; mirrored, x becomes a.x + 100 - 80, so it
  // starts 20 units in from the left edge. The height works the same way, so a wrong width or
  // height shifts the mirrored meter.
  if (!QuarterSplitView(a)) return;
  if (a.x + a.w / 2 < kVirtualScreenWidth / 2) *x = a.x - dx - width;
  if (hud.LowerSplitView(a)) *y = a.y - dy - height;
}
bool OnlineStunt() {
  const GameFlow* game = GameFlow::Instance();
  // The rules come from the flow's race data here, not from Player::race.rulesKind, so the answer
  // is false as long as there is no GameFlow.
  return Player::race.gameMode == GM_ONLINE_MULTIPLAYER && game && game->RaceDataOf().preRace.Rules == GR_STUNT;
}

// The list belongs to the current flow and is null when there is none, so it is fetched anew at
// each use instead of being kept.
TextEffectList* Effects() {
  InGameFlow* flow = InGameFlow::Current();
  return flow ? flow->TextEffects() : nullptr;
}

int32_t ParticipantCount() { return currentRaceSession ? currentRaceSession->GetParticipantCount() : 0; }

// The bars' part widths of the rules kind: bar i's left and right.
void BarWidths(const HudLayout& l, int32_t kind, int i, float* left, float* right) {
  // A kind without a case of its own, such as hunter and prey, takes the plain race widths.
  switch (kind) {
    case GR_STUNT:
      *left = l.BGStuntBarLeftWidth[i], *right = l.BGStuntBarRightWidth[i];
      break;
    case GR_DERBY:
      *left = l.BGDerbyBarLeftWidth[i], *right = l.BGDerbyBarRightWidth[i];
      break;
    case GR_TEST:
      *left = l.BGTestBarLeftWidth[i], *right = l.BGTestBarRightWidth[i];
      break;
    default:
      *left = l.BGBarLeftWidth[i], *right = l.BGBarRightWidth[i];
      break;
  }
}

// A piece at a virtual place, its own height, stretched to `w`.
void DrawPiece(const AtlasSprite* sprite, float x, float y, float w, float opacity) {
  // Written as a negated test so that a NaN width is dropped along with zero and negative ones;
  // bars too short for their middle piece rely on this. The sprite must not be null and its
  // material must already be set, since neither is checked here.
  if (!(w > 0)) return;
  const auto size = sprite->Size();
  const auto uv = sprite->TextureRect();
  Draw2DQuad(x, y, opacity, {w, size[1]}, {uv[0], uv[1]}, {uv[2], uv[3]}, nullptr);
}

// One call serves several DrawPiece calls as long as their sprites share a material. The bar
// functions set only the centre piece's material and draw the end pieces with it, which come from
// the same Load call.
bool SetMaterial(const AtlasSprite* sprite) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !sprite) return false;
  renderer->Set2DMaterial(sprite->material);
  return true;
}

// Participants not finished and not out; with `finishedToo` also those
// whose record has finished.
int32_t Remaining(bool finishedToo) {
  int32_t n = 0;
  if (!currentRaceSession) return 0;
  for (const Player* p : currentRaceSession->AllParticipants()) {
    if (!p || p->outOfRace) continue;
    const PlayerRecord* r = currentRules ? currentRules->FindRecord(p->playerNumber) : nullptr;
    // With finishedToo set, a participant whose record has finished is left out of the count;
    // without it, that participant still counts. One with no record counts as long as it is not
    // outOfRace. The derby panel passes false, the view-race HUD true.
    if (r && (r->IsOut() || (finishedToo && r->IsFinished()))) continue;
    ++n;
  }
  return n;
}

// The name of car row n of the database, cut to the buffer.
void CarNameOf(int32_t n, char16_t* out, size_t units) {
  // The buffer is made an empty string first, so every early return leaves a valid name. `units`
  // must be at least 1.
  out[0] = 0;
  PropertyDb* root = GetPropertyDb();
  if (!root || n < 0) return;
  char path[48];
  std::snprintf(path, sizeof path, "Velvane2.Cars.Car[%d]", int(n));
  PropertyDb* row = root->FindTable(path, false);
  if (!row || !row->HasProperty("Name")) return;
  const char* name = row->GetString("Name");
  size_t i = 0;
  // The cast through unsigned char keeps bytes above 127 from being sign-extended: 0xE4 becomes
  // 0x00E4, not 0xFFE4. The test on i + 1 leaves room for the closing zero, so a buffer of 8 takes
  // at most 7 characters.
  for (; name && name[i] && i + 1 < units; ++i) out[i] = char16_t(static_cast<unsigned char>(name[i]));
  out[i] = 0;
}

}  // namespace

// The layout has to be loaded before Reset, because BuildRows reads the row height from it. The
// effects are taken from the flow's list and given back in the destructor; with no flow none are
// added.
RaceHud::RaceHud(Player& participant) : participant_(participant) {
  HudLayout::Load();
  centreLine1.reserve(kCentreUnits);
  centreLine2.reserve(kCentreUnits);
  bonusText.reserve(64);
  noticeLine.reserve(kTextUnits);
  lapLine.reserve(64);
  if (TextEffectList* effects = Effects()) {
    bonusEffect = effects->AddEffect();
    lapEffect = effects->AddEffect();
    centreEffects[0] = effects->AddEffect();
    centreEffects[1] = effects->AddEffect();
  }
  Reset();
}

// The effect ids go back only if a flow, and so its list, still exists at this point.
RaceHud::~RaceHud() {
  if (TextEffectList* effects = Effects())
    for (int id : {bonusEffect, lapEffect, centreEffects[0], centreEffects[1]}) effects->RemoveEffect(id);
  FreeSprites();
}

const HudLayout& RaceHud::Layout() const { return HudLayout::Get(); }

// The participant's own last update time comes first, so the HUD runs on the clock its car was
// last moved by. Before the first update the session's time stands in, and without a session 0.
int32_t RaceHud::Now() const {
  if (participant_.lastRaceTime != Player::kNoUpdateYet) return participant_.lastRaceTime;
  return currentRaceSession ? currentRaceSession->raceTime : 0;
}

void RaceHud::BuildRows() {
  const HudLayout& layout = Layout();
  rowCount = 0;
  float widest = 0;
  if (const GameFlow* game = GameFlow::Instance()) {
    for (const auto& p : game->RacePlayers()) {
      // Players beyond kRows get no row and do not widen the name column. Null entries are skipped
      // without using up a row.
      if (rowCount >= kRows) break;
      if (!p) continue;
      Row& row = rows[rowCount++];
      row.playerNumber = p->playerNumber;
      const PlayerRecord* record = currentRules ? currentRules->FindRecord(p->playerNumber) : nullptr;
      // rowCount has already been raised, so a player without a record starts at its place in the
      // list counted from 1: the first gets row 1.0, the second 2.0. Visual positions count from 1
      // too.
      row.displayedRow = record ? float(record->visualPosition) : float(rowCount);
      // The 0.75 has to match the font scale DrawPlayerList uses, or the background would not fit
      // the names.
      widest = std::max(widest, MeasureHudText("FontTiny", p->GetName(), 0.75f * sx_, 0.75f * sy_));
    }
    const PlayerInfo* info = game->RaceDataOf().Player(participant_.playerNumber);
    // A car of -1 makes CarNameOf leave the name empty when the race data has no entry for this
    // participant.
    CarNameOf(info ? info->Car : -1, carName, std::size(carName));
  }
  // The measured width is in pixels and is divided back into virtual units, with 10 units of room
  // added: 180 pixels at a scale of 2 give 100.
  nameColumnWidth = widest / sx_ + 10.0f;
  listHeight = float(rowCount) * layout.PlayerListNameYSize + layout.PlayerListYExtra;
}

// Puts all that is shown back to the start of a race. The sprites, the scale and the text effects
// are kept, so it can run again without LoadSprites.
void RaceHud::Reset() {
  BuildRows();
  ClearDamage();
  viewRace = false;
  sparkAccumulator = lastNitroAmount = gainGlow = 0;
  frozen = false;
  shownSpeed = 0;
  needleFraction = 0;
  gearIndex = 1;
  bonusCount = 0;
  bonusText.clear();
  for (float& o : slotOpacity) o = 0;
  lapValue = lapStart = lapKind = 0;
  centreLine1.clear();
  centreLine2.clear();
  lineCount = 0;
  statusShown = noticeShown = false;
  statusElapsed = noticeElapsed = 0;
  lastDrawTime = 0;
  centreBigNumbers = 1;
  centreScale = 1.0f;
  centreStart = 0;
  centreBlocked = false;
  // INT32_MAX means no talk has begun. INT32_MIN as the last talk puts the end of the hide delay
  // far in the past, so the player list does not show at the start; DrawPlayerList's voice test
  // relies on both values.
  talkStart = INT32_MAX;
  lastTalk = INT32_MIN;
  cardEventCount = 0;
  hint1 = hint2 = hint3 = derbyHint = false;
}

void RaceHud::FreeSprites() {
  // The sheets and the pointers to their sprites are cleared together. The drawing code tests the
  // pointers for null, so one left set would lead it to a sprite of a freed sheet.
  for (SpriteAtlas* atlas : {&hud_, &nitroFlame_, &nitroText_, &derby_, &damage_, &stunt_, &stuntColour_,
                             &stuntElements1_, &stuntElements2_, &splitNitro_})
    atlas->Free();
  for (AtlasSprite*& s : sprites_) s = nullptr;
}

// Works out the scale before anything else and loads only the sheets the rules kind and game mode
// need; slots of the other sheets stay null. It frees the old sprites itself, so it can be called
// again, for instance when the back buffer has changed size.
void RaceHud::LoadSprites() {
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  // An empty back buffer counts as 640 by 480, which gives a scale of about 1. A zero scale would
  // break the divisions by sx_ and sy_ in BuildRows and GetArea.
  if (w <= 0 || h <= 0) w = 640, h = 480;
  width_ = float(w), height_ = float(h);
  // These are 1/640 and 1/480: a back buffer of 1280 by 960 gives 2 on both axes. The axes are
  // kept apart, so a wide screen stretches the HUD instead of leaving borders.
  sx_ = width_ * 0.0015625f;
  sy_ = height_ * 0.0020833334f;
  // The name column is measured at the scale now known.
  BuildRows();
  FreeSprites();
  // By now the slots are null, so without a texture cache the HUD goes on with its texts but no
  // sprites from these sheets.
  if (!TextureCache::Instance()) return;
  AtlasSprite** s = sprites_;
  const SpriteRequest hud[] = {{"HUD_player_list_icon", &s[kPlayerListIcon]},
                               {"HUD_player_list_speaker", &s[kPlayerListSpeaker]},
                               {"HUD_speedometer_nitro", &s[kSpeedoNitro]},
                               {"HUD_speedometer_meter", &s[kSpeedoMeter]},
                               {"HUD_speedometer_needle", &s[kSpeedoNeedle]},
                               {"HUD_speedometer_kph", &s[kSpeedoKph]},
                               {"HUD_speedometer_mph", &s[kSpeedoMph]},
                               {"HUD_bonus_icon", &s[kBonusIcon]},
                               {"HUD_border3_left", &s[kBorder3Left]},
                               {"HUD_border1_center", &s[kBorder1Centre]},
                               {"HUD_border1_right", &s[kBorder1Right]},
                               {"HUD_border2_left", &s[kBorder2Left]},
                               {"HUD_border2_center", &s[kBorder2Centre]},
                               {"HUD_border4_right", &s[kBorder4Right]},
                               {nullptr, nullptr}};
  // Each request list must end with the null pair, as no count is passed. The additive pieces of a
  // sheet go in a second Load, since the fourth argument holds for a whole list.
  hud_.Load(kFolder, "HUD", hud, 1, kBucket);
  const SpriteRequest hudAdd[] = {{"HUD_speedometer_nitro_additive", &s[kSpeedoNitroAdditive]},
                                  {"HUD_bonus_icon_additive", &s[kBonusIconAdditive]},
                                  {nullptr, nullptr}};
  hud_.Load(kFolder, "HUD", hudAdd, 3, kBucket);
  const SpriteRequest flame[] = {{"nitro_flame", &s[kNitroFlame]}, {nullptr, nullptr}};
  nitroFlame_.Load(kFolder, "HUD_nitro_flame", flame, 3, kBucket);
  const SpriteRequest text[] = {{"HUD_nitro_text", &s[kNitroText]}, {nullptr, nullptr}};
  const SpriteRequest textAdd[] = {{"HUD_nitro_text_additive", &s[kNitroTextAdditive]}, {nullptr, nullptr}};
  nitroText_.Load(kFolder, "HUD_nitro_text", text, 1, kBucket);
  nitroText_.Load(kFolder, "HUD_nitro_text", textAdd, 3, kBucket);

  const int32_t kind = EffectiveRules();
  // Stunt and test runs leave the damage slots null. DrawPanels still calls UpdateAndDrawDamage in
  // a test run, so that code must expect empty slots.
  if (kind != GR_STUNT && kind != GR_TEST) {
    if (kind == GR_DERBY) {
      const SpriteRequest derby[] = {{"HUD_derby_vehicle_damage_triangle", &s[kDerbyTriangle]}, {nullptr, nullptr}};
      derby_.Load(kFolder, "HUD_derby", derby, 1, kBucket);
    }
    // Faces 0 to 5 are filled by offset from kFace0, so their slots must stay next to each other
    // and in order in the enumeration; face 6 has a slot with its own name.
    const SpriteRequest damage[] = {{"ai_damage_bar_name_bg", &s[kDamageNameBg]},
                                    {"ai_damage_bar_bg", &s[kDamageBarBg]},
                                    {"ai_damage_bar_face_bg_flat", &s[kDamageFaceBg]},
                                    {"ai_damage_bar", &s[kDamageBar]},
                                    {"ai_damage_bar_cap", &s[kDamageBarCap]},
                                    {"ai_face_0", &s[kFace0]},
                                    {"ai_face_1", &s[kFace0 + 1]},
                                    {"ai_face_2", &s[kFace0 + 2]},
                                    {"ai_face_3", &s[kFace0 + 3]},
                                    {"ai_face_4", &s[kFace0 + 4]},
                                    {"ai_face_5", &s[kFace0 + 5]},
                                    {"ai_face_6", &s[kFace6]},
                                    {"ai_face_player", &s[kFacePlayer]},
                                    {nullptr, nullptr}};
    damage_.Load(kFolder, "ai_damage_meter", damage, 1, kBucket);
    const SpriteRequest damageAdd[] = {{"ai_damage_bar_additive", &s[kDamageBarAdditive]}, {nullptr, nullptr}};
    damage_.Load(kFolder, "ai_damage_meter", damageAdd, 3, kBucket);
  }
  if (kind == GR_STUNT) {
    const SpriteRequest stunt[] = {{"HUD_stunt_meter", &s[kStuntMeter]},
                                   {"HUD_stunt_meter_needle", &s[kStuntNeedle]},
                                   {"HUD_stunt_meter_base", &s[kStuntBase]},
                                   {"HUD_stunt_numbers", &s[kStuntNumbers]},
                                   {"HUD_stunt_numbers_dark", &s[kStuntNumbersDark]},
                                   {"HUD_stunt_aerobatics_up", &s[kStuntUp]},
                                   {"HUD_stunt_aerobatics_right", &s[kStuntRight]},
                                   {"HUD_stunt_aerobatics_down", &s[kStuntDown]},
                                   {"HUD_stunt_aerobatics_left", &s[kStuntLeft]},
                                   {"HUD_stunt_aerobatics_up_hilight", &s[kStuntUpLit]},
                                   {"HUD_stunt_aerobatics_right_hilight", &s[kStuntRightLit]},
                                   {"HUD_stunt_aerobatics_down_hilight", &s[kStuntDownLit]},
                                   {"HUD_stunt_aerobatics_left_hilight", &s[kStuntLeftLit]},
                                   {nullptr, nullptr}};
    stunt_.Load(kFolder, "HUD_stunt", stunt, 1, kBucket);
    const SpriteRequest colour[] = {{"HUD_stunt_color", &s[kStuntColour]}, {nullptr, nullptr}};
    stuntColour_.Load(kFolder, "HUD_stunt_color", colour, 1, kBucket);
    const SpriteRequest elements1[] = {{"bowling_empty", &s[kBowlingEmpty]},
                                       {"bowling_full", &s[kBowlingFull]},
                                       {"curling_player", &s[kCurlingPlayer]},
                                       {"soccer", &s[kSoccer]},
                                       {"soccer_goalie", &s[kSoccerGoalie]},
                                       {"soccer_current_hit", &s[kSoccerCurrentHit]},
                                       {"soccer_previous_hit", &s[kSoccerPreviousHit]},
                                       {"card_empty", &s[kCardEmpty]},
                                       {"card_bg", &s[kCardBg]},
                                       {"card_suit", &s[kCardSuit]},
                                       {"card_number", &s[kCardNumber]},
                                       {"darts_valid", &s[kDartsValid]},
                                       {"darts_target", &s[kDartsTarget]},
                                       {nullptr, nullptr}};
    stuntElements1_.Load(kFolder, "HUD_stunt_elements_1", elements1, 1, kBucket);
    const SpriteRequest elements2[] = {{"curling", &s[kCurling]}, {"darts", &s[kDarts]}, {nullptr, nullptr}};
    stuntElements2_.Load(kFolder, "HUD_stunt_elements_2", elements2, 1, kBucket);
    // card_bg is asked for a second time here with a different fourth argument, so the plain card
    // and its glow have separate slots.
    const SpriteRequest glow[] = {{"card_bg", &s[kCardGlow]}, {"darts_target_glow", &s[kDartsTargetGlow]},
                                  {nullptr, nullptr}};
    stuntElements1_.Load(kFolder, "HUD_stunt_elements_1", glow, 3, kBucket);
  }
  // A derby needs this sheet even on a full screen, hence the test on either condition.
  if (SplitScreen() || kind == GR_DERBY) {
    const SpriteRequest split[] = {{"splitscreen_nitro_bg", &s[kSplitNitroBg]}, {"splitscreen_nitro", &s[kSplitNitro]},
                                   {nullptr, nullptr}};
    splitNitro_.Load(kFolder, "splitscreen_nitro", split, 1, kBucket);
  }
}

// Gives the participant's view in virtual units, or returns false and leaves `out` untouched, so
// callers must stop on false. At a scale of 2, a view at pixel (640, 480) of 640 by 480 pixels
// becomes (320, 240) of 320 by 240. The layout's padding is stored in RaceScreen before the
// rectangle is asked for.
bool RaceHud::GetArea(Area& out) {
  RaceScreen::hudSafeMargin = Layout().ViewportPadding;
  ViewRect rect;
  if (!currentRaceScreen || !currentRaceScreen->GetPlayerViewportRect(participant_, rect)) return false;
  out.x = float(rect.x) / sx_;
  out.y = float(rect.y) / sy_;
  out.w = float(rect.width) / sx_;
  out.h = float(rect.height) / sy_;
  return true;
}

bool RaceHud::LowerSplitView(const Area& area) const {
  // The view's middle is compared, not its top, and strictly: a view of full height, whose middle
  // lies on the screen's middle, is not a lower one.
  return SplitScreen() && area.y + area.h / 2 > kVirtualScreenHeight / 2;
}

// --- bars ------------------------------------------------------------------

void RaceHud::DrawLeftBar(float x, float y, float end, float opacity) {
  const AtlasSprite* centre = sprites_[kBorder1Centre];
  const AtlasSprite* right = sprites_[kBorder1Right];
  if (!centre || !right || !SetMaterial(centre)) return;
  // The end cap keeps its width and the centre takes the rest: from x 0 to end 120 with a cap of
  // 16, the centre is 104 wide and the cap starts at 104. When there is no room for a centre the
  // cap is drawn at x and may reach past `end`.
  const float stretch = end - x - right->Size()[0];
  if (stretch > 0) DrawPiece(centre, x, y, stretch, opacity);
  DrawPiece(right, x + std::max(stretch, 0.0f), y, right->Size()[0], opacity);
}

void RaceHud::DrawCentreBar(float x, float y, float w, float opacity) {
  const AtlasSprite* left = sprites_[kBorder2Left];
  const AtlasSprite* centre = sprites_[kBorder2Centre];
  const AtlasSprite* right = sprites_[kBorder4Right];
  if (!left || !centre || !right || !SetMaterial(centre)) return;
  const float lw = left->Size()[0], rw = right->Size()[0];
  // Both end pieces keep their size, so a bar narrower than the two together comes out wider than
  // `w`: 200 with ends of 12 leaves a centre of 176, while 20 leaves none and draws 24.
  const float stretch = std::max(w - lw - rw, 0.0f);
  DrawPiece(left, x, y, lw, opacity);
  DrawPiece(centre, x + lw, y, stretch, opacity);
  DrawPiece(right, x + lw + stretch, y, rw, opacity);
}

void RaceHud::DrawRightBar(float x, float y, float w, float opacity) {
  const AtlasSprite* left = sprites_[kBorder3Left];
  const AtlasSprite* centre = sprites_[kBorder1Centre];
  if (!left || !centre || !SetMaterial(centre)) return;
  const float lw = left->Size()[0];
  DrawPiece(left, x, y, lw, opacity);
  // A bar no wider than its left piece gives a width of zero or less here, which DrawPiece drops.
  DrawPiece(centre, x + lw, y, w - lw, opacity);
}

void RaceHud::DrawBars(const Area& a, float opacity) {
  const HudLayout& l = Layout();
  const int32_t kind = EffectiveRules();
  const GameFlow* game = GameFlow::Instance();
  // For this stunt type the second left bar is not drawn. Its width still counts when the centre
  // bar is placed below, so the centre does not move.
  const bool cards = kind == GR_STUNT && game && game->RaceDataOf().stuntType == 8;
  for (int i = 0; i < 2; ++i) {
    float L = 0, W = 0;
    BarWidths(l, kind, i, &L, &W);
    // The lower view of a split screen has its left bars at its bottom, and
    // a lower quarter its right and centre bars as well.
    const bool lower = LowerSplitView(a);
    const float leftY = lower ? a.y + a.h + l.SSBGBarYOffset[i] : a.y + l.BGBarYOffset[i];
    const float y = lower && QuarterSplitView(a) ? leftY : a.y + l.BGBarYOffset[i];
    if (!(cards && i == 1)) DrawLeftBar(a.x, leftY, a.x + L, 1.0f);
    DrawRightBar(a.x + a.w - W, y, W, 1.0f);
    // The centre bar is put midway between the other two. With a view 640 wide, L 120, W 100 and
    // padding 20, C is 400 and the bar starts at (640 - 100 + 120 - 400) / 2 = 130, leaving 10
    // units free on either side.
    float& C = centreWidths[i];
    C = a.w - L - W - l.BGBarPadding;
    if (opacity > 0) DrawCentreBar(a.x + (a.w - W + L - C) / 2, y, C, opacity);
    // C is a reference into centreWidths, so the stored width is 48 units more than the drawn one,
    // 448 for a bar of 400. It is stored even when the centre bar is faded out and not drawn.
    C += 48;
  }
}

// --- the frame -------------------------------------------------------------

void RaceHud::Draw() {
  const int32_t t = Now();
  // The time step is the race time since the last complete frame, so it is zero while the race
  // clock stands still.
  const int32_t dt = t - lastDrawTime;
  // The view-race HUD opens and closes its own 2D pass, so it has to branch off before Begin2D.
  if (viewRace) {
    DrawViewRaceHud();
    return;
  }
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  renderer->Begin2D();
  renderer->SetWorldIdentity();
  renderer->SetShaderState(0);
  DrawTimedTexts(dt);
  Area area;
  if (!GetArea(area)) {
    // Each way out after Begin2D has to call End2D.
    renderer->End2D();
    return;
  }
  UpdateHints(t);
  const int info = SelectCentreInfo();
  const float opacity = UpdateCentreInfoFades(info, t);
  // A participant out of the race loses the bars and panels but keeps the timed texts and the
  // centre slots, where messages can still appear.
  const bool finished = participant_.outOfRace;
  if (!finished) DrawBars(area, opacity);
  DrawCentreSlots(area, t);
  if (!finished) DrawPanels(area);
  // This has to come after the panels: DrawPlayerList takes its step from lastDrawTime. Set
  // earlier, the step would be zero, so the names would jump to their rows and the list would stop
  // sliding in or out.
  lastDrawTime = t;
  renderer->End2D();
}

void RaceHud::DrawPanels(const Area& a) {
  const HudLayout& l = Layout();
  const int32_t kind = EffectiveRules();
  const bool split = SplitScreen(), onlineStunt = OnlineStunt();
  const auto* stunt = onlineStunt ? dynamic_cast<const StuntRules*>(currentRules) : nullptr;
  // In online stunt only the player whose turn it is gets a speedometer. If the rules are not
  // StuntRules the cast gives null and nobody counts as performing.
  const bool performing = !onlineStunt || (stunt && stunt->GetCurrentPlayer() == participant_.playerNumber);
  // A meter's width takes in the unit right of its speed digits.
  const AtlasSprite* unit = SpriteOf(kSpeedoKph);
  const float unitW = unit ? unit->Size()[0] : 0;
  const auto size = [](const AtlasSprite* sprite, int i) { return sprite ? sprite->Size()[i] : 0.0f; };
  float x = 0, y = 0;
  // The derby is tested before the split screen, so a derby in a split view gets the derby meter.
  // Only these two meters go through MeterPlace, as only split views can be quarters. The width is
  // the larger of the background and the right end of the speed unit: 90 against 60 + 10 + 30
  // gives 100.
  if (kind == GR_DERBY) {
    const AtlasSprite* face = SpriteOf(kDamageFaceBg);
    MeterPlace(*this, a, l.DerbyMeterOffset.x, l.DerbyMeterOffset.y,
               std::max(size(face, 0), l.DerbySpeedOffset.x + l.UnitBottomOffset.x + unitW), size(face, 1), &x, &y);
    DrawDerbyMeter(x, y);
  } else if (split) {
    const AtlasSprite* bar = SpriteOf(kSplitNitroBg);
    MeterPlace(*this, a, l.SSMeterOffset.x, l.SSMeterOffset.y,
               std::max(size(bar, 0), l.SSSpeedOffset.x + l.UnitBottomOffset.x + unitW), size(bar, 1), &x, &y);
    DrawSplitScreenMeter(x, y);
  } else if (performing) {
    DrawSpeedometer(a.x + a.w + l.MeterOffset.x, a.y + a.h + l.MeterOffset.y);
  }
  // Split views draw no map of their own.
  if (Minimap* map = split ? nullptr : Minimap::Current()) {
    if (kind == GR_DERBY)
      map->Draw(a.x + l.DerbyMapOffset.x, a.y + a.h + l.DerbyMapOffset.y, l.DerbyMapSize.x, l.DerbyMapSize.y,
                l.DerbyMapIconSize, l.DerbyMapViewDistance, participant_, false);
    else
      map->Draw(a.x + l.RaceMapOffset.x, a.y + a.h + l.RaceMapOffset.y, l.RaceMapSize.x, l.RaceMapSize.y,
                l.RaceMapIconSize, l.RaceMapViewDistance, participant_, true);
  }
  if (kind == GR_STUNT) {
    DrawStuntMeter(a.x + l.StuntOffset.x, a.y + a.h + l.StuntOffset.y);
    DrawStuntControls(a.x + a.w + l.StuntControlsOffset.x, a.y + l.StuntControlsOffset.y);
  } else if (!split) {
    UpdateAndDrawDamage(a.x + l.DamageOffset.x, a.y + a.h + l.DamageOffset.y);
    HudMessageQueue::Draw(*this, a.x + l.CrashOffset.x, a.y + a.h + l.CrashOffset.y, Now());
  }
  switch (kind) {
    case GR_DEFAULT:
    case GR_RACE:
    case GR_PONGRACE:
      DrawRacePanel(a);
      break;
    case GR_STUNT:
      DrawStuntPanel(a);
      break;
    case GR_DERBY:
      DrawDerbyPanel(a);
      break;
    case GR_TEST:
      DrawTestPanel(a);
      break;
    case GR_HUNTER_PREY:
      DrawHunterPreyPanel(a);
      break;
    default:
      break;
  }
  // An offline stunt run leaves the player list out; the other kinds show it in split views too.
  if (kind != GR_STUNT || Player::race.gameMode == GM_ONLINE_MULTIPLAYER)
    DrawPlayerList(participant_, a.x + l.PlayerListOffset.x, a.y + l.PlayerListOffset.y);
  DrawWatcherPanels(a);
}

void RaceHud::DrawWatcherPanels(const Area& a) {
  const auto* stunt = OnlineStunt() ? dynamic_cast<const StuntRules*>(currentRules) : nullptr;
  // The performer sees none of this; the banner is for those who watch somebody else's turn.
  if (!stunt || stunt->GetCurrentPlayer() == participant_.playerNumber) return;
  DrawPerformerBanner(0, 342);
  if (InGameFlow* flow = InGameFlow::Current(); flow && flow->buffering) {
    const HudLayout& l = Layout();
    // The icon offset is added after scaling, so it counts in pixels while the buffering offset
    // counts in virtual units. With a scale of 2, a.x 0 and offsets of 100 and 10, px is 210 and
    // the spinner goes to 105, not 110.
    const float px = (l.StuntBufferingOffset.x + a.x) * sx_ + l.StuntBufferingIconOffset.x;
    const float py = (l.StuntBufferingOffset.y + a.y) * sy_ + l.StuntBufferingIconOffset.y;
    InGameFlow::DrawLoadingSpinner(flow, px / sx_, py / sy_);
  }
}

// --- rules panels ------------------------------------------------------------

void RaceHud::DrawRacePanel(const Area& a) {
  const HudLayout& l = Layout();
  const float sx = sx_, sy = sy_, big = l.RaceBigFontYOffset * sy;
  const uint32_t text = HudColour(kTextColour), numbers = HudColour(kNumberColour);
  DrawHudText("Title", Phrase(718), (a.x + l.RacePositionTitleOffset.x) * sx,
              BarTextY(*this, a, l.RacePositionTitleOffset.y, 0, false) * sy, HudAlign::kRight, sx, sy, text);
  DrawHudText("Title", Phrase(720), (a.x + a.w + l.RaceLapTitleOffset.x) * sx,
              BarTextY(*this, a, l.RaceLapTitleOffset.y, 0, true) * sy, HudAlign::kLeft, sx, sy, text);
  char16_t number[32];
  FormatWide(number, std::size(number), u"/%d", ParticipantCount());
  const float countX = (a.x + l.RacePositionOffset.x) * sx;
  const float countY = BarTextY(*this, a, l.RacePositionOffset.y, 1, false) * sy;
  // The small total is drawn first because its width decides where the large place number ends. At
  // a scale of 2, with countX 200 and a total 30 pixels wide, the place ends at 200 - (12 + 30) =
  // 158.
  const float w = DrawHudText("HUDNumbers", number, countX, countY, HudAlign::kRight, sx / 2, sy / 2, numbers);
  const PlayerRecord* record = currentRules ? currentRules->FindRecord(participant_.playerNumber) : nullptr;
  FormatWide(number, std::size(number), u"%d", record ? record->position : 0);
  DrawHudText("HUDNumbers", number, countX - (6 * sx + w), countY + big, HudAlign::kRight, sx, sy, numbers);
  // Without rules there are 0 laps and lap 0 is shown. With 3 laps, participant_.lap 0 shows 1,
  // and 3 still shows 3 because of the minimum; a lap of -1 is raised to 1.
  const int32_t laps = currentRules ? currentRules->laps : 0;
  // The lap shown never passes the rules' count, also after the last.
  const int32_t lap = std::max(std::min(participant_.lap + 1, laps), laps > 0 ? 1 : 0);
  FormatWide(number, std::size(number), u"%d", lap);
  const float lapX = (a.x + a.w + l.RaceLapOffset.x) * sx;
  const float lapY = BarTextY(*this, a, l.RaceLapOffset.y, 1, true) * sy + big;
  // On this side the large number comes first, and the total follows it by its width plus 2 units.
  // lapY includes the large font's offset, which is taken off again for the small total.
  const float w2 = DrawHudText("HUDNumbers", number, lapX, lapY, HudAlign::kLeft, sx, sy, numbers);
  FormatWide(number, std::size(number), u"/%d", laps);
  DrawHudText("HUDNumbers", number, lapX + 2 * sx + w2, lapY - big, HudAlign::kLeft, sx / 2, sy / 2, numbers);
}

void RaceHud::DrawDerbyPanel(const Area& a) {
  const HudLayout& l = Layout();
  // Drawn before the texts so that the panel's numbers end up on top.
  DrawDamageIndicators();
  const float sx = sx_, sy = sy_, big = l.RaceBigFontYOffset * sy;
  const uint32_t text = HudColour(kTextColour), numbers = HudColour(kNumberColour);
  DrawHudText("Title", Phrase(2101), (a.x + l.DerbyRemainingTitleOffset.x) * sx,
              BarTextY(*this, a, l.DerbyRemainingTitleOffset.y, 0, false) * sy, HudAlign::kRight, sx, sy, text);
  DrawHudText("Title", Phrase(2090), (a.x + a.w + l.DerbyTimeTitleOffset.x) * sx,
              BarTextY(*this, a, l.DerbyTimeTitleOffset.y, 0, true) * sy, HudAlign::kLeft, sx, sy, text);
  char16_t number[32];
  FormatWide(number, std::size(number), u"/%d", ParticipantCount());
  const float x = (a.x + l.DerbyRemainingOffset.x) * sx;
  const float y = BarTextY(*this, a, l.DerbyRemainingOffset.y, 1, false) * sy;
  const float w = DrawHudText("HUDNumbers", number, x, y, HudAlign::kRight, sx / 2, sy / 2, numbers);
  FormatWide(number, std::size(number), u"%d", Remaining(false));
  DrawHudText("HUDNumbers", number, x - (6 * sx + w), y + big, HudAlign::kRight, sx, sy, numbers);
  // The seconds left before the car is out for standing idle.
  const auto* record =
      currentRules ? dynamic_cast<const DerbyPlayerRecord*>(currentRules->FindRecord(participant_.playerNumber)) : nullptr;
  // The timer is in seconds, the other times in milliseconds, and the sum is taken in 64 bits so
  // that a large setting cannot overflow. A timer of 30, last contact at 12000 and a race time of
  // 35450 leave 6550. currentRules is read only when there is a record, which implies rules.
  const int64_t left = record ? int64_t(DerbySettingsBlock().InactivityTimer) * 1000 + record->lastContactTime -
                                    currentRules->raceTime
                              : 0;
  // Hundredths of a second, split below into whole seconds and the rest: 6550 ms gives 655, shown
  // as 6 and ''55. The clamp shows 0 once the time has run out and keeps the value within 32 bits.
  const int32_t h = int32_t(std::clamp<int64_t>(left / 10, 0, 99999999));
  FormatWide(number, std::size(number), u"%d", h / 100);
  const float tx = (a.x + a.w + l.DerbyTimeOffset.x) * sx;
  const float ty = BarTextY(*this, a, l.DerbyTimeOffset.y, 1, true) * sy + big;
  const float w2 = DrawHudText("HUDNumbers", number, tx, ty, HudAlign::kLeft, sx, sy, numbers);
  FormatWide(number, std::size(number), u"''%02d", h % 100);
  DrawHudText("HUDNumbers", number, tx + 2 * sx + w2, ty - big, HudAlign::kLeft, sx / 2, sy / 2, numbers);
}

void RaceHud::DrawTestPanel(const Area& a) {
  const HudLayout& l = Layout();
  const float sx = sx_, sy = sy_;
  const uint32_t text = HudColour(kTextColour);
  DrawHudText("Title", Phrase(2102), (a.x + l.TestCarTitleOffset.x) * sx, (a.y + l.TestCarTitleOffset.y) * sy,
              HudAlign::kRight, sx, sy, text);
  DrawHudText("Title", Phrase(2103), (a.x + a.w + l.TestTopSpeedTitleOffset.x) * sx,
              (a.y + l.TestTopSpeedTitleOffset.y) * sy, HudAlign::kLeft, sx, sy, text);
  DrawHudText("Title", carName, (a.x + l.TestCarOffset.x) * sx, (a.y + l.TestCarOffset.y) * sy, HudAlign::kRight, sx,
              sy, HudColour(kValueColour));
  const auto* record =
      currentRules ? dynamic_cast<const TestPlayerRecord*>(currentRules->FindRecord(participant_.playerNumber)) : nullptr;
  const bool imperial = currentRules && currentRules->Environment().imperialUnits;
  char16_t speed[32];
  // No conversion is done here: imperialUnits picks only the unit text, so the record must hold
  // topSpeed in that unit already. Without a test record 0 is shown.
  FormatWide(speed, std::size(speed), imperial ? u"%d mph" : u"%d km/h", record ? record->topSpeed : 0);
  DrawHudText("HUDNumbers", speed, (a.x + a.w + l.TestTopSpeedOffset.x) * sx, (a.y + l.TestTopSpeedOffset.y) * sy,
              HudAlign::kLeft, sx * 0.75f, sy * 0.75f, HudColour(kNumberColour));
}

// --- the view-race HUD and the banner -----------------------------------------

void RaceHud::DrawViewRaceHud() {
  Renderer* renderer = CurrentRenderer();
  Area a;
  // The area is fetched before Begin2D, so this return leaves no 2D pass open.
  if (!renderer || !GetArea(a)) return;
  renderer->Begin2D();
  renderer->SetWorldIdentity();
  renderer->SetShaderState(0);
  const HudLayout& l = Layout();
  float centreX = a.x + a.w / 2;
  for (int i = 0; i < 2; ++i) {
    // The derby widths are used whatever the rules kind, because the left side shows the derby's
    // remaining count.
    const float L = l.BGDerbyBarLeftWidth[i], W = l.BGDerbyBarRightWidth[i];
    const float y = a.y + l.BGBarYOffset[i];
    DrawLeftBar(a.x, y, a.x + L, 1.0f);
    DrawRightBar(a.x + a.w - W, y, W, 1.0f);
    const float C = a.w - L - W - l.BGBarPadding;
    const float x = a.x + (a.w - W + L - C) / 2;
    DrawCentreBar(x, y, C, 1.0f);
    // The title and the clock are both centred on the second bar, even if the first has a
    // different centre.
    if (i == 1) centreX = x + C / 2;
  }
  const float sx = sx_, sy = sy_;
  const uint32_t text = HudColour(kTextColour), numbers = HudColour(kNumberColour);
  const int32_t left = currentRules ? currentRules->TimeLeft() : -1;
  // A negative time, also used when there are no rules, leaves out the clock and its title; zero
  // is still shown.
  if (left >= 0) {
    DrawHudText("Title", Phrase(EffectiveRules() == GR_DERBY ? 2089 : 1691), centreX * sx, (a.y + l.BGBarYOffset[0] - 2) * sy,
                HudAlign::kCentre, sx, sy, text);
    char16_t time[32];
    // Hundredths again: 83456 ms gives 8345, which is 1 minute, 8345 / 100 % 60 = 23 seconds and
    // 45 hundredths, shown as 01:23:45.
    const int32_t h = left / 10;
    FormatWide(time, std::size(time), u"%.2d:%.2d:%.2d", h / 6000, h / 100 % 60, h % 100);
    DrawHudText("Title", time, centreX * sx, (a.y + l.BGBarYOffset[1] + l.RaceBigFontYOffset) * sy, HudAlign::kCentre,
                sx, sy, text);
  }
  DrawHudText("Title", Phrase(2101), (a.x + l.DerbyRemainingTitleOffset.x) * sx,
              (a.y + l.DerbyRemainingTitleOffset.y) * sy, HudAlign::kRight, sx, sy, text);
  char16_t number[32];
  FormatWide(number, std::size(number), u"/%d", ParticipantCount());
  const float x = (a.x + l.DerbyRemainingOffset.x) * sx, y = (a.y + l.DerbyRemainingOffset.y) * sy;
  const float w = DrawHudText("HUDNumbers", number, x, y, HudAlign::kRight, sx / 2, sy / 2, numbers);
  FormatWide(number, std::size(number), u"%d", Remaining(true));
  DrawHudText("HUDNumbers", number, x - (6 * sx + w), y + l.RaceBigFontYOffset * sy, HudAlign::kRight, sx, sy, numbers);
  renderer->End2D();
}

void RaceHud::DrawPerformerBanner(float x, float y) {
  InGameFlow* flow = InGameFlow::Current();
  const AtlasSprite* strip = flow ? flow->BarPiece(1) : nullptr;
  const AtlasSprite* plate = flow ? flow->BarPiece(3) : nullptr;
  const AtlasSprite* end = flow ? flow->BarPiece(2) : nullptr;
  if (strip && SetMaterial(strip)) DrawPiece(strip, x, y + 37, 640, 1.0f);
  DrawHudIconText("FontMedium", u"#EXTRA#", (x + 49) * sx_, (y + 44) * sy_, HudAlign::kLeft, sx_, sy_, 0xFFFFFFFFu);
  DrawHudText("FontMedium", Phrase(550), (x + 49) * sx_ + 40 * sx_, (y + 44) * sy_, HudAlign::kLeft, sx_, sy_,
              0xFFFFFFFFu);
  Player* shown = currentRaceSession ? currentRaceSession->GetViewParticipant(0) : nullptr;
  // The strip and its caption are drawn even when there is nobody to name; the name plate needs a
  // participant.
  if (!shown) return;
  const float p = MeasureHudText("FontMedium", shown->GetName(), sx_, sy_);
  // The plate grows with the name: 100 pixels at a scale of 2 are 50 units, so it is 60 wide and
  // the end piece covers 60 to 72. The end piece and the name start from the screen's left edge,
  // which fits the x of 0 that DrawWatcherPanels passes.
  if (plate && SetMaterial(plate)) DrawPiece(plate, x, y, p / sx_ + 10, 1.0f);
  if (end && SetMaterial(end)) DrawPiece(end, p / sx_ + 10, y, 12, 1.0f);
  // The OR sets the top byte of the colour to 255 whatever the palette entry holds.
  DrawHudText("FontMedium", shown->GetName(), 0, (y + 8) * sy_, HudAlign::kLeft, sx_, sy_, HudColour(kNameColour) | 0xFF000000u);
}

// --- what the game shows through the HUD ---------------------------------------

void RaceHud::DrawSmallText(float x, float y, int32_t paletteColour, std::u16string_view text) {
  // Coordinates here are 640 by 480 units of the renderer's current viewport, not of the whole
  // back buffer, so sx_ and sy_ are not used. In a viewport at 320 and 320 wide, x 64 lands on
  // pixel 352 and the text is half as wide.
  int vx = 0, vy = 0, w = 640, h = 480;
  if (Renderer* renderer = CurrentRenderer()) renderer->GetViewport(&vx, &vy, &w, &h);
  const uint32_t colour = paletteColour == 3 ? HudColour(kValueColour) : HudColour(kTextColour);
  DrawHudText("FontTiny", text, float(vx) + x * float(w) / 640.0f, float(vy) + y * float(h) / 480.0f, HudAlign::kLeft,
              float(w) / 640.0f, float(h) / 480.0f, colour);
}

void RaceHud::QueueEvent(const Message& message) { HudMessageQueue::AddGameEvent(*this, message); }

void RaceHud::SetPriorityMessage(int32_t kind, int32_t lapTimeMs) {
  // Stamped with this HUD's own clock, the one Draw uses to time what it shows.
  HudMessageQueue::SetPriorityMessage(*this, kind, lapTimeMs, Now());
}

void RaceHud::AddLine(int32_t kind, std::u16string_view text, int32_t raceTime) {
  // Kinds 2 and 3 share one function and differ only in its flag; a kind outside 0 to 3 is dropped
  // silently. The caller gives the race time, unlike in SetPriorityMessage.
  switch (kind) {
    case 0:
      AddMessageLine(raceTime, text);
      break;
    case 1:
      AddHighlightedMessageLine(raceTime, text);
      break;
    case 2:
      AddSpecialMessageLine(raceTime, false, text);
      break;
    case 3:
      AddSpecialMessageLine(raceTime, true, text);
      break;
    default:
      break;
  }
}

}  // namespace vv

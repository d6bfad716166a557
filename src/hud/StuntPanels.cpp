// The race HUD's stunt panels: the launch-angle meter before the launch,
// the flight controls while the driver flies, the round and score lines,
// and each stunt type's own panel (bowling pins, curling house, goal,
// cards with their bonus list, darts board).

#include "hud/StuntPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ActionMap.h"
#include "app/InputController.h"
#include "app/PhraseTable.h"
#include "core/WideFormat.h"
#include "game/GameButtonText.h"
#include "game/GameSound.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/race/RagdollSettings.h"
#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntRules.h"
#include "hud/HudLayout.h"
#include "hud/HudText.h"
#include "hud/RaceHud.h"
#include "render/Renderer.h"

namespace vv {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.295776f;
constexpr int kTextColour = 39, kValueColour = 41, kNumberColour = 42, kDimColour = 44;
constexpr int kNudgeAction = 8;
constexpr int kCardSound = 4;
// Card suits 1..4 in the palette.
constexpr int kSuitColour[4] = {47, 46, 45, 48};
// The clockwise places of the board's numbers counted from the top (20 is
// place 1).
constexpr int kDartPlace[21] = {0, 2, 9, 11, 4, 20, 6, 13, 15, 18, 7, 16, 19, 5, 17, 8, 14, 10, 3, 12, 1};

// Gives kNoText when there is no phrase table, so callers can pass the result on without a test.
const char16_t* Phrase(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(n) : PhraseTable::kNoText;
}

// Null when there are no rules or they are not stunt rules; the panels below draw nothing then.
const StuntRules* Stunt() { return dynamic_cast<const StuntRules*>(currentRules); }

// Sets the material that the following draw call uses. False means there is no renderer or no
// sprite, and the caller must then skip its draw.
bool SetMaterial(const AtlasSprite* sprite) {
  Renderer* renderer = CurrentRenderer();
  if (!renderer || !sprite) return false;
  renderer->Set2DMaterial(sprite->material);
  return true;
}

// Picks a frame of a sprite; false when the sprite has no such frame.
bool PickFrame(AtlasSprite* sprite, int frame) {
  // The frame is stored in the sprite itself and stays until the next pick, so a frame has to be
  // picked just before its sprite is drawn. A refused frame leaves the earlier choice in place.
  if (!sprite || frame < 0 || size_t(frame) >= sprite->frameSizes.size()) return false;
  sprite->frame = uint8_t(frame);
  return true;
}

// A missing sprite draws nothing, so callers may pass table entries unchecked. Positions are in
// the layout's units, whereas callers of DrawHudText multiply by sx_ and sy_ themselves.
void DrawAt(const AtlasSprite* sprite, float x, float y, float opacity = 1.0f, const uint32_t* colour = nullptr) {
  if (SetMaterial(sprite)) SpriteAtlas::DrawSprite(sprite, x, y, opacity, 1.0f, colour);
}

void DrawCentred(const AtlasSprite* sprite, float x, float y, const uint32_t* colour = nullptr) {
  if (!sprite) return;
  const auto size = sprite->Size();
  DrawAt(sprite, x - size[0] / 2, y - size[1] / 2, 1.0f, colour);
}

// Callers whose format shows one number pass 0 for b.
std::u16string Formatted(const char16_t* format, int32_t a, int32_t b) {
  char16_t text[48];
  FormatWide(text, std::size(text), format, int(a), int(b));
  return text;
}

// A measured distance from the record; values no scale shows (not a
// number, or past a million) are bounded so that the split stays defined.
std::u16string Distance(float value) {
  // Tested before the clamp because a value that is not a number would pass through std::clamp
  // unchanged. Infinity becomes 0 here too, not a million. The time split then serves for lengths,
  // its seconds as whole metres and its hundredths as centimetres.
  if (!std::isfinite(value)) value = 0.0f;
  const GameRules::SplitSeconds split = GameRules::SplitTime(std::clamp(value, -1.0e6f, 1.0e6f));
  return Formatted(u"%d.%02d", split.seconds, split.hundredths);
}

}  // namespace

// --- what the panels show ------------------------------------------------------

char16_t BowlingGradeSymbol(int32_t grade) {
  // Grades 1 to 9 are their own digit. A zero is drawn for grade 12, while grade 0 and unknown
  // grades leave the box blank.
  if (grade >= 1 && grade <= 9) return char16_t(u'0' + grade);
  switch (grade) {
    case 10: return u'X';
    case 11: return u'/';
    case 12: return u'0';
    default: return u' ';
  }
}

// The result is both a sprite frame and the choice of pivot in DrawDartsTarget: 0 for the single
// ring, 1 for the double, 2 for the triple. Other rounds get 3, which keeps the centred pivot
// there.
int DartsRingFrame(int32_t round) {
  switch (round) {
    case 1:
    case 3:
    case 5: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
  }
}

float DartsRingAngle(int32_t round, int32_t number) {
  // Other rounds and numbers, such as 25, have no sector on the board and get no turn.
  if (round < 1 || round > 5 || number < 1 || number > 20) return 0.0f;
  // Each of the twenty sectors takes 0.05 of a full turn, counted from the top. Number 20 is at
  // place 1 and gives 0; number 6 is at place 6 and gives 5 * 0.05 = a quarter turn, or half of
  // kPi.
  return float(kDartPlace[number] - 1) * 0.05f * 2.0f * kPi;
}

// An empty result is a signal: DrawStuntPanel then leaves out the score's title as well. It comes
// from a round without an entry and from the card event, whose cards and bonus list have panels of
// their own.
std::u16string StuntScoreValue(const StuntRules& rules, const StuntPlayerRecord& record, int32_t raceTime) {
  const int32_t round = rules.Round;
  const StuntRound* e = record.RoundAt(round);
  if (!e) return {};
  switch (rules.Kind()) {
    case STUNT_TOLLWICK:
      return {};
    case STUNT_HIGHJUMP:
    case STUNT_SKIJUMP:
      return Distance(e->FloatScore);
    case STUNT_DARTS: {
      // A round value of 25 is shown as 50; other values are shown as they are.
      const int32_t value = rules.GetRoundValue(round);
      return Formatted(u"%d", value == 25 ? 50 : value, 0);
    }
    case STUNT_FIELDGOAL: {
      // A score of 0 stands for a kick not judged yet, and the race time fills in for it.
      int32_t v = e->IntScore;
      // The flight's clock runs on until the kick is judged.
      if (v == 0 && raceTime >= 1) v = raceTime;
      // Milliseconds become seconds and hundredths, cut off: 12345 gives 12345 / 1000 = 12 and
      // 1234 % 100 = 34, so 12''34.
      return Formatted(u"%02d''%02d", v / 1000, v / 10 % 100);
    }
    case STUNT_BOWLING: {
      // Rounds before the fifth show two boxes, and the fifth shows three. A ball without a grade
      // keeps its box with a blank inside, so the width does not depend on how many balls were
      // thrown.
      const BowlingMarkSet marks = BowlingMarks(record, round);
      std::u16string text;
      for (int b = 0; b < (round >= 5 ? 3 : 2); ++b) {
        text += u'[';
        text += BowlingGradeSymbol(marks.m[b]);
        text += u']';
      }
      return text;
    }
    default:
      return Formatted(u"%d", e->IntScore, 0);
  }
}

// --- the card events -------------------------------------------------------------

void RaceHud::QueueCardEvent(const int32_t event[5]) {
  // Once the array is full, further events are dropped. The card panels read the first
  // cardEventCount entries, and an entry's index is also its row in the bonus list.
  if (cardEventCount >= kCardEvents) return;
  cardEvents[cardEventCount++] = {event[0], event[1], event[2], event[3], event[4] != 0};
}

// --- the launch meter and the flight controls --------------------------------------

void RaceHud::DrawStuntMeter(float x, float y) {
  // The base stands for the whole meter: without its sprite neither the arcs nor the number are
  // drawn.
  const AtlasSprite* base = sprites_[kStuntBase];
  if (!base) return;
  const HudLayout& l = Layout();
  DrawAt(base, x + l.StuntBaseOffset.x, y + l.StuntBaseOffset.y);
  const LaunchSettings& launch = RagdollLaunch();
  // Bounded so that the needle, the filled arc and the number stay within the launch range.
  const float fraction = std::clamp(participant_.meterValue, 0.0f, 1.0f);
  const float range = launch.MaxAngle - launch.MinAngle;
  // The settings are in radians and the number is in whole degrees, rounded down. With a range of
  // 10 to 60 degrees and a meter value of 0.25 the angle is 10 + 12.5 = 22.5, shown as 22.
  const int32_t shown = int32_t(std::floor((range * fraction + launch.MinAngle) * kDegrees));
  const float top = launch.MaxAngle * kDegrees;
  // The factor is 2 / pi, so k maps a quarter turn of launch angle onto the whole way from
  // StuntAngleMinMax.x to its y. A launch angle of 45 degrees therefore lands halfway between the
  // two.
  const float k = (l.StuntAngleMinMax.y - l.StuntAngleMinMax.x) * 0.63661975f;
  // The arcs begin at the smallest launch angle, not at the dial's own start. The coloured arc
  // covers the filled part and the meter's arc the whole range.
  const float start = k * launch.MinAngle + l.StuntAngleMinMax.x;
  const float span = k * range, filled = span * fraction;
  // A mark stands for 0, 20, 40, 60 or 80 degrees; those above the range
  // are dark, and drawn under the arcs.
  const auto marks = [&](Sprite sprite, bool dark) {
    // Called once for each sprite set, so each mark belongs to exactly one of the two passes. With
    // a top of 50 degrees the marks 0, 20 and 40 are drawn by the plain pass, 60 and 80 by the
    // dark one.
    for (int i = 0; i < 5; ++i)
      if ((top < float(20 * i)) == dark && PickFrame(sprites_[sprite], i))
        DrawAt(sprites_[sprite], x + l.StuntAngleNumberOffset[i].x, y + l.StuntAngleNumberOffset[i].y);
  };
  marks(kStuntNumbersDark, true);
  if (SetMaterial(sprites_[kStuntColour]))
    Draw2DArc(sprites_[kStuntColour], x + l.StuntMeterAngleOffset.x, y + l.StuntMeterAngleOffset.y, start, filled,
              {-0.02f, 1.02f}, 1.0f, 1.0f);
  if (SetMaterial(sprites_[kStuntMeter]))
    Draw2DArc(sprites_[kStuntMeter], x + l.StuntMeterOffset.x, y + l.StuntMeterOffset.y, start, span, {-0.02f, 1.02f},
              1.0f, 1.0f);
  marks(kStuntNumbers, false);
  // The needle points at the end of the filled arc; the quarter turn taken off leads from the
  // arc's angles to the rotation of the needle's picture.
  if (SetMaterial(sprites_[kStuntNeedle]))
    Draw2DRotatedQuad(nullptr, sprites_[kStuntNeedle], {l.StuntNeedlePivot.x, l.StuntNeedlePivot.y},
                      x + l.StuntNeedleOffset.x, y + l.StuntNeedleOffset.y, start + filled - kPi / 2, 1.0f, 1.0f);
  char16_t angle[24];
  FormatWide(angle, std::size(angle), u"%d\u00B0", int(shown));
  DrawHudText("HUDNumbers", angle, (x + l.StuntAngleOffset.x) * sx_, (y + l.StuntAngleOffset.y) * sy_, HudAlign::kLeft,
              sx_, sy_, HudColour(kNumberColour));
}

// The arrows and their caption appear only during the flight, launch phase 3. The button hint is
// drawn in the other phases too, with a label of its own.
void RaceHud::DrawStuntControls(float x, float y) {
  if (!sprites_[kStuntUp]) return;
  const HudLayout& l = Layout();
  const bool flying = participant_.launchPhase == 3;
  InputController* input = participant_.input;
  if (flying) {
    // Up, right, down, left: the stick's part in each direction, or all of
    // it while the direction's button is held.
    float lit[4] = {};
    // Stays all zero without an input device, and the arrows are then drawn unlit.
    if (input) {
      float h = 0, v = 0;
      input->GetAxis(3, &h);
      input->GetAxis(4, &v);
      // Splits each axis into two directions that are not negative: v = 0.6 gives up 0.6 and down
      // 0, v = -0.6 the reverse. A held button then replaces the stick's part with 1.
      lit[0] = std::max(v, 0.0f), lit[1] = std::max(h, 0.0f), lit[2] = std::max(-v, 0.0f), lit[3] = std::max(-h, 0.0f);
      const int buttons[4] = {12, 1, 13, 0};
      for (int k = 0; k < 4; ++k)
        if (input->RawButtonHeld(buttons[k])) lit[k] = 1.0f;
    }
    const Sprite plain[4] = {kStuntUp, kStuntRight, kStuntDown, kStuntLeft};
    const Sprite bright[4] = {kStuntUpLit, kStuntRightLit, kStuntDownLit, kStuntLeftLit};
    for (int k = 0; k < 4; ++k) {
      const float ax = x + l.StuntArrowOffset[k].x, ay = y + l.StuntArrowOffset[k].y;
      DrawAt(sprites_[plain[k]], ax, ay);
      // The bright arrow goes over the plain one with the input as its opacity, so a half-pushed
      // stick lights it halfway. The bound keeps an axis value above 1 from exceeding full
      // opacity.
      DrawAt(sprites_[bright[k]], ax, ay, std::min(lit[k], 1.0f));
    }
  }
  const StuntRules* stunt = Stunt();
  const bool skipping = stunt && stunt->Kind() == STUNT_STONESKIPPING;
  // Phrase 1904 is for the time before the flight. In flight it is 1902, dimmed when no nudges are
  // left, or for stone skipping 1903, dimmed while the skim is armed.
  int32_t label = 1904;
  bool dimmed = false;
  if (flying && !skipping) {
    label = 1902;
    dimmed = participant_.nudgesLeft == 0;
  } else if (flying) {
    label = 1903;
    dimmed = participant_.skimArmed;
  }
  // A key's name is wider than a picture: it reads as the hint's first
  // word, a space before the label on the label's line, reaching left as
  // far as it needs (the panel stands at the screen's right).
  const float labelX = x + l.StuntNudgeOffset.x, labelY = y + l.StuntNudgeOffset.y;
  // The measured width is already scaled, so it is divided by sx_ to return to layout units;
  // DrawButtonIcon multiplies by sx_ again. The test keeps a zero scale from dividing.
  const float space = sx_ > 0 ? MeasureHudText("Title", u" ", sx_, sy_) / sx_ : 0.0f;
  // A dimmed hint draws its button at about half opacity, along with the dimmed label below.
  DrawButtonIcon(x + l.StuntNudgeButtonOffset.x, y + l.StuntNudgeButtonOffset.y, dimmed ? 0x7FFFFFFFu : 0xFFFFFFFFu,
                 kNudgeAction, labelX - space, labelY);
  if (flying) {
    // Centred over the up arrow: starting at the controls' left edge, the
    // word ran past the screen's right edge.
    const AtlasSprite* up = sprites_[kStuntUp];
    const float centre = x + l.StuntArrowOffset[0].x + (up ? up->Size()[0] / 2 : 0.0f) + l.StuntAftertouchOffset.x;
    DrawHudText("Title", Phrase(1901), centre * sx_, (y + l.StuntAftertouchOffset.y) * sy_, HudAlign::kCentre, sx_, sy_,
                HudColour(kTextColour));
  }
  DrawHudText("Title", Phrase(label), labelX * sx_, labelY * sy_, HudAlign::kLeft, sx_, sy_,
              HudColour(dimmed ? kDimColour : kTextColour));
}

// An empty name tells DrawButtonIcon to draw a picture instead. That happens without an input
// device, for a place with no action, and for an action that is unbound or not bound to a key.
std::u16string RaceHud::BoundKeyName(int position) const {
  InputController* input = participant_.input;
  if (!input) return {};
  // A position is a place in the device's layout, not an action. It must be turned into the
  // action's row first, and the row is checked before it is used as an index.
  const int row = ControlLayout::ActionAt(input->GetBindings().layout, position);
  if (row < 0 || row >= kActionCount) return {};
  const ActionBinding& binding = input->GetBindings().Row(row);
  if (binding.kind != kBindingKey || binding.IsEmpty()) return {};
  std::u16string name;
  // Going through uint8_t keeps a byte above 127 from being extended as a negative number: 0xE9
  // becomes U+00E9, not U+FFE9.
  for (const char* c = input->GetBindings().Name(row); *c; ++c) name += char16_t(uint8_t(*c));
  return name;
}

// Draws either the bound key's name or a button picture. The picture is centred on x, y; the name
// ends at nameRight and has its top at nameTop. All four are layout units, scaled here. Despite
// its name, action is a place in the layout.
void RaceHud::DrawButtonIcon(float x, float y, uint32_t colour, int action, float nameRight, float nameTop) {
  InputController* input = participant_.input;
  if (!input || !gameButtonText) return;
  // The flight reads its buttons by their place in the device's layout:
  // the binding is that of the action at the place. Only a controller's
  // triggers have pictures of their own; a key code that happens to share
  // their numbers is a plain button.
  const int row = ControlLayout::ActionAt(input->GetBindings().layout, action);
  const ActionBinding* binding = row >= 0 && row < kActionCount ? &input->GetBindings().Row(row) : nullptr;
  // A key has no picture of its own: its name, as the player bound it,
  // over a shadow that keeps it readable on the sky and the car.
  if (const std::u16string name = BoundKeyName(action); !name.empty()) {
    // While the button is held the name moves by one unit to where its shadow was, and the shadow
    // is left out, so it looks pressed in.
    const bool held = input->RawButtonHeld(action);
    const float right = nameRight + (held ? 1.0f : 0.0f), top = nameTop + (held ? 1.0f : 0.0f);
    if (!held)
      DrawHudText("Title", name, (right + 1.0f) * sx_, (top + 1.0f) * sy_, HudAlign::kRight, sx_, sy_, 0xFF000000u);
    DrawHudText("Title", name, right * sx_, top * sy_, HudAlign::kRight, sx_, sy_, colour);
    return;
  }
  int icon = 19;
  if (binding && binding->kind != kBindingKey && binding->code == kButtonLeftTrigger) icon = 24;
  if (binding && binding->kind != kBindingKey && binding->code == kButtonRightTrigger) icon = 25;
  const AtlasSprite* sprite = gameButtonText->ButtonIcon(icon);
  if (!SetMaterial(sprite)) return;
  float offset = 1.0f;
  // The black copy normally lies one unit right of and below the picture. While the button is held
  // the picture moves there and the offset drops to 0, so the copy is covered and the button looks
  // pressed.
  if (input->RawButtonHeld(action)) x += 1.0f, y += 1.0f, offset = 0.0f;
  const auto size = sprite->Size();
  const float w = size[0], h = size[1];
  const uint32_t black = 0xFF000000u;
  // The shadow has to come first, or it would lie over the picture.
  SpriteAtlas::DrawSpriteRect(sprite, (x + offset - w / 2) * sx_, (y + offset - h / 2) * sy_, w * sx_, h * sy_, &black);
  SpriteAtlas::DrawSpriteRect(sprite, (x - w / 2) * sx_, (y - h / 2) * sy_, w * sx_, h * sy_, &colour);
}

// --- the stunt rules panel ------------------------------------------------------

void RaceHud::DrawStuntPanel(const Area& a) {
  // Draws the round line for every stunt type. The switch then adds the type's own panel and picks
  // the score's title, and the score comes last because an empty value suppresses the title too.
  const StuntRules* stunt = Stunt();
  if (!stunt) return;
  const HudLayout& l = Layout();
  const uint32_t text = HudColour(kTextColour), value = HudColour(kValueColour);
  DrawHudText("Title", Phrase(2094), (a.x + l.StuntRoundTitleOffset.x) * sx_, (a.y + l.StuntRoundTitleOffset.y) * sy_,
              HudAlign::kRight, sx_, sy_, text);
  DrawHudText("HUDNumbers", Formatted(u"%d/%d", stunt->Round, stunt->RoundsPerPlayer),
              (a.x + l.StuntRoundOffset.x) * sx_, (a.y + l.StuntRoundOffset.y) * sy_, HudAlign::kLeft, sx_, sy_, value);

  // Types that set no title of their own keep this one. For the card event it is not drawn, since
  // StuntScoreValue gives that event no text.
  int32_t title = 2095;
  switch (stunt->Kind()) {
    case STUNT_CURLING:
      DrawCurlingHouse(a.x + l.CurlingOffset.x, a.y + l.CurlingOffset.y);
      break;
    case STUNT_HIGHJUMP:
      title = 2096;
      break;
    case STUNT_DARTS:
      DrawDartsTarget(a.x + l.DartsOffset.x, a.y + l.DartsOffset.y);
      title = 2097;
      break;
    case STUNT_TOLLWICK:
      DrawCards(a.x + l.CardsOffset.x, a.y + l.CardsOffset.y);
      DrawCardBonuses(a.x + l.CardBonusOffset.x, a.y + l.CardBonusOffset.y);
      break;
    case STUNT_SKIJUMP:
      title = 2099;
      break;
    case STUNT_FIELDGOAL:
      title = 2100;
      break;
    case STUNT_BOWLING:
      DrawBowlingPins(a.x + l.BowlingOffset.x, a.y + l.BowlingOffset.y);
      break;
    case STUNT_SOCCER:
      DrawSoccerGoal(a.x + l.SoccerOffset.x, a.y + l.SoccerOffset.y);
      break;
    default:
      break;
  }
  // The score is that of this view's participant, who need not be the one whose turn it is.
  // Without a stunt record only the round line and the type's panel remain.
  const StuntPlayerRecord* record = stunt->StuntRecord(participant_.playerNumber);
  const std::u16string score = record ? StuntScoreValue(*stunt, *record, Now()) : std::u16string();
  if (score.empty()) return;
  DrawHudText("Title", Phrase(title), (a.x + l.StuntScoreTitleOffset.x) * sx_, (a.y + l.StuntScoreTitleOffset.y) * sy_,
              HudAlign::kRight, sx_, sy_, text);
  DrawHudText("HUDNumbers", score, (a.x + l.StuntScoreOffset.x) * sx_, (a.y + l.StuntScoreOffset.y) * sy_,
              HudAlign::kLeft, sx_, sy_, value);
}

// --- the stunt types' panels -------------------------------------------------------

void RaceHud::DrawBowlingPins(float x, float y) {
  const AtlasSprite* full = sprites_[kBowlingFull];
  const StuntRules* stunt = Stunt();
  if (!full || !stunt) return;
  const StuntPlayerRecord* record = stunt->StuntRecord(participant_.playerNumber);
  const StuntRound* round = record ? record->RoundAt(stunt->Round) : nullptr;
  // The pins up for the ball being thrown, less those it has knocked down.
  int32_t standing[10] = {};
  // Without an entry for the round all places stay 0, and ten empty pins are drawn.
  if (round) {
    // The ball's number less one indexes pinsDown, so the turn is held to 1..3.
    const int32_t ball = std::clamp(stunt->Turn, 1, 3);
    // Fills in the pins set up for this ball; the loop below then removes those it has already
    // knocked down, so the panel changes while the ball is still rolling.
    PinsForNextBall(stunt->Round, standing, *record, ball);
    for (int k = 0; k < 10; ++k)
      if (round->pinsDown[ball - 1][k]) standing[k] = 0;
  }
  // Pins in a row are 1.1 sprite widths apart, and rows are one sprite height apart.
  const float d = 1.1f * full->Size()[0], e = full->Size()[1];
  // Columns and rows of the pins in units of that spacing: four in the top row, then three, two
  // and one, each row moved in by half a place. With a pin 10 wide the fifth entry, {2.5, 1},
  // lands at 2.5 * 11 = 27.5 from the left, one height down.
  static constexpr float kPlace[10][2] = {{3, 0}, {2, 0}, {1, 0}, {0, 0}, {2.5f, 1}, {1.5f, 1}, {0.5f, 1}, {2, 2}, {1, 2}, {1.5f, 3}};
  for (int k = 0; k < 10; ++k)
    DrawAt(standing[k] ? full : sprites_[kBowlingEmpty], x + kPlace[k][0] * d, y + kPlace[k][1] * e);
}

// Shows the stones of every participant with a stunt record, not just this view's, so each stone
// is tinted with its player's colour.
void RaceHud::DrawCurlingHouse(float x, float y) {
  const AtlasSprite* house = sprites_[kCurling];
  const StuntRules* stunt = Stunt();
  if (!house || !stunt || !currentRaceSession) return;
  DrawAt(house, x, y);
  const float w = house->Size()[0], h = house->Size()[1];
  // FloatScore is compared as a distance: stones up to a tenth beyond the radius still show, which
  // matches the 1.1 bound on their coordinates below.
  const float reach = 1.1f * stunt->Targets().curling.radius;
  for (const Player* p : currentRaceSession->AllParticipants()) {
    const StuntPlayerRecord* record = p ? stunt->StuntRecord(p->playerNumber) : nullptr;
    if (!record) continue;
    const uint32_t colour = HudColour(p->colour);
    for (int32_t r = 1; r <= 3; ++r) {
      const StuntRound& stone = record->rounds[r - 1];
      // A round not played yet can have a score of 0, which would pass as a stone in the middle.
      // It therefore needs a finished round or a hit position other than the origin.
      const bool thrown = stone.RoundFinished || stone.hitPosition[0] != 0 || stone.hitPosition[1] != 0 ||
                          stone.hitPosition[2] != 0;
      // Written as a negated comparison so that a score that is not a number is left out as well.
      if (!thrown || !(stone.FloatScore < reach)) continue;
      // The coordinates run from -1 to 1 across the house: 0 is its centre, -1 the left or upper
      // edge, and the bound of 1.1 lands at 1.05 of the size, just outside the picture.
      const float u = std::clamp(stone.hitCoords[0], -1.1f, 1.1f), v = std::clamp(stone.hitCoords[1], -1.1f, 1.1f);
      DrawCentred(sprites_[kCurlingPlayer], x + (u * 0.5f + 0.5f) * w, y + (v * 0.5f + 0.5f) * h, &colour);
    }
  }
}

void RaceHud::DrawSoccerGoal(float x, float y) {
  const AtlasSprite* goal = sprites_[kSoccer];
  const StuntRules* stunt = Stunt();
  if (!goal || !stunt) return;
  DrawAt(goal, x, y);
  const HudLayout& l = Layout();
  // The rectangle holds two opposite corners, not a corner and a size.
  const float x0 = l.SoccerGoalRect.x, y0 = l.SoccerGoalRect.y, x1 = l.SoccerGoalRect.z, y1 = l.SoccerGoalRect.w;
  const StuntPlayerRecord* record = stunt->StuntRecord(participant_.playerNumber);
  // The test for a record is part of the loop's condition, so a participant without one gets no
  // marks, though the goal, the points and the goalkeeper are still drawn.
  for (int32_t r = 1; record && r <= 4; ++r) {
    const StuntRound& shot = record->rounds[r - 1];
    // A shot that scored nothing leaves no mark.
    if (shot.IntScore == 0) continue;
    // The hit is stored as shares of the goal's width and height: 0.5 for both puts the mark in
    // the middle of the rectangle. The bounds keep it inside the frame.
    const float fx = std::clamp(shot.goalPosition[0], 0.0f, 1.0f), fy = std::clamp(shot.goalPosition[1], 0.0f, 1.0f);
    DrawCentred(sprites_[r == stunt->Round ? kSoccerCurrentHit : kSoccerPreviousHit], x + x0 + fx * (x1 - x0),
                y + y0 + fy * (y1 - y0));
  }
  // The loop uses one index for this table, cornerScored and SoccerPoints, so the three must keep
  // the same order.
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (int c = 0; c < 4; ++c) {
    // A corner this participant has already scored in loses its number.
    if (record && record->cornerScored[c]) continue;
    DrawHudText("FontMedium", Formatted(u"%d", stunt->Settings().SoccerPoints[c], 0), (x + corners[c][0]) * sx_,
                (y + corners[c][1] - 8) * sy_, HudAlign::kCentre, sx_, sy_, HudColour(kValueColour));
  }
  if (const AtlasSprite* goalie = sprites_[kSoccerGoalie]) {
    const float p = std::clamp(stunt->goalkeeperPosition, 0.0f, 1.0f);
    // The position 0..1 is spread over the goalkeeper's range, which is itself a share of the
    // goal's width. With a range of 0.2 to 0.8, position 0.5 gives 0.5 of that width, and half the
    // sprite is taken off to centre it.
    const float travel = (l.SoccerGoalieXRange.y - l.SoccerGoalieXRange.x) * p + l.SoccerGoalieXRange.x;
    DrawAt(goalie, x + (x1 - x0) * travel - goalie->Size()[0] / 2, y + l.SoccerGoalieYOffset);
  }
}

// Each of the five cards shows its face or an empty place, and glows when one of the queued events
// applies to it.
void RaceHud::DrawCards(float x, float y) {
  const AtlasSprite* empty = sprites_[kCardEmpty];
  const StuntRules* stunt = Stunt();
  if (!empty || !stunt) return;
  const StuntPlayerRecord* record = stunt->StuntRecord(participant_.playerNumber);
  if (!record) return;
  const HudLayout& l = Layout();
  const int32_t t = Now();
  const float width = empty->Size()[0];
  // Runs backwards so that the first card is drawn last and lies on top where cards overlap.
  for (int j = 4; j >= 0; --j) {
    const StuntRound& card = record->rounds[j];
    // The slot may be a fraction, which puts a card between two places: 2.5 is two and a half card
    // widths from the left. A slot that is not finite falls back to the card's own place.
    const float slot = std::isfinite(card.cardSlot) ? std::clamp(card.cardSlot, -1.0f, 10.0f) : float(j);
    const float cx = x + width * slot;
    // A suit or value that names no frame (peers' data) shows as no card.
    const bool drawn = card.cardValue != 0 && card.cardSuit >= 1 && card.cardSuit <= 4 &&
                       PickFrame(sprites_[kCardSuit], card.cardSuit - 1) &&
                       PickFrame(sprites_[kCardNumber], card.cardValue - 2) && sprites_[kCardBg];
    // The test above has also picked the frames used here: suits 1..4 are frames 0..3, and card
    // values start at 2 for frame 0.
    if (drawn) {
      DrawAt(sprites_[kCardBg], cx, y);
      const uint32_t colour = HudColour(kSuitColour[card.cardSuit - 1]);
      const float sw = sprites_[kCardSuit]->Size()[0], nw = sprites_[kCardNumber]->Size()[0];
      DrawAt(sprites_[kCardSuit], cx + l.CardSuitOffset.x - sw / 2, y + l.CardSuitOffset.y, 1.0f, &colour);
      DrawAt(sprites_[kCardNumber], cx + l.CardNumberOffset.x - nw / 2, y + l.CardNumberOffset.y, 1.0f, &colour);
    } else {
      DrawAt(empty, cx, y);
    }
    float glow = 0.0f;
    bool lit = false;
    for (int i = 0; i < cardEventCount; ++i) {
      CardEvent& event = cardEvents[i];
      // An event applies to the card it names, counted from 1, while kinds 4 and 5 light all five
      // cards. It starts once its show time has passed.
      if (!(event.showTime < t) || !(event.card == j + 1 || event.kind == 4 || event.kind == 5)) continue;
      // Fades from 1 to 0 in 500 ms; after 250 ms it is 1 - 250 * 0.002 = 0.5. The 64-bit
      // difference cannot overflow. If several events fit the card, the last one in the queue
      // decides the glow.
      glow = 1.0f - float(int64_t(t) - event.showTime) * 0.002f;
      lit = true;
      if (!event.soundPlayed) {
        // The flag belongs to the event, not the card, so an event that lights all five cards
        // sounds once, and later frames stay silent.
        event.soundPlayed = true;
        if (gameSound) gameSound->PlayMenuSound(kCardSound);
      }
    }
    if (lit && glow > 0.0f) DrawAt(sprites_[kCardGlow], cx, y, glow);
  }
}

void RaceHud::DrawCardBonuses(float x, float y) {
  const int32_t t = Now();
  // The bar waits for the first event that is due, so no empty list is shown.
  const bool any = std::any_of(cardEvents, cardEvents + cardEventCount, [&](const CardEvent& e) { return e.showTime < t; });
  if (!any) return;
  const HudLayout& l = Layout();
  // The bar's centre piece behind the list, stretched from the screen's
  // edge to the values' right end.
  if (const AtlasSprite* bar = sprites_[kBorder1Centre]; SetMaterial(bar)) {
    const auto uv = bar->TextureRect();
    Draw2DQuad(0, y, 1.0f, {x + float(l.CardBonusWidth) + 8.0f, bar->Size()[1]}, {uv[0], uv[1]}, {uv[2], uv[3]},
               nullptr);
  }
  for (int i = 0; i < cardEventCount; ++i) {
    const CardEvent& event = cardEvents[i];
    // The kind also selects the phrase, 2104 to 2108, so values outside 1..5 are left out.
    if (event.showTime > t || event.kind < 1 || event.kind > 5) continue;
    // The row comes from the event's place in the queue, so an event still to come leaves its row
    // free and the others do not move when it appears.
    const float row = (y + float(l.CardBonusYSize) * float(i)) * sy_;
    DrawHudText("Title", Phrase(2103 + event.kind), x * sx_, row, HudAlign::kLeft, sx_, sy_, HudColour(kTextColour));
    // Kind 1 shows its value plainly, the others as an addition: 40 against +40.
    DrawHudText("Title", Formatted(event.kind == 1 ? u"%d" : u"+%d", event.value, 0),
                (x + float(l.CardBonusWidth)) * sx_, row, HudAlign::kRight, sx_, sy_, HudColour(kValueColour));
  }
}

void RaceHud::DrawDartsTarget(float x, float y) {
  const AtlasSprite* board = sprites_[kDarts];
  const StuntRules* stunt = Stunt();
  if (!board || !stunt) return;
  const HudLayout& l = Layout();
  const int32_t round = stunt->Round;
  const int ring = DartsRingFrame(round);
  DrawAt(board, x, y);
  const float cx = x + board->Size()[0] / 2, cy = y + board->Size()[1] / 2;
  // The ring that counts this round goes over the board, before the target pieces are laid on top.
  if (PickFrame(sprites_[kDartsValid], ring)) DrawCentred(sprites_[kDartsValid], cx, cy);
  const float angle = DartsRingAngle(round, stunt->GetRoundValue(round));
  // The pivot is the point of the sprite that sits on the board's centre, so the piece swings
  // round the board to its number. Each ring's picture has its own pivot, and the glow's differs
  // from the target's; rounds past the fifth keep the middle.
  HudPoint pivot{0.5f, 0.5f}, glowPivot{0.5f, 0.5f};
  if (ring == 0) pivot = l.DartsSinglePivot, glowPivot = l.DartsSingleHilitePivot;
  if (ring == 1) pivot = l.DartsDoublePivot, glowPivot = l.DartsDoubleHilitePivot;
  if (ring == 2) pivot = l.DartsTriplePivot, glowPivot = l.DartsTripleHilitePivot;
  // The glow comes first in the list so that it lies under the target.
  for (auto [sprite, p] : {std::pair{kDartsTargetGlow, glowPivot}, std::pair{kDartsTarget, pivot}}) {
    AtlasSprite* s = sprites_[sprite];
    if (!s || !SetMaterial(s)) continue;
    // Both sprites use the frame of the same ring, picked before the quad is drawn because the
    // sprite may still hold another ring's frame.
    PickFrame(s, ring);
    Draw2DRotatedQuad(nullptr, s, {p.x, p.y}, cx, cy, angle, 1.0f, 1.0f);
  }
}

}  // namespace vv

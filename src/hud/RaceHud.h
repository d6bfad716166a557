#pragma once

// A local human participant's race HUD over its view: the background bars
// at the top of the HUD area with the rules' panel on them (place and lap,
// the derby's cars left and idle time, the test drive's car and top
// speed, the tag game's role and time left), the centre bar between them that shows one piece of news at a
// time (help, the lap time, a centre message, a network notice, the time
// left), the bonus messages, the timed texts, and the panels (speedometer,
// minimap, damage meter, stunt panels, player list); what shows once the
// event is over is the in-game flow's pages. Everything is placed from HudLayout in units
// of the 640 x 480 virtual screen over the HUD area: the participant's
// viewport inset by the layout's padding. Times are the participant's race
// clock. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "game/GameHud.h"
#include "hud/HudMessageQueue.h"
#include "render/SpriteAtlas.h"

namespace vv {

class Player;
struct HudLayout;

class RaceHud : public GameHud {
 public:
  static constexpr int kRows = 8;
  static constexpr int kCentreSlots = 8;
  static constexpr int kMaxLines = 8;
  // Buffers with their terminators: status and notice texts, centre lines;
  // network lines keep 30 units.
  static constexpr size_t kTextUnits = 256, kCentreUnits = 128, kLineUnits = 30;
  static constexpr int32_t kStatusMs = 1250, kNoticeMs = 4000;

  // Sprites by role; a handle stays null when its atlas lacks it.
  enum Sprite {
    kPlayerListIcon, kPlayerListSpeaker, kSpeedoNitro, kSpeedoMeter, kSpeedoNeedle, kSpeedoKph, kSpeedoMph,
    kBonusIcon, kBorder3Left, kBorder1Centre, kBorder1Right, kBorder2Left, kBorder2Centre, kBorder4Right,
    kSpeedoNitroAdditive, kBonusIconAdditive, kNitroFlame, kNitroText, kNitroTextAdditive,
    kDerbyTriangle, kDamageNameBg, kDamageBarBg, kDamageFaceBg, kDamageBar, kDamageBarCap,
    kFace0, kFace6 = kFace0 + 6, kFacePlayer, kDamageBarAdditive,
    kStuntMeter, kStuntNeedle, kStuntBase, kStuntNumbers, kStuntNumbersDark, kStuntUp, kStuntRight, kStuntDown,
    kStuntLeft, kStuntUpLit, kStuntRightLit, kStuntDownLit, kStuntLeftLit, kStuntColour,
    kBowlingEmpty, kBowlingFull, kCurlingPlayer, kSoccer, kSoccerGoalie, kSoccerCurrentHit, kSoccerPreviousHit,
    kCardEmpty, kCardBg, kCardSuit, kCardNumber, kDartsValid, kDartsTarget, kCurling, kDarts, kCardGlow,
    kDartsTargetGlow, kSplitNitroBg, kSplitNitro, kSpriteCount
  };

  // The HUD area of a frame, virtual units.
  struct Area {
    float x = 0, y = 0, w = 0, h = 0;
  };

  struct Row {
    int32_t playerNumber = 0;
    float displayedRow = 0;
  };
  struct Line {
    int32_t kind = 0;  // 0 joined, 1 left, 2 new host, 3 this machine hosts
    char16_t text[kLineUnits + 1] = {};
    int32_t time = 0;  // entry 0's: when it went up
  };

  // Binds the layout (once per database), makes the four text effects in
  // the in-game flow's list, then resets.
  explicit RaceHud(Player& participant);
  ~RaceHud() override;
  RaceHud(const RaceHud&) = delete;
  RaceHud& operator=(const RaceHud&) = delete;

  // The player rows and the name column; every timed message cleared. The
  // list's forced-on flag and opacity stay.
  void Reset() override;
  // The rows of the race's participants (at most eight) and the name
  // column, at the HUD's scale.
  void BuildRows();
  // The screen size and scale, then the atlases the race's rules need.
  void LoadSprites();
  const AtlasSprite* SpriteOf(Sprite s) const { return sprites_[s]; }
  // Puts a sprite in place of the loaded one (the panels' own tests).
  void SetSprite(Sprite s, AtlasSprite* sprite) { sprites_[s] = sprite; }

  // GameHud.
  void Draw() override;
  // Line 1, line 2, whether line 2 is in big numbers, and line 2's scale.
  void ShowCenterMessage(std::u16string_view line1, std::u16string_view line2, int32_t bigNumbers,
                         float scale) override;
  void ShowNoticeOnce() override;
  void Mark() override { centreBlocked = true; }
  void DrawSmallText(float x, float y, int32_t paletteColour, std::u16string_view text) override;
  void QueueEvent(const Message& message) override;
  void SetPriorityMessage(int32_t kind, int32_t lapTimeMs) override;
  void AddLine(int32_t kind, std::u16string_view text, int32_t raceTime) override;
  void SetStatusText(std::u16string_view text) override;
  void RemoveStatusText() override;

  // The frame's parts.
  void DrawViewRaceHud();
  void DrawPerformerBanner(float x, float y);
  // What an online stunt's watcher sees in its area: the performer's
  // banner and, while the performer's stream is behind (the flow's
  // buffering flag), the waiting indicator. Nothing for the performer and
  // outside online stunts.
  void DrawWatcherPanels(const Area& area);
  void DrawLeftBar(float x, float y, float end, float opacity);
  void DrawCentreBar(float x, float y, float w, float opacity);
  void DrawRightBar(float x, float y, float w, float opacity);
  // The HUD area this frame; false when the race screen has no viewport
  // for the participant.
  bool GetArea(Area& out);

  // The centre bar (HudMessages.cpp).
  // The participant's help lines for the frame at race time t: the camera
  // key in the first seconds after the go (the derby's own flag in a
  // derby), the reset after a while stuck off the track, the wrong way.
  void UpdateHints(int32_t t);
  static constexpr int32_t kStartHintMs = 5000, kOffTrackHintMs = 3000;
  bool hint1 = false, hint2 = false, hint3 = false, derbyHint = false;
  int SelectCentreInfo();
  float UpdateCentreInfoFades(int info, int32_t t);
  void DrawCentreSlots(const Area& area, int32_t t);
  void DrawTimedTexts(int32_t dt);
  void AddMessageLine(int32_t time, std::u16string_view text);
  void AddHighlightedMessageLine(int32_t time, std::u16string_view text);
  void AddSpecialMessageLine(int32_t time, bool isSelf, std::u16string_view text);
  void PopMessageLine(int32_t time);

  Player& Participant() const { return participant_; }
  const HudLayout& Layout() const;
  // The participant's race time now.
  int32_t Now() const;
  // The HUD's scale: device pixels per virtual unit.
  float ScaleX() const { return sx_; }
  float ScaleY() const { return sy_; }
  // Whether the view sits in the lower half of a split screen.
  bool LowerSplitView(const Area& area) const;

  // The player list at the left edge (PlayerList.cpp): advanced and drawn
  // for the HUD's owner at a virtual place. The display switch shows it
  // whatever the voices do, until pressed again.
  void DrawPlayerList(const Player& owner, float x, float y);
  void ToggleDisplay() override { listForcedOn = !listForcedOn; }

  // State, as the panels and the flow read and set it.
  Row rows[kRows];
  int32_t rowCount = 0;
  float nameColumnWidth = 0, listHeight = 0, listOpacity = 0;
  bool listForcedOn = false;
  int32_t talkStart = 0, lastTalk = 0;
  int32_t lastDrawTime = 0;
  bool viewRace = false;
  // The centre bar.
  float slotOpacity[kCentreSlots] = {};
  float centreWidths[2] = {};
  int32_t lapValue = 0, lapStart = 0, lapKind = 0;
  std::u16string centreLine1, centreLine2;
  int32_t centreBigNumbers = 1;
  float centreScale = 1.0f;
  int32_t centreStart = 0;
  bool centreBlocked = false;
  Line lines[kMaxLines];
  int32_t lineCount = 0;
  // Timed texts.
  char16_t statusText[kTextUnits] = {}, noticeText[kTextUnits] = {};
  bool statusShown = false, noticeShown = false;
  int32_t statusElapsed = 0, noticeElapsed = 0;
  // The bonus queue.
  HudMessageQueue::Entry bonus[HudMessageQueue::kCapacity];
  int32_t bonusCount = 0;
  std::u16string bonusText;
  // What the effects draw: the notice and the lap message's extra line.
  std::u16string noticeLine, lapLine;
  // The text effects of the in-game flow's list.
  int bonusEffect = -1, lapEffect = -1, centreEffects[2] = {-1, -1};
  // The test drive's car name.
  char16_t carName[64] = {};

  // --- The stunt panels (StuntPanels.cpp) ---
  // The card game's events {kind 1..5, card 1..5, value, show time on the
  // race clock, sound played}; further events past the seventh are dropped.
  static constexpr int kCardEvents = 7;
  struct CardEvent {
    int32_t kind = 0, card = 0, value = 0, showTime = 0;
    bool soundPlayed = false;
  };
  CardEvent cardEvents[kCardEvents];
  int32_t cardEventCount = 0;
  void QueueCardEvent(const int32_t event[5]) override;
  // The launch-angle meter and the flight controls of the participant.
  void DrawStuntMeter(float x, float y);
  void DrawStuntControls(float x, float y);
  // The participant's controller picture of an action with its shadow,
  // centred on (x, y). On a key (no picture), the key's name instead, in
  // the hint's own line: ending at `nameRight` with its top at `nameTop`.
  void DrawButtonIcon(float x, float y, uint32_t colour, int action, float nameRight, float nameTop);
  // The name of the key bound at a control position of the participant's
  // device; empty when that is no key (a pad shows pictures).
  std::u16string BoundKeyName(int position) const;
  std::u16string WithBoundKey(std::u16string_view hint, int position) const;
  // The round and score lines and the stunt type's own panel.
  void DrawStuntPanel(const Area& area);
  void DrawBowlingPins(float x, float y);
  void DrawCurlingHouse(float x, float y);
  void DrawSoccerGoal(float x, float y);
  void DrawCards(float x, float y);
  void DrawCardBonuses(float x, float y);
  void DrawDartsTarget(float x, float y);

  // --- The own car's gauges (HudGauges.cpp) and the damage meter
  // (HudDamageMeter.cpp). Positions are virtual units.
  void SetLaunchFlag(bool on) override { frozen = on; }
  void DrawSpeedometer(float x, float y);
  // Ring style around (x, y), or the straight bar with its top-left there.
  void DrawNitroGauge(float x, float y, bool straight);
  void UpdateAndDrawSpeed(float x, float y, bool bottomUnit);
  void DrawSpeedDigits(int32_t value, float x, float y, bool bottomUnit);
  void DrawDerbyMeter(float x, float y);
  // The split screen's nitro bar with the speed digits beside it.
  void DrawSplitScreenMeter(float x, float y);

  // One car on a damage meter.
  struct DamageState {
    Player* target = nullptr;
    float shownHealth = 0;     // at the last draw
    int32_t lastHitTime = 0;   // start of the damage burst
    float pending = 0;         // lost health not yet drained
    int32_t drainEndTime = 0;  // when the pending part reached 0
    float hitStrength = 0;
    int32_t hitTime = 0;
    bool burstPending = false; // the next loss breaks into pieces
  };
  enum { kShown, kFadingIn, kOwn };
  void SetTarget(int32_t playerNumber, float strength) override;
  // The nearest car ahead within the distance and angle (or very close).
  Player* FindDamageTarget(float maxDist, float maxAngle, float closeDist) const;
  // The meter's frame: the scan, the cross-fade and the drawing.
  void UpdateAndDrawDamage(float x, float y);
  void DrawDamageMeter(DamageState& state, float x, float y, float opacity, float scale);
  void DrawDamageBar(DamageState& state, float x, float y, bool mirrored, float opacity, float scale);
  // The derby's markers over the other cars, seen from the first view.
  void DrawDamageIndicators();
  void ClearDamage();
  // A marker's colour by the car's damage (0..1): green through red.
  static uint32_t DamageColour(float damage);

  bool frozen = false;
  int32_t shownSpeed = 0;
  float needleFraction = 0;
  int32_t gearIndex = 1;
  float sparkAccumulator = 0, lastNitroAmount = 0, gainGlow = 0;
  DamageState damage[3];
  int32_t damageHoldTime = 0;
  bool damageCrossFade = false;

 private:
  void DrawBars(const Area& area, float opacity);
  void DrawRacePanel(const Area& area);
  void DrawDerbyPanel(const Area& area);
  void DrawTestPanel(const Area& area);
  // The tag game's boxes (HudHunterPrey.cpp): the role with the times it
  // was taken, and the time left.
  void DrawHunterPreyPanel(const Area& area);
  void DrawPanels(const Area& area);
  void FreeSprites();

  Player& participant_;
  float width_ = 0, height_ = 0, sx_ = 1, sy_ = 1;
  AtlasSprite* sprites_[kSpriteCount] = {};
  SpriteAtlas hud_, nitroFlame_, nitroText_, derby_, damage_, stunt_, stuntColour_, stuntElements1_,
      stuntElements2_, splitNitro_;
};

}  // namespace vv

// The race HUD's stunt panels over the in-game flow's small race with stunt
// rules: the launch meter's marks and angle, the flight arrows and the
// nudge label, the button picture, the score lines by stunt type with the
// record's values bounded, the bowling pins, the darts ring's turn, the
// cards' glow with its sound once per event, and the bonus list. The
// panels draw on a 640 x 480 render device of the headless driver that
// also notes what it is asked for, so that pixels and shapes both show.

#include <cmath>
#include <map>

#include "../game/QuietGameSound.h"
#include "HeadlessWindow.h"
#include "HudCapture.h"
#include "InGameFlowFixture.h"
#include "app/KeyboardController.h"
#include "game/GameButtonText.h"
#include "game/race/RagdollSettings.h"
#include "game/rules/StuntRules.h"
#include "hud/HudLayout.h"
#include "hud/RaceHud.h"
#include "hud/StuntPanels.h"
#include "render/Material.h"
#include "render/TextureCache.h"

namespace vv::test {
namespace {

constexpr float kPi = 3.14159265f;

// A render device that notes the materials, rectangles and quads of
// its 2-D drawing before it draws them.
class RecordingDevice : public RenderDevice {
 public:
  void Set2DMaterial(const Material* material) override {
    RecordingRenderer::Entry e{RecordingRenderer::Op::kMaterial};
    e.material = material;
    entries.push_back(e);
    RenderDevice::Set2DMaterial(material);
  }
  int AddRect(const Rect2D& rect) override {
    RecordingRenderer::Entry e{RecordingRenderer::Op::kRect};
    e.rect = rect;
    entries.push_back(e);
    // The device draws a rectangle as a quad: noted once.
    inRect_ = true;
    const int added = RenderDevice::AddRect(rect);
    inRect_ = false;
    return added;
  }
  int AddQuad(const Vertex2D* vertices) override {
    RecordingRenderer::Entry e{RecordingRenderer::Op::kQuad};
    std::copy(vertices, vertices + 4, e.quad);
    if (!inRect_) entries.push_back(e);
    return RenderDevice::AddQuad(vertices);
  }
  std::vector<RecordingRenderer::Entry> entries;

 private:
  bool inRect_ = false;
};

// A controller whose stick and raw buttons the test sets.
class StickController : public InputController {
 public:
  StickController() : InputController(kControllerTypeGamepad, "stick") {}
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int position) override { return held.count(position) != 0; }
  bool GetAxis(int kind, float* value) override {
    *value = kind == 3 ? h : kind == 4 ? v : 0.0f;
    return true;
  }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  std::set<int> held;
  float h = 0, v = 0;
};

// The front end's button pictures: one sprite, and the indices asked for.
class Icons : public GameButtonText {
 public:
  Icons() {
    material.blendMode = 1;
    icon.material = &material;
    SpriteAtlas::AddFrame(&icon, {20, 10}, {0, 0}, {1, 1});
  }
  void DrawTextWithButtonIcons(Font&, std::u16string_view, float, float) override {}
  const AtlasSprite* ButtonIcon(int index) override {
    asked.push_back(index);
    return &icon;
  }
  Material material;
  AtlasSprite icon;
  std::vector<int> asked;
};

class StuntPanelsTest : public InGameFlowTest {
 protected:
  // One drawn shape: the sprite whose material was set for it, its frame
  // (from the texture rectangle the test gives each frame) and its corners.
  struct Shape {
    int sprite = -1, frame = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t colour = 0;
  };

  static void SetUpTestSuite() {
    device = new RecordingDevice;
    if (!OpenHeadlessWindow(*device, 640, 480)) {
      delete device;
      device = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete device;
    device = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(device, nullptr) << "no window on the headless driver";
    InGameFlowTest::SetUp();
    game->Race().rulesKind = GR_STUNT;
    hud = std::make_unique<RaceHud>(*local);
    local->lastRaceTime = 1000;
    local->input = &stick;
    gameButtonText = &icons;
    gameSound = &sounds;
    savedLaunch = RagdollLaunch();
    // Every stunt sprite, with the frames the panels pick.
    const std::map<RaceHud::Sprite, std::pair<std::array<float, 2>, int>> sizes = {
        {RaceHud::kStuntBase, {{96, 24}, 1}},       {RaceHud::kStuntMeter, {{96, 96}, 1}},
        {RaceHud::kStuntColour, {{96, 96}, 1}},     {RaceHud::kStuntNeedle, {{4, 90}, 1}},
        {RaceHud::kStuntNumbers, {{14, 9}, 5}},     {RaceHud::kStuntNumbersDark, {{14, 9}, 5}},
        {RaceHud::kStuntUp, {{24, 24}, 1}},         {RaceHud::kStuntRight, {{24, 24}, 1}},
        {RaceHud::kStuntDown, {{24, 24}, 1}},       {RaceHud::kStuntLeft, {{24, 24}, 1}},
        {RaceHud::kStuntUpLit, {{24, 24}, 1}},      {RaceHud::kStuntRightLit, {{24, 24}, 1}},
        {RaceHud::kStuntDownLit, {{24, 24}, 1}},    {RaceHud::kStuntLeftLit, {{24, 24}, 1}},
        {RaceHud::kBowlingEmpty, {{10, 20}, 1}},    {RaceHud::kBowlingFull, {{10, 20}, 1}},
        {RaceHud::kCardEmpty, {{24, 32}, 1}},       {RaceHud::kCardBg, {{24, 32}, 1}},
        {RaceHud::kCardGlow, {{24, 32}, 1}},        {RaceHud::kCardSuit, {{10, 10}, 4}},
        {RaceHud::kCardNumber, {{14, 10}, 13}},     {RaceHud::kDarts, {{96, 96}, 1}},
        {RaceHud::kDartsValid, {{64, 64}, 4}},      {RaceHud::kDartsTarget, {{12, 12}, 4}},
        {RaceHud::kDartsTargetGlow, {{20, 20}, 4}}, {RaceHud::kBorder1Centre, {{8, 30}, 1}},
    };
    for (const auto& [sprite, spec] : sizes) {
      AtlasSprite& s = sprites[sprite];
      materials[sprite].blendMode = sprite == RaceHud::kCardGlow || sprite == RaceHud::kDartsTargetGlow ? 3 : 1;
      s.material = &materials[sprite];
      for (int f = 0; f < spec.second; ++f)
        SpriteAtlas::AddFrame(&s, spec.first, {float(f) / 100, 0}, {float(f) / 100 + 0.005f, 1});
      hud->SetSprite(sprite, &s);
    }
  }
  void TearDown() override {
    RagdollLaunch() = savedLaunch;
    gameButtonText = nullptr;
    gameSound = nullptr;
    local->input = nullptr;
    hud.reset();
    currentRules = rules.get();
    stunt.reset();
    Player::race = PlayerRaceContext{};
    InGameFlowTest::TearDown();
  }

  StuntRules& Stunt(int32_t kind) {
    game->Race().stuntType = kind;
    RulesEnvironment env;
    env.race = &game->Race();
    env.queue = queue;
    stunt = std::make_unique<StuntRules>(env);
    stunt->Begin(2, 1);
    stunt->UpdateRecords();
    currentRules = stunt.get();
    return *stunt;
  }
  StuntPlayerRecord& Record() { return *stunt->StuntRecord(local->playerNumber); }

  // What one call of a drawer draws: the shapes and the texts.
  template <typename F>
  std::vector<Shape> Draw(F&& draw) {
    texts.clear();
    device->entries.clear();
    Renderer* before = CurrentRenderer();
    SetCurrentRenderer(device);
    device->Clear(kGrey, 1, kClearTarget | kClearDepth);
    device->Begin2D();
    hudTextLog = &texts;
    draw();
    hudTextLog = nullptr;
    device->End2D();
    int w = 0, h = 0;
    pixels.clear();
    device->ReadBackBuffer(&pixels, &w, &h);
    SetCurrentRenderer(before);
    std::vector<Shape> shapes;
    int current = -1;
    for (const auto& e : device->entries) {
      if (e.op == RecordingRenderer::Op::kMaterial) {
        current = -1;
        for (int i = 0; i < RaceHud::kSpriteCount; ++i)
          if (e.material == &materials[i]) current = i;
        if (e.material == &icons.material) current = kIcon;
      } else if (e.op == RecordingRenderer::Op::kRect) {
        shapes.push_back({current, int(std::lround(e.rect.tu0 * 100)), e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1,
                          e.rect.color});
      } else if (e.op == RecordingRenderer::Op::kQuad) {
        const auto& q = e.quad;
        shapes.push_back({current, int(std::lround(std::min({q[0].u, q[1].u, q[2].u, q[3].u}) * 100)),
                          std::min({q[0].x, q[1].x, q[2].x, q[3].x}), std::min({q[0].y, q[1].y, q[2].y, q[3].y}),
                          std::max({q[0].x, q[1].x, q[2].x, q[3].x}), std::max({q[0].y, q[1].y, q[2].y, q[3].y}),
                          q[0].color});
      }
    }
    return shapes;
  }
  static std::vector<Shape> Of(const std::vector<Shape>& shapes, int sprite) {
    std::vector<Shape> out;
    for (const Shape& s : shapes)
      if (s.sprite == sprite) out.push_back(s);
    return out;
  }
  static std::vector<int> Frames(const std::vector<Shape>& shapes, int sprite) {
    std::vector<int> out;
    for (const Shape& s : Of(shapes, sprite)) out.push_back(s.frame);
    return out;
  }
  const HudDrawnText* Text(std::u16string_view text) const {
    for (const HudDrawnText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }

  uint32_t PixelAt(int x, int y) const { return pixels[size_t(y) * 640 + size_t(x)]; }

  static constexpr int kIcon = 1000;
  static constexpr uint32_t kGrey = 0xFF808080u;
  static inline RecordingDevice* device = nullptr;
  std::vector<uint32_t> pixels;
  std::unique_ptr<RaceHud> hud;
  std::unique_ptr<StuntRules> stunt;
  StickController stick;
  Icons icons;
  MenuSounds sounds;
  LaunchSettings savedLaunch;
  HudCapture capture;
  std::vector<HudDrawnText> texts;
  Material materials[RaceHud::kSpriteCount];
  AtlasSprite sprites[RaceHud::kSpriteCount];
};

// A mark stands for 0, 20, 40, 60 and 80 degrees and is dark above the
// range's end; the angle shown is the floor of the launch angle.
TEST_F(StuntPanelsTest, TheMeterDarkensMarksPastTheRangeAndShowsTheAngle) {
  struct Case {
    float min, max, fraction;
    const char16_t* angle;
    std::vector<int> dark, bright;
  };
  const Case cases[] = {
      {0.0f, 0.7854f, 1.0f, u"45\u00B0", {3, 4}, {0, 1, 2}},
      {0.0f, 1.5708f, 0.5f, u"45\u00B0", {}, {0, 1, 2, 3, 4}},
      {0.1f, 0.9f, 0.0f, u"5\u00B0", {3, 4}, {0, 1, 2}},
      // A fraction past the meter's end is the meter's end.
      {0.0f, 0.7854f, 7.0f, u"45\u00B0", {3, 4}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    RagdollLaunch().MinAngle = c.min, RagdollLaunch().MaxAngle = c.max;
    local->meterValue = c.fraction;
    const auto shapes = Draw([&] { hud->DrawStuntMeter(8, 300); });
    EXPECT_EQ(Frames(shapes, RaceHud::kStuntNumbersDark), c.dark) << c.max;
    EXPECT_EQ(Frames(shapes, RaceHud::kStuntNumbers), c.bright) << c.max;
    ASSERT_NE(Text(c.angle), nullptr) << c.max << " " << c.fraction;
    EXPECT_EQ(Text(c.angle)->colour, HudColour(42));
  }
  // Without its base the meter draws nothing.
  hud->SetSprite(RaceHud::kStuntBase, nullptr);
  EXPECT_TRUE(Draw([&] { hud->DrawStuntMeter(8, 300); }).empty());
  EXPECT_TRUE(texts.empty());
}

// In the air an arrow lights with the stick's part in its direction, fully
// while its button is held; the nudge label dims with no nudge left, the
// skim label while a skim is armed; on the ground neither arrows nor the
// aftertouch title show.
TEST_F(StuntPanelsTest, FlightArrowsFollowTheStickAndTheNudgeLabelDims) {
  Stunt(STUNT_HIGHJUMP);
  local->launchPhase = 3;
  local->nudgesLeft = 1;
  stick.v = 0.5f, stick.h = -1.0f;
  auto shapes = Draw([&] { hud->DrawStuntControls(500, 80); });
  const auto alpha = [&](int sprite) {
    const auto lit = Of(shapes, sprite);
    return lit.empty() ? -1 : int(lit[0].colour >> 24);
  };
  EXPECT_NEAR(alpha(RaceHud::kStuntUpLit), 127, 1);
  EXPECT_EQ(alpha(RaceHud::kStuntRightLit), 0);
  EXPECT_EQ(alpha(RaceHud::kStuntDownLit), 0);
  EXPECT_EQ(alpha(RaceHud::kStuntLeftLit), 255);
  EXPECT_EQ(Of(shapes, RaceHud::kStuntUp).size(), 1u);
  const HudDrawnText* aftertouch = Text(PhraseTable::Instance()->Get(1901));
  ASSERT_NE(aftertouch, nullptr);
  // Centred over the up arrow, so that it ends well inside the screen.
  const auto up = Of(shapes, RaceHud::kStuntUp);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_NEAR(aftertouch->x + aftertouch->width / 2, (up[0].x0 + up[0].x1) / 2, 1.0f);
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(1902))->colour, HudColour(39));

  // A held button lights its arrow fully whatever the stick says.
  stick.held = {13};
  shapes = Draw([&] { hud->DrawStuntControls(500, 80); });
  EXPECT_EQ(alpha(RaceHud::kStuntDownLit), 255);

  local->nudgesLeft = 0;
  Draw([&] { hud->DrawStuntControls(500, 80); });
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(1902))->colour, HudColour(44));

  Stunt(STUNT_STONESKIPPING);
  local->skimArmed = true;
  Draw([&] { hud->DrawStuntControls(500, 80); });
  ASSERT_NE(Text(PhraseTable::Instance()->Get(1903)), nullptr);
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(1903))->colour, HudColour(44));

  local->launchPhase = 0;
  shapes = Draw([&] { hud->DrawStuntControls(500, 80); });
  EXPECT_TRUE(Of(shapes, RaceHud::kStuntUp).empty());
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(1901)), nullptr);
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(1904))->colour, HudColour(39));
}

// The nudge button's picture: 19 for a plain button, 24 and 25 for the
// triggers; a shadow one unit down-right, or none with the picture moved
// there while the button is held; half transparent when dimmed.
TEST_F(StuntPanelsTest, TheButtonPictureComesByBindingWithItsShadow) {
  const int row = ControlLayout::ActionAt(stick.GetBindings().layout, 8);
  ASSERT_GE(row, 0);
  stick.GetBindings().Row(row) = {row, kButtonLeftTrigger, kBindingButton};
  auto shapes = Draw([&] { hud->DrawButtonIcon(100, 100, 0x7FFFFFFFu, 8, 90, 92); });
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(icons.asked.back(), 24);
  EXPECT_EQ(shapes[0].colour, 0xFF000000u);
  EXPECT_FLOAT_EQ(shapes[0].x0, 91.0f);  // 100 + 1 - 20 / 2
  EXPECT_FLOAT_EQ(shapes[1].x0, 90.0f);
  EXPECT_EQ(shapes[1].colour, 0x7FFFFFFFu);
  // On screen: the shadow's corner below right of the picture, the picture
  // half over the shadow (grey where it covers the black).
  EXPECT_EQ(PixelAt(110, 105), 0xFF000000u);
  EXPECT_EQ(PixelAt(89, 94), kGrey);
  EXPECT_NEAR(int(PixelAt(95, 100) & 0xFF), 0x7F, 2);

  stick.GetBindings().Row(row) = {row, kButtonRightTrigger, kBindingButton};
  stick.held = {8};
  const uint32_t red = 0xFFFF0000u;
  shapes = Draw([&] { hud->DrawButtonIcon(100, 100, red, 8, 90, 92); });
  EXPECT_EQ(icons.asked.back(), 25);
  EXPECT_FLOAT_EQ(shapes[0].x0, 91.0f);
  EXPECT_FLOAT_EQ(shapes[1].x0, 91.0f);
  // Held: the picture moved onto its shadow.
  EXPECT_EQ(PixelAt(110, 105), red);
  EXPECT_EQ(PixelAt(90, 95), kGrey);

  stick.GetBindings().Row(row) = {row, 3, kBindingButton};
  Draw([&] { hud->DrawButtonIcon(100, 100, 0xFFFFFFFFu, 8, 90, 92); });
  EXPECT_EQ(icons.asked.back(), 19);

  local->input = nullptr;
  EXPECT_TRUE(Draw([&] { hud->DrawButtonIcon(100, 100, 0xFFFFFFFFu, 8, 90, 92); }).empty());
}

// On the keyboard the launch and nudge hints name the key the player has
// bound, not a pad's picture: Control by default, whatever key after a
// remap, with a black shadow under it.
TEST_F(StuntPanelsTest, TheKeyboardHintNamesTheBoundKey) {
  KeyboardController keys;
  local->input = &keys;
  const int row = ControlLayout::ActionAt(keys.GetBindings().layout, 8);
  ASSERT_GE(row, 0);
  auto shapes = Draw([&] { hud->DrawButtonIcon(100, 100, 0xFFFFFFFFu, 8, 90, 92); });
  EXPECT_TRUE(Of(shapes, kIcon).empty());
  ASSERT_NE(Text(u"CONTROL"), nullptr);
  EXPECT_EQ(texts.front().colour, 0xFF000000u);
  EXPECT_EQ(texts.back().colour, 0xFFFFFFFFu);

  keys.GetBindings().Row(row) = {row, 'K', kBindingKey};
  keys.GetBindings().UpdateBindingName(row);
  Draw([&] { hud->DrawButtonIcon(100, 100, 0xFFFFFFFFu, 8, 90, 92); });
  EXPECT_EQ(Text(u"CONTROL"), nullptr);
  EXPECT_NE(Text(u"K"), nullptr);

  // The whole panel before the launch reads as one line, the key then
  // LAUNCH: a key's name of any width ends a space before the label, on
  // the label's line (CONTROL ran into LAUNCH where a picture's width was
  // left for it).
  Stunt(STUNT_HIGHJUMP);
  const std::u16string launch = PhraseTable::Instance()->Get(1904);
  const float space = MeasureHudText("Title", u" ", 1, 1);
  ASSERT_GT(space, 0.0f);
  for (const uint8_t key : {uint8_t('K'), uint8_t(0x11)}) {  // K, Control
    keys.GetBindings().Row(row) = {row, key, kBindingKey};
    keys.GetBindings().UpdateBindingName(row);
    const std::u16string name = key == 'K' ? u"K" : u"CONTROL";
    Draw([&] { hud->DrawStuntControls(200, 100); });
    const HudDrawnText* label = Text(launch);
    ASSERT_NE(label, nullptr);
    const HudDrawnText* shown = nullptr;
    for (const HudDrawnText& t : texts)
      if (t.text == name && t.colour != 0xFF000000u) shown = &t;
    ASSERT_NE(shown, nullptr) << key;
    EXPECT_NEAR(shown->x + shown->width, label->x - space, 1e-3f) << key;
    EXPECT_EQ(shown->y, label->y) << key;
  }
  local->input = &stick;
}

// The score value of each stunt type, from the record's round entry; a
// round outside the record's rounds shows none.
TEST_F(StuntPanelsTest, ScoreValuesByStuntTypeAreBoundedToTheRecord) {
  struct Case {
    int32_t kind, round;
    float floatScore;
    int32_t intScore, raceTime;
    const char16_t* value;
  };
  const Case cases[] = {
      {STUNT_CURLING, 1, 0, 87, 0, u"87"},
      {STUNT_HIGHJUMP, 2, 2.5f, 0, 0, u"2.50"},
      {STUNT_SKIJUMP, 1, 61.04f, 0, 0, u"61.04"},
      // A measured value that is no number, or past any scale, stays defined.
      {STUNT_HIGHJUMP, 1, std::nanf(""), 0, 0, u"0.00"},
      {STUNT_HIGHJUMP, 1, 1.0e30f, 0, 0, u"1000000.00"},
      {STUNT_FIELDGOAL, 1, 0, 4560, 9999, u"04''56"},
      {STUNT_FIELDGOAL, 1, 0, 0, 1234, u"01''23"},
      {STUNT_FIELDGOAL, 1, 0, 0, 0, u"00''00"},
      {STUNT_TOLLWICK, 1, 0, 40, 0, u""},
      {STUNT_SOCCER, 3, 0, 250, 0, u"250"},
      {STUNT_BASEBALL, 1, 0, 12, 0, u"12"},
      {STUNT_CURLING, 0, 0, 87, 0, u""},
      {STUNT_CURLING, 11, 0, 87, 0, u""},
  };
  for (const Case& c : cases) {
    StuntRules& rules = Stunt(c.kind);
    rules.Round = c.round;
    if (StuntRound* e = Record().RoundAt(c.round)) e->FloatScore = c.floatScore, e->IntScore = c.intScore;
    EXPECT_EQ(StuntScoreValue(rules, Record(), c.raceTime), c.value) << c.kind << " round " << c.round;
  }
  // Darts show the round's target; the bull counts 50.
  StuntRules& darts = Stunt(STUNT_DARTS);
  darts.dartsTargets[0] = 17;
  darts.Round = 1;
  EXPECT_EQ(StuntScoreValue(darts, Record(), 0), u"17");
  darts.Round = 6;
  EXPECT_EQ(StuntScoreValue(darts, Record(), 0), u"50");
}

// Bowling: two grades a frame, three in the fifth; grades outside 0..12
// are blank. The panel draws both lines and the ten pins.
TEST_F(StuntPanelsTest, BowlingShowsItsFramesGradesAndStandingPins) {
  StuntRules& rules = Stunt(STUNT_BOWLING);
  StuntRound& fifth = *Record().RoundAt(5);
  for (int k = 0; k < 7; ++k) fifth.pinsDown[0][k] = 1;
  for (int k = 7; k < 10; ++k) fifth.pinsDown[1][k] = 1;
  for (int k = 0; k < 5; ++k) fifth.pinsDown[2][k] = 1;
  rules.Round = 5;
  EXPECT_EQ(StuntScoreValue(rules, Record(), 0), u"[7][/][5]");
  rules.Round = 4;
  EXPECT_EQ(StuntScoreValue(rules, Record(), 0), u"[ ][ ]");
  EXPECT_EQ(BowlingGradeSymbol(10), u'X');
  EXPECT_EQ(BowlingGradeSymbol(12), u'0');
  for (int32_t grade : {0, -1, 13, INT32_MIN}) EXPECT_EQ(BowlingGradeSymbol(grade), u' ') << grade;

  // The second ball of frame 1 after the first knocked three pins down:
  // seven stand, three lie.
  rules.Round = 1;
  rules.Turn = 2;
  for (int k : {0, 4, 9}) Record().RoundAt(1)->pinsDown[0][k] = 1;
  const RaceHud::Area area{8, 8, 624, 464};
  const auto shapes = Draw([&] { hud->DrawStuntPanel(area); });
  const auto full = Of(shapes, RaceHud::kBowlingFull), empty = Of(shapes, RaceHud::kBowlingEmpty);
  EXPECT_EQ(full.size(), 7u);
  ASSERT_EQ(empty.size(), 3u);
  // Pin 9 sits alone in the last row, three pin heights down.
  const HudLayout& l = HudLayout::Get();
  EXPECT_FLOAT_EQ(empty[2].y0, area.y + l.BowlingOffset.y + 60.0f);
  EXPECT_NE(Text(u"1/5"), nullptr);
  EXPECT_NE(Text(u"[3][ ]"), nullptr);
  EXPECT_NE(Text(PhraseTable::Instance()->Get(2095)), nullptr);

  // A round past the record: the round line, no score line.
  rules.Round = 11;
  Draw([&] { hud->DrawStuntPanel(area); });
  EXPECT_NE(Text(u"11/5"), nullptr);
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(2095)), nullptr);
}

// The target ring turns by the target's place on the board: 20 is at the
// top, 3 half a turn away; the bull, a number off the board and the rounds
// past the fifth do not turn.
TEST_F(StuntPanelsTest, TheDartsRingTurnsToTheRoundsTarget) {
  EXPECT_FLOAT_EQ(DartsRingAngle(1, 20), 0.0f);
  EXPECT_FLOAT_EQ(DartsRingAngle(1, 3), kPi);
  EXPECT_FLOAT_EQ(DartsRingAngle(2, 1), 0.05f * 2 * kPi);
  for (auto [round, number] : {std::pair{1, 25}, {1, 0}, {3, 21}, {3, -7}, {6, 3}, {0, 3}})
    EXPECT_EQ(DartsRingAngle(round, number), 0.0f) << round << " " << number;
  EXPECT_EQ(DartsRingFrame(2), 1);
  EXPECT_EQ(DartsRingFrame(4), 2);
  EXPECT_EQ(DartsRingFrame(5), 0);
  EXPECT_EQ(DartsRingFrame(6), 3);

  // Drawn: with the target 3 the marker, above the centre before it
  // turns, lies below it.
  StuntRules& rules = Stunt(STUNT_DARTS);
  rules.Round = 1;
  rules.dartsTargets[0] = 3;
  const auto shapes = Draw([&] { hud->DrawDartsTarget(100, 100); });
  const auto marker = Of(shapes, RaceHud::kDartsTarget);
  ASSERT_EQ(marker.size(), 1u);
  const HudLayout& l = HudLayout::Get();
  const float centreY = 148.0f, expected = (l.DartsSinglePivot.y - 0.5f) * 12.0f;
  EXPECT_NEAR((marker[0].y0 + marker[0].y1) / 2 - centreY, expected, 0.01f);
  EXPECT_EQ(Frames(shapes, RaceHud::kDartsValid), std::vector<int>{0});
  EXPECT_EQ(Of(shapes, RaceHud::kDartsTargetGlow).size(), 1u);
}

// A card event for card 3 lights only card 3; kinds 4 and 5 light all of
// them; each event plays the card sound once, however many cards and
// frames it lights. Past the seventh, events are dropped.
TEST_F(StuntPanelsTest, CardEventsLightTheirCardsAndSoundOnce) {
  Stunt(STUNT_TOLLWICK);
  for (int j = 0; j < 5; ++j) {
    Record().rounds[j].cardSuit = 1 + j % 4;
    Record().rounds[j].cardValue = 2 + j;
    Record().rounds[j].cardSlot = float(j);
  }
  const int32_t card3[5] = {1, 3, 4, 900, 0};
  hud->QueueCardEvent(card3);
  auto shapes = Draw([&] { hud->DrawCards(10, 76); });
  auto glow = Of(shapes, RaceHud::kCardGlow);
  ASSERT_EQ(glow.size(), 1u);
  EXPECT_FLOAT_EQ(glow[0].x0, 10.0f + 2 * 24.0f);
  EXPECT_NEAR(int(glow[0].colour >> 24), 204, 1);  // 1 - 100 ms x 0.002
  EXPECT_EQ(Of(shapes, RaceHud::kCardBg).size(), 5u);
  EXPECT_EQ(Frames(shapes, RaceHud::kCardNumber), (std::vector<int>{4, 3, 2, 1, 0}));
  Draw([&] { hud->DrawCards(10, 76); });
  EXPECT_EQ(sounds.played, std::vector<int>{4});

  const int32_t straight[5] = {4, 10, 10, 950, 0}, late[5] = {5, 10, 10, 5000, 0};
  hud->QueueCardEvent(straight);
  hud->QueueCardEvent(late);
  shapes = Draw([&] { hud->DrawCards(10, 76); });
  EXPECT_EQ(Of(shapes, RaceHud::kCardGlow).size(), 5u);
  EXPECT_EQ(sounds.played, (std::vector<int>{4, 4}));

  for (int i = 0; i < 6; ++i) hud->QueueCardEvent(card3);
  EXPECT_EQ(hud->cardEventCount, RaceHud::kCardEvents);

  // A card number outside 1..5 lights nothing; a suit or value without a
  // frame (a peer's data) is drawn as no card.
  hud->Reset();
  const int32_t stray[5] = {2, 7, 1, 900, 0};
  hud->QueueCardEvent(stray);
  Record().rounds[0].cardSuit = 5;
  Record().rounds[1].cardValue = 15;
  Record().rounds[2].cardValue = 1;
  shapes = Draw([&] { hud->DrawCards(10, 76); });
  EXPECT_TRUE(Of(shapes, RaceHud::kCardGlow).empty());
  EXPECT_EQ(Of(shapes, RaceHud::kCardEmpty).size(), 3u);
  EXPECT_EQ(Of(shapes, RaceHud::kCardBg).size(), 2u);
}

// The bonus list: nothing before the first event shows; then a row per
// shown event at the event's own index, its label by kind and its value.
TEST_F(StuntPanelsTest, CardBonusesListShownEventsInTheirRows) {
  Stunt(STUNT_TOLLWICK);
  const int32_t later[5] = {1, 2, 9, 5000, 0}, run[5] = {2, 1, 1, 1000, 0}, flush[5] = {5, 10, 10, 900, 0};
  hud->QueueCardEvent(later);
  EXPECT_TRUE(Draw([&] { hud->DrawCardBonuses(8, 116); }).empty());
  EXPECT_TRUE(texts.empty());
  hud->QueueCardEvent(run);
  hud->QueueCardEvent(flush);
  const auto shapes = Draw([&] { hud->DrawCardBonuses(8, 116); });
  const HudLayout& l = HudLayout::Get();
  const auto strip = Of(shapes, RaceHud::kBorder1Centre);
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_FLOAT_EQ(strip[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(strip[0].x1, 8.0f + float(l.CardBonusWidth) + 8.0f);
  const HudDrawnText* runLabel = Text(PhraseTable::Instance()->Get(2105));
  const HudDrawnText* flushLabel = Text(PhraseTable::Instance()->Get(2108));
  ASSERT_NE(runLabel, nullptr);
  ASSERT_NE(flushLabel, nullptr);
  EXPECT_FLOAT_EQ(runLabel->y, 116.0f + float(l.CardBonusYSize));
  EXPECT_FLOAT_EQ(flushLabel->y, 116.0f + 2.0f * float(l.CardBonusYSize));
  EXPECT_NE(Text(u"+1"), nullptr);
  EXPECT_NE(Text(u"+10"), nullptr);
  EXPECT_EQ(Text(u"9"), nullptr);
  EXPECT_EQ(Text(PhraseTable::Instance()->Get(2104)), nullptr);
}

// The demo's atlases give the panels every frame they pick, and the meter
// they make fills its arc from the launch angle's start upwards: on the
// screen the lit band is below 45 degrees for a range that ends there, and
// not above it.
TEST_F(StuntPanelsTest, TheDemoAtlasesGiveTheFramesAndTheMeterFillsUpwards) {
  Player::race.rulesKind = GR_STUNT;
  TextureCache* cache = TextureCache::Acquire();
  Renderer* before = CurrentRenderer();
  SetCurrentRenderer(device);
  hud->LoadSprites();
  for (size_t n = cache->Count(1); n > 0; --n) cache->LoadNext(1);
  SetCurrentRenderer(before);
  const std::pair<RaceHud::Sprite, size_t> frames[] = {
      {RaceHud::kStuntNumbers, 5}, {RaceHud::kStuntNumbersDark, 5}, {RaceHud::kCardSuit, 4},
      {RaceHud::kCardNumber, 13},  {RaceHud::kDartsValid, 4},       {RaceHud::kDartsTarget, 4},
      {RaceHud::kDartsTargetGlow, 4}, {RaceHud::kBowlingFull, 1},   {RaceHud::kCardGlow, 1},
  };
  for (const auto& [sprite, count] : frames) {
    ASSERT_NE(hud->SpriteOf(sprite), nullptr) << sprite;
    EXPECT_EQ(hud->SpriteOf(sprite)->frameSizes.size(), count) << sprite;
  }

  RagdollLaunch().MinAngle = 0.0f, RagdollLaunch().MaxAngle = 0.7854f;
  local->meterValue = 1.0f;
  Draw([&] { hud->DrawStuntMeter(8, 300); });
  // The gauge's corner, from the layout's pivot (the arcs' pivot lies just
  // outside the sprite's bottom-left corner).
  const HudLayout& l = HudLayout::Get();
  const float cx = 8 + l.StuntMeterAngleOffset.x + 1.92f, cy = 300 + l.StuntMeterAngleOffset.y - 1.92f;
  const auto redOverBlue = [&](float degrees) {
    const float a = degrees / 57.295776f;
    const uint32_t p = PixelAt(int(cx + 75 * std::cos(a)), int(cy - 75 * std::sin(a)));
    return int((p >> 16) & 0xFF) - int(p & 0xFF);
  };
  EXPECT_GT(redOverBlue(20), 20);
  EXPECT_LT(redOverBlue(65), 10);
  hud.reset();
  cache->ReleaseBucket(1);
  TextureCache::Release();
}

// An online stunt's watcher sees the waiting indicator while the
// performer's stream is behind (the race clock holds): the flow's loading
// frame, 64 units square, at the layout's place in the watcher's view,
// drawn on the device; it turns with the running clock. Neither the
// performer nor a watcher whose stream keeps up sees it.
TEST_F(StuntPanelsTest, TheWatcherSeesTheWaitingIndicatorWhileThePerformersStreamIsBehind) {
  flow.Unload();
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  game->Race().preRace.Rules = GR_STUNT;
  Player::race.gameMode = GM_ONLINE_MULTIPLAYER;
  Player::race.rulesKind = GR_STUNT;
  flow.Load();
  ASSERT_TRUE(flow.HasLoadingFrames());
  StuntRules& rules = Stunt(STUNT_HIGHJUMP);
  // The whole screen is one 640 x 480 view inside its safe margin: units
  // are pixels.
  RaceHud::Area area;
  area.x = area.y = 16;
  area.w = 608;
  area.h = 448;
  const HudLayout& l = hud->Layout();
  const float x = l.StuntBufferingOffset.x + area.x + l.StuntBufferingIconOffset.x;
  const float y = l.StuntBufferingOffset.y + area.y + l.StuntBufferingIconOffset.y;
  const auto spinner = [&](const std::vector<Shape>& shapes) {
    std::vector<Shape> out;
    for (const Shape& s : shapes)
      if (s.x1 - s.x0 == 64 && s.y1 - s.y0 == 64 && s.x0 == x && s.y0 == y) out.push_back(s);
    return out;
  };
  const int cx = int(x) + 32, cy = int(y) + 32;

  rules.CurrentPlayer = 1;  // the remote player performs
  ASSERT_EQ(rules.GetCurrentPlayer(), remote->playerNumber);
  flow.SetBuffering(true);
  session->screenTime = 0;
  auto shapes = Draw([&] { hud->DrawWatcherPanels(area); });
  auto shown = spinner(shapes);
  ASSERT_EQ(shown.size(), 1u) << "at (" << x << ", " << y << ")";
  EXPECT_EQ(shown[0].colour, 0xFFFFFFFFu);
  EXPECT_NE(PixelAt(cx, cy), kGrey) << "the frame is on the screen";
  // A quarter turn later: the next of the four frames.
  session->screenTime = 175;
  shown = spinner(Draw([&] { hud->DrawWatcherPanels(area); }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].frame, 50) << "the second frame starts half-way across the texture";

  // The stream keeps up: no indicator, and nothing there.
  flow.SetBuffering(false);
  EXPECT_TRUE(spinner(Draw([&] { hud->DrawWatcherPanels(area); })).empty());
  EXPECT_EQ(PixelAt(cx, cy), kGrey);
  // The performer never waits for its own stream.
  flow.SetBuffering(true);
  rules.CurrentPlayer = 0;
  ASSERT_EQ(rules.GetCurrentPlayer(), local->playerNumber);
  EXPECT_TRUE(spinner(Draw([&] { hud->DrawWatcherPanels(area); })).empty());
  flow.SetBuffering(false);
}

}  // namespace
}  // namespace vv::test

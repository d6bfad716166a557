#include "DemoStuntArena.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "script/ScriptState.h"

namespace vv::demo {

namespace {

constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
constexpr Vector3 kAlong{1.0f, 0.0f, 0.0f};  // a disk facing the way of the flight
constexpr float kPi = 3.14159265f;

// The stunt kinds whose things the arenas carry.
enum Kind {
  kCurling = 1, kBullseye, kHighJump, kStoneSkipping, kRingOfFire, kDarts, kBreakdown, kCards,
  kSkiJump, kFieldGoal, kBowling, kBasketball, kBaseball, kSoccer,
};

// The curling and bullseye target on the floor (arena 1).
constexpr Vector3 kCurlingCentre{-20.0f, 0.02f, 0.0f};
constexpr float kCurlingRadius = 8.0f;
// The bat (arena 2): its ends, middle and the unit normal of its face.
const Vector3 kBatA{12.0f, 1.5f, -2.0f}, kBatB{8.0f, 1.5f, 2.0f};
const Vector3 kBatMiddle{10.0f, 1.5f, 0.0f};
const Vector3 kBatFace{0.70710678f, 0.0f, 0.70710678f};
// The soccer goal's line and the field goal's (arena 2).
constexpr float kSoccerGoalX = -32.0f;
constexpr float kFieldGoalX = -30.0f;
// The dart board (arena 1): its centre, facing the ramp.
constexpr Vector3 kDartBoard{-6.0f, 4.5f, 0.0f};
// The card wall (arena 1): the plane of its faces.
constexpr float kCardWallX = -8.0f;

std::string Name(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Name(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The first arena: curling and bullseye target, high-jump bar, pool front
// (the pool lies beyond it, round x = -38) and ten rings of fire.
void FirstArena(std::vector<DemoStuntDummy>& d) {
  d.push_back({"dummy_curling_center", kCurlingCentre, true, kUp});
  d.push_back({"dummy_curling_edge", kCurlingCentre + Vector3{0.0f, 0.0f, kCurlingRadius}});
  // The bar stands across the way, 9 m past the ramp's top; its base on
  // the floor.
  d.push_back({"dummy_highjump_topleft", {15.0f, 6.0f, -6.0f}});
  d.push_back({"dummy_highjump_bottomright", {15.0f, 0.0f, 6.0f}});
  d.push_back({"dummy_pool_front_right", {-28.0f, 0.0f, 8.0f}});
  d.push_back({"dummy_pool_front_left", {-28.0f, 0.0f, -8.0f}});
  for (int i = 0; i < 10; ++i) {
    const Vector3 centre{18.0f - 4.0f * float(i), 3.0f + 0.5f * float(i % 3), 0.0f};
    d.push_back({Name("dummy_ring%c_center", 'a' + i), centre, true, kAlong});
    d.push_back({Name("dummy_ring%c_edge", 'a' + i), centre + Vector3{0.0f, 2.0f, 0.0f}});
  }
}

// The second arena: ski-jump landing zone, field goal with the puppets'
// tracks, baskets, the baseball bat and field, the soccer goal and its
// goalkeeper's line.
void SecondArena(std::vector<DemoStuntDummy>& d) {
  d.push_back({"dummy_skijump_frontright", {0.0f, 0.0f, 10.0f}});
  d.push_back({"dummy_skijump_frontleft", {0.0f, 0.0f, -10.0f}});
  d.push_back({"dummy_skijump_backright", {-55.0f, 0.0f, 10.0f}});
  d.push_back({"dummy_skijump_backleft", {-55.0f, 0.0f, -10.0f}});
  d.push_back({"dummy_fieldgoal_left", {kFieldGoalX, 3.0f, -4.0f}});
  d.push_back({"dummy_fieldgoal_right", {kFieldGoalX, 3.0f, 4.0f}});
  d.push_back({"dummy_fieldgoal_left_back", {kFieldGoalX - 4.0f, 3.0f, -4.0f}});
  d.push_back({"dummy_fieldgoal_right_back", {kFieldGoalX - 4.0f, 3.0f, 4.0f}});
  for (int i = 1; i <= 16; ++i) {
    const float x = 16.0f - 2.5f * float(i);
    d.push_back({Name("dummy_puppet_left_%02d", i), {x, 0.9f, -6.0f}});
    d.push_back({Name("dummy_puppet_right_%02d", i), {x, 0.9f, 6.0f}});
  }
  // Baskets: letters a..j with 1, 2, 2, 1, 2, 2, 2, 3, 2, 1 baskets, each
  // letter's row centred on the way, the nearer ones higher (the far ones
  // are easier and pay less).
  const int perLetter[10] = {1, 2, 2, 1, 2, 2, 2, 3, 2, 1};
  for (int letter = 0; letter < 10; ++letter) {
    for (int n = 1; n <= perLetter[letter]; ++n) {
      const float z = 4.0f * float(n - 1) - 2.0f * float(perLetter[letter] - 1);
      const Vector3 centre{-12.0f - 3.0f * float(letter), 6.0f - 0.4f * float(letter), z};
      d.push_back({Name("dummy_basket_center_%c_%02d", 'a' + letter, n), centre, true, kUp});
      d.push_back({Name("dummy_basket_edge_%c_%02d", 'a' + letter, n), centre + Vector3{kDemoHoopRim, 0.0f, 0.0f}});
    }
  }
  // The bat stands slanted across the way 14 m past the ramp, its face
  // towards the ramp and the right (+z): a driver meeting its middle
  // square on is thrown to the right, into the field that fans out from
  // home plate under the bat.
  d.push_back({"dummy_baseball_area_left", kBatA});
  d.push_back({"dummy_baseball_area_right", kBatB});
  d.push_back({"dummy_baseball_area_hit", kBatMiddle + kBatFace * 0.7f});
  d.push_back({"dummy_baseball_area_up", kBatMiddle + Vector3{0.0f, 1.0f, 0.0f}});
  const Vector3 home{kBatMiddle.x, 0.0f, kBatMiddle.z};
  d.push_back({"dummy_baseball_field_home", home});
  d.push_back({"dummy_baseball_field_left", home + Vector3{6.0f, 0.0f, 6.0f}});
  d.push_back({"dummy_baseball_field_right", home + Vector3{-6.0f, 0.0f, 6.0f}});
  d.push_back({"dummy_homerun_center", home});
  d.push_back({"dummy_homerun_edge", home + Vector3{0.0f, 4.0f, 50.0f}});
  // The goal across the way, the goalkeeper's line just in front of it.
  const float g = kSoccerGoalX;
  d.push_back({"dummy_soccer_top_left", {g, 2.5f, -4.0f}});
  d.push_back({"dummy_soccer_top_right", {g, 2.5f, 4.0f}});
  d.push_back({"dummy_soccer_bottom_left", {g, 0.0f, -4.0f}});
  d.push_back({"dummy_soccer_bottom_right", {g, 0.0f, 4.0f}});
  d.push_back({"dummy_soccer_left_back", {g - 4.0f, 2.5f, -4.0f}});
  d.push_back({"dummy_soccer_right_back", {g - 4.0f, 2.5f, 4.0f}});
  d.push_back({"dummy_goalkeeper_left", {g + 1.0f, 0.0f, -3.5f}});
  d.push_back({"dummy_goalkeeper_right", {g + 1.0f, 0.0f, 3.5f}});
}

void AppendVector(std::string& text, const Vector3& v) {
  char line[96];
  std::snprintf(line, sizeof line, "{%.3f, %.3f, %.3f}", v.x, v.y, v.z);
  text += line;
}

}  // namespace

std::vector<DemoStuntDummy> DemoStuntDummies(const DemoTrack& track) {
  std::vector<DemoStuntDummy> dummies;
  if (track.source.stunt == 1) FirstArena(dummies);
  if (track.source.stunt == 2) SecondArena(dummies);
  return dummies;
}

bool DemoStuntDummyText(const DemoTrack& track, std::string& text, std::string& error) {
  const std::vector<DemoStuntDummy> dummies = DemoStuntDummies(track);
  text = "# The named points of the stunt events' targets\nDummies = {\n";
  for (const DemoStuntDummy& d : dummies) {
    text += "  " + d.name + " = { Position = ";
    AppendVector(text, d.position);
    if (d.hasUp) {
      text += ", Orientation = { y = ";
      AppendVector(text, d.up);
      text += " }";
    }
    text += " },\n";
  }
  text += "}\n";
  // Read back as the game reads it: every entry a table with a position.
  ScriptState state("unnamed");
  lua_State* L = state.State();
  size_t count = 0;
  if (state.RunBuffer(text.data(), text.size(), "dummies.qed") == kScriptOk) {
    lua_getglobal(L, "Dummies");
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2)) {
        if (lua_istable(L, -1)) {
          lua_getfield(L, -1, "Position");
          if (lua_istable(L, -1)) ++count;
          lua_pop(L, 1);
        }
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }
  if (count != dummies.size()) {
    error = "dummies.qed does not read back";
    return false;
  }
  return true;
}

std::vector<Vector3> DemoBowlingPinSpots() {
  // Four rows of 1, 2, 3 and 4 pins, 0.9 m apart, the head pin 13.5 m past
  // the ramp's top, where a flat launch lands.
  std::vector<Vector3> spots;
  for (int row = 0; row < 4; ++row)
    for (int j = 0; j <= row; ++j)
      spots.push_back({10.5f - 0.8f * float(row), kDemoPinHalfLength, (float(j) - 0.5f * float(row)) * 0.9f});
  return spots;
}


namespace {

// A placement: unit axes x and y (z completes them) and the position.
Matrix4 Pose(const Vector3& x, const Vector3& y, const Vector3& at) {
  Matrix4 m = Matrix4::Identity();
  m.SetRow(0, x);
  m.SetRow(1, y);
  m.SetRow(2, x.Cross(y));
  m.SetTranslation(at);
  return m;
}
Matrix4 Upright(const Vector3& at) { return Pose({1.0f, 0.0f, 0.0f}, kUp, at); }

std::string Two(int n) { return Name("%02d", n); }

// Twenty-four stones in a row by the wall, three per participant.
void CurlingStones(std::vector<DemoStuntProp>& p) {
  for (int i = 0; i < 24; ++i)
    p.push_back({Name("dyn_curling_disk_%c_%02d", 'a' + i / 3, i % 3), "CurlingStone",
                 Upright({-23.0f + 2.0f * float(i), 0.12f, -50.0f})});
}

// The board's twenty sectors, clockwise from the top as the driver sees
// it, each with its inner and outer single, its triple and its double;
// the bull in the middle.
void DartBoard(std::vector<DemoStuntProp>& p) {
  static constexpr int kNumbers[20] = {20, 1, 18, 4, 13, 6, 10, 15, 2, 17, 3, 19, 7, 16, 8, 11, 14, 9, 12, 5};
  static constexpr const char* kNumerals[21] = {"",   "i",   "ii",   "iii", "iv", "v",  "vi",
                                                "vii", "viii", "ix", "x",  "xi", "xii", "xiii",
                                                "xiv", "xv",  "xvi", "xvii", "xviii", "xix", "xx"};
  struct Field {
    const char* format;  // ring and numeral
    const char* script;
    float radius;        // the field's middle
  };
  static constexpr Field kFields[4] = {{"dyn_dart_single_%sa_00", "DartInner", 1.0f},
                                       {"dyn_dart_triple_%s_00", "DartTriple", 1.8f},
                                       {"dyn_dart_single_%sb_00", "DartOuter", 2.5f},
                                       {"dyn_dart_double_%s_00", "DartDouble", 3.2f}};
  const Vector3 facing{1.0f, 0.0f, 0.0f};
  for (int k = 0; k < 20; ++k) {
    const float a = float(k) * kPi / 10.0f;
    // Seen from the ramp (looking along -x) the board's right is -z.
    const Vector3 radial{0.0f, std::cos(a), -std::sin(a)};
    for (const Field& f : kFields)
      p.push_back({Name(f.format, kNumerals[kNumbers[k]]), f.script, Pose(facing, radial, kDartBoard + radial * f.radius)});
  }
  p.push_back({"dyn_dart_bullseye_00", "DartBull", Upright(kDartBoard)});
}

// The 53 cards: the 26 positions of the wall (rows of 8, 7, 6 and 5 faces
// towards the ramp) and the 27 of the pile behind it. Card position p
// (105..157) starts holding card p; the wall's slots run along each row
// from the right as the driver sees it.
void CardWall(std::vector<DemoStuntProp>& p) {
  static constexpr const char* kSuits[4] = {"hearts", "clubs", "diamonds", "spades"};
  static constexpr const char* kRanks[13] = {"ace",   "two",  "three", "four", "five",  "six", "seven",
                                             "eight", "nine", "ten",   "jack", "queen", "king"};
  static constexpr int kRow[4] = {8, 7, 6, 5};
  for (int index = 105; index <= 157; ++index) {
    const std::string name = index == 157 ? std::string("dyn_joker_00")
                                          : Name("dyn_%s_%s", kSuits[(index - 105) / 13], kRanks[(index - 105) % 13]);
    int slot = -1;
    if (index >= 131 && index <= 138) slot = 138 - index;
    if (index >= 139 && index <= 145) slot = 8 + 145 - index;
    if (index >= 146 && index <= 151) slot = 15 + 151 - index;
    if (index >= 152 && index <= 156) slot = 21 + 156 - index;
    if (slot < 0) {
      // The pile: lying flat behind the wall, face down.
      const int pile = index <= 130 ? index - 105 : 26;
      p.push_back({name, "Card",
                   Pose({0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
                        {kCardWallX - 6.0f, 0.05f + 0.1f * float(pile % 9), -3.0f + 3.0f * float(pile / 9)})});
      continue;
    }
    int row = 0, column = slot;
    while (column >= kRow[row]) column -= kRow[row++];
    const float z = (float(column) - 0.5f * float(kRow[row] - 1)) * 1.2f;
    p.push_back({name, "Card", Upright({kCardWallX, 6.4f - 1.6f * float(row), -z})});
  }
}

// Sixteen puppets on sledges, each in the middle of its track across the
// way: the puppet, the sledge's base and four runners.
void Puppets(std::vector<DemoStuntProp>& p) {
  for (int n = 1; n <= 16; ++n) {
    const float x = 16.0f - 2.5f * float(n);
    p.push_back({"dyn_training_puppet_" + Two(n), "Puppet", Upright({x, 1.25f, 0.0f})});
    p.push_back({"dyn_sledge_parta_" + Two(n), "SledgeBase", Upright({x, 0.1f, 0.0f})});
    for (int side = 0; side < 2; ++side) {
      const float z = side == 0 ? 0.4f : -0.4f;
      p.push_back({"dyn_sledge_partb_" + Two(2 * n - side), "SledgeRunner", Upright({x + 0.3f, 0.08f, z})});
      p.push_back({"dyn_sledge_partc_" + Two(2 * n - side), "SledgeRunner", Upright({x - 0.3f, 0.08f, z})});
    }
  }
}

// The eighteen hoops, upright, each board standing behind its basket's
// centre and above it, so that the ring the prop draws lies round it.
void Hoops(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoStuntProp>& p) {
  for (const DemoStuntDummy& d : dummies) {
    if (d.name.rfind("dummy_basket_center_", 0) != 0) continue;
    // "dummy_basket_center_c_02" -> "dyn_basketball_c_02"
    p.push_back({"dyn_basketball_" + d.name.substr(20), "Hoop", Upright(d.position - kDemoHoopRimAt)});
  }
}

// The goalkeeper doll on its sledge, in the middle of its line: twelve
// limbs and ten sledge parts, blocks a little apart.
void Goalkeeper(std::vector<DemoStuntProp>& p) {
  const Vector3 base{kSoccerGoalX + 1.0f, 0.0f, 0.0f};
  struct Part {
    const char* name;
    Vector3 at;
  };
  static const Part kParts[22] = {
      {"dyn_doll_head_00", {0.0f, 1.9f, 0.0f}},       {"dyn_doll_thumb_00", {0.0f, 1.12f, 0.40f}},
      {"dyn_doll_thumb_01", {0.0f, 1.12f, -0.40f}},   {"dyn_doll_hand_00", {0.0f, 1.38f, 0.40f}},
      {"dyn_doll_hand_01", {0.0f, 1.38f, -0.40f}},    {"dyn_doll_arm_00", {0.0f, 1.64f, 0.27f}},
      {"dyn_doll_arm_01", {0.0f, 1.64f, -0.27f}},     {"dyn_doll_feet_00", {0.0f, 0.86f, 0.13f}},
      {"dyn_doll_feet_01", {0.0f, 0.86f, -0.13f}},    {"dyn_doll_leg_00", {0.0f, 1.12f, 0.13f}},
      {"dyn_doll_leg_01", {0.0f, 1.12f, -0.13f}},     {"dyn_doll_torso_00", {0.0f, 1.64f, 0.0f}},
      {"dyn_sledge_parta_17", {0.0f, 0.6f, 0.13f}},   {"dyn_sledge_parta_18", {0.0f, 0.6f, -0.13f}},
      {"dyn_sledge_partb_33", {0.26f, 0.6f, 0.13f}},  {"dyn_sledge_partb_34", {0.26f, 0.6f, -0.13f}},
      {"dyn_sledge_partb_35", {-0.26f, 0.6f, 0.13f}}, {"dyn_sledge_partb_36", {-0.26f, 0.6f, -0.13f}},
      {"dyn_sledge_partc_33", {0.26f, 0.34f, 0.13f}}, {"dyn_sledge_partc_34", {0.26f, 0.34f, -0.13f}},
      {"dyn_sledge_partc_35", {-0.26f, 0.34f, 0.13f}}, {"dyn_sledge_partc_36", {-0.26f, 0.34f, -0.13f}},
  };
  for (const Part& part : kParts) p.push_back({part.name, "DollPart", Upright(base + part.at)});
}

// The breakdown's five scoring pads along the way, the farther paying
// more, with a conveyor belt before each of the last four.
constexpr float kPadX[5] = {12.0f, 4.0f, -4.0f, -12.0f, -20.0f};
constexpr const char* kPadScripts[5] = {"BreakdownPad1", "BreakdownPad2", "BreakdownPad3", "BreakdownPad4",
                                        "BreakdownPad5"};

void BreakdownPads(std::vector<DemoStuntProp>& p) {
  for (int i = 0; i < 5; ++i)
    p.push_back({Name("breakdown_pad_%d", i + 1), kPadScripts[i], Upright({kPadX[i], 0.1f, 0.0f})});
}

DemoStuntBox Box(const Vector3& centre, const Vector3& half, uint8_t top, uint8_t sides,
                 const Vector3& axisX = {1.0f, 0.0f, 0.0f}) {
  return {centre, axisX, axisX.Cross(kUp), half, top, sides};
}

const DemoStuntDummy* FindDummy(const std::vector<DemoStuntDummy>& dummies, const char* name) {
  for (const DemoStuntDummy& d : dummies)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

std::vector<DemoStuntBox> DemoHighJumpUprights(const std::vector<DemoStuntDummy>& dummies) {
  const DemoStuntDummy* topLeft = FindDummy(dummies, "dummy_highjump_topleft");
  const DemoStuntDummy* bottomRight = FindDummy(dummies, "dummy_highjump_bottomright");
  if (!topLeft || !bottomRight) return {};
  const Vector3 a = topLeft->position, b = bottomRight->position;
  const float x = 0.5f * (a.x + b.x), height = std::fabs(a.y - b.y) + 0.5f;
  const float zLow = std::min(a.z, b.z) - 0.3f, zHigh = std::max(a.z, b.z) + 0.3f;
  std::vector<DemoStuntBox> uprights;
  for (float z : {zLow, zHigh})
    uprights.push_back(Box({x, 0.5f * height, z}, {0.12f, 0.5f * height, 0.12f}, kDemoWall, kDemoWall));
  return uprights;
}

std::vector<DemoStuntProp> DemoStuntProps(const DemoTrack& track) {
  std::vector<DemoStuntProp> props;
  switch (track.source.event) {
    case kCurling: CurlingStones(props); break;
    case kDarts: DartBoard(props); break;
    case kBreakdown: BreakdownPads(props); break;
    case kCards: CardWall(props); break;
    case kFieldGoal: Puppets(props); break;
    case kBasketball: Hoops(DemoStuntDummies(track), props); break;
    case kSoccer: Goalkeeper(props); break;
    case kBowling: {
      // Each pin with its first axis up.
      const std::vector<Vector3> spots = DemoBowlingPinSpots();
      for (size_t k = 0; k < spots.size(); ++k)
        props.push_back({"bowling_pin_" + Two(int(k) + 1), "BowlingPin",
                         Pose({0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, spots[k])});
      break;
    }
    default: break;
  }
  return props;
}

std::vector<DemoStuntBox> DemoStuntBoxes(const DemoTrack& track) {
  std::vector<DemoStuntBox> boxes;
  switch (track.source.event) {
    case kCurling:
    case kBullseye:
      // The target: a sand square a little above the floor.
      boxes.push_back(Box(kCurlingCentre - Vector3{0.0f, 0.01f, 0.0f}, {kCurlingRadius, 0.01f, kCurlingRadius},
                          kDemoSand, kDemoSand));
      break;
    case kHighJump: boxes = DemoHighJumpUprights(DemoStuntDummies(track)); break;
    case kDarts:
      // The board's back and its post.
      boxes.push_back(Box(kDartBoard - Vector3{0.3f, 0.0f, 0.0f}, {0.1f, 3.6f, 3.6f}, kDemoWall, kDemoWall));
      boxes.push_back(Box({kDartBoard.x - 0.3f, 0.45f, 0.0f}, {0.1f, 0.45f, 0.3f}, kDemoWall, kDemoWall));
      break;
    case kBreakdown:
      for (int i = 1; i < 5; ++i)
        boxes.push_back(Box({kPadX[i] + 4.0f, 0.15f, 0.0f}, {1.2f, 0.15f, 6.0f}, kDemoConveyor, kDemoWall));
      break;
    case kCards:
      boxes.push_back(Box({kCardWallX - 0.3f, 3.6f, 0.0f}, {0.1f, 3.6f, 5.5f}, kDemoWall, kDemoWall));
      break;
    case kFieldGoal:
    case kSoccer: {
      const bool soccer = track.source.event == kSoccer;
      const float x = soccer ? kSoccerGoalX : kFieldGoalX, bar = soccer ? 2.5f : 3.0f, top = soccer ? bar : 8.0f;
      for (float z : {-4.1f, 4.1f}) boxes.push_back(Box({x, 0.5f * top, z}, {0.1f, 0.5f * top, 0.1f}, kDemoWall, kDemoWall));
      boxes.push_back(Box({x, bar + 0.1f, 0.0f}, {0.1f, 0.1f, 4.0f}, kDemoWall, kDemoWall));
      break;
    }
    case kBaseball: {
      // The bat along its line, face towards the ramp, on a thin stand.
      const Vector3 along = (kBatB - kBatA).Normalized();
      boxes.push_back({kBatMiddle, kBatFace, along, {0.12f, 0.12f, 0.5f * (kBatB - kBatA).Length()}, kDemoBat, kDemoBat});
      boxes.push_back(Box({kBatMiddle.x - 0.3f, 0.65f, kBatMiddle.z - 0.3f}, {0.05f, 0.65f, 0.05f}, kDemoWall, kDemoWall));
      break;
    }
    default: break;
  }
  return boxes;
}

}  // namespace vv::demo

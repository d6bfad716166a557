#include "DemoStuntArena.h"

#include <cstdarg>
#include <cstdio>

#include "script/ScriptState.h"

namespace vv::demo {

namespace {

constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
constexpr Vector3 kAlong{1.0f, 0.0f, 0.0f};  // a disk facing the way of the flight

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
  d.push_back({"dummy_curling_center", {-20.0f, 0.02f, 0.0f}, true, kUp});
  d.push_back({"dummy_curling_edge", {-20.0f, 0.02f, 8.0f}});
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
  d.push_back({"dummy_fieldgoal_left", {-30.0f, 3.0f, -4.0f}});
  d.push_back({"dummy_fieldgoal_right", {-30.0f, 3.0f, 4.0f}});
  d.push_back({"dummy_fieldgoal_left_back", {-34.0f, 3.0f, -4.0f}});
  d.push_back({"dummy_fieldgoal_right_back", {-34.0f, 3.0f, 4.0f}});
  for (int i = 1; i <= 16; ++i) {
    const float x = 16.0f - 2.5f * float(i);
    d.push_back({Name("dummy_puppet_left_%02d", i), {x, 0.9f, -6.0f}});
    d.push_back({Name("dummy_puppet_right_%02d", i), {x, 0.9f, 6.0f}});
  }
  // Baskets: letters a..j with 1, 2, 2, 1, 2, 2, 2, 3, 2, 1 baskets, the
  // nearer ones higher (the far ones are easier and pay less).
  const int perLetter[10] = {1, 2, 2, 1, 2, 2, 2, 3, 2, 1};
  for (int letter = 0; letter < 10; ++letter) {
    for (int n = 1; n <= perLetter[letter]; ++n) {
      const Vector3 centre{-12.0f - 3.0f * float(letter), 6.0f - 0.4f * float(letter), -6.0f + 4.0f * float(n - 1)};
      d.push_back({Name("dummy_basket_center_%c_%02d", 'a' + letter, n), centre, true, kUp});
      d.push_back({Name("dummy_basket_edge_%c_%02d", 'a' + letter, n), centre + Vector3{0.6f, 0.0f, 0.0f}});
    }
  }
  // The bat across the way 14 m past the ramp, its sweet spot 2.5 m along,
  // hitting best back along the way.
  d.push_back({"dummy_baseball_area_left", {10.0f, 1.5f, -2.0f}});
  d.push_back({"dummy_baseball_area_right", {10.0f, 1.5f, 2.0f}});
  d.push_back({"dummy_baseball_area_hit", {9.0f, 1.5f, 0.5f}});
  d.push_back({"dummy_baseball_area_up", {10.0f, 2.5f, 0.5f}});
  d.push_back({"dummy_baseball_field_home", {10.0f, 0.0f, 0.0f}});
  d.push_back({"dummy_baseball_field_left", {-20.0f, 0.0f, 25.0f}});
  d.push_back({"dummy_baseball_field_right", {-20.0f, 0.0f, -25.0f}});
  d.push_back({"dummy_homerun_center", {10.0f, 0.0f, 0.0f}});
  d.push_back({"dummy_homerun_edge", {-45.0f, 4.0f, 0.0f}});
  d.push_back({"dummy_soccer_top_left", {-50.0f, 2.5f, -4.0f}});
  d.push_back({"dummy_soccer_top_right", {-50.0f, 2.5f, 4.0f}});
  d.push_back({"dummy_soccer_bottom_left", {-50.0f, 0.0f, -4.0f}});
  d.push_back({"dummy_soccer_bottom_right", {-50.0f, 0.0f, 4.0f}});
  d.push_back({"dummy_soccer_left_back", {-54.0f, 2.5f, -4.0f}});
  d.push_back({"dummy_soccer_right_back", {-54.0f, 2.5f, 4.0f}});
  d.push_back({"dummy_goalkeeper_left", {-49.0f, 0.0f, -3.5f}});
  d.push_back({"dummy_goalkeeper_right", {-49.0f, 0.0f, 3.5f}});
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

}  // namespace vv::demo

// The routes of a stage without a usable "trackai.bin", built from the
// border lines of its "data/splines.ai".

#include <cstdio>
#include <vector>

#include "ai/trackdata/AiTrackData.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

constexpr float kNoResetRadius = 80.0f;

// Runs the script under the budget with no way to reach other files or to
// leave the budget's hook; the reason when it fails.
bool RunSplineScript(ScriptState& state, std::string_view text, const std::string& name, const ScriptBudget& budget,
                     std::string& error) {
  lua_State* L = state.State();
  // Nothing here makes a value with a finaliser, so reading the globals
  // afterwards, outside any protected call, cannot run a script.
  for (const char* global : {"dofile", "loadfile", "require", "newproxy", "debug"}) {
    // Setting a global to nil removes it. The first three reach other files, newproxy can make a
    // value with a finaliser, and debug could replace the budget's hook, so all must go before the
    // script runs.
    lua_pushnil(L);
    lua_setglobal(L, global);
  }
  const int top = lua_gettop(L);
  int status;
  {
    // The budget covers compiling the text as well as running it.
    ScriptBudgetScope scope(L, budget);
    // The leading @ makes Lua treat the name as a file name, so its messages read as name and
    // line.
    const std::string chunk = "@" + name;
    status = luaL_loadbuffer(L, text.data(), text.size(), chunk.c_str());
    if (status == 0) status = lua_pcall(L, 0, 0, 0);
  }
  if (status != 0) {
    const char* message = status == LUA_ERRMEM ? nullptr : lua_tostring(L, -1);
    error = message ? message : "the script needs more memory than it may take";
  }
  // The message belongs to the Lua state, so it is copied into error before the stack is cut back.
  lua_settop(L, top);
  return status == 0;
}

// Route 0 uses the bare name and the others count from 2: route 1 reads "AIBorderLineRight2".
std::string RouteName(const char* base, int route) { return route == 0 ? base : base + std::to_string(route + 1); }

}  // namespace

void AiTrackData::BuildFromSplines(std::span<AiParticipant> participants) {
  std::vector<uint8_t> bytes;
  std::string path = "data/splines.ai";
  if (track) path = track->stagePath + path;
  std::string error;
  if (!track || !FileExists(path.c_str(), 0)) {
    if (track) MissingDataFile(path, "the computer drivers have no routes and stay on the grid");
    // Called even without a text, because it also clears the old routes, loads the start and split
    // points and resets the participants.
    BuildFromSplineText({}, path, participants);
    return;
  }
  if (!ReadWholeFile(path.c_str(), kOpenBinary, &bytes, &error)) {
    std::fprintf(stderr, "%s; the computer drivers have no routes\n", error.c_str());
    // Whatever was read before the failure is dropped, so a partial script never runs.
    bytes.clear();
  }
  BuildFromSplineText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path, participants);
}

void AiTrackData::BuildFromSplineText(std::string_view text, const std::string& name,
                                      std::span<AiParticipant> participants, const ScriptBudget& budget) {
  ResetRoutes();
  routeCount = 0;
  tree.Clear();
  lapLength = 0.0f;
  maxSteps_ = 0;
  if (!text.empty()) {
    // The state lives only for this block. The splines keep their points in their own vectors, so
    // nothing refers to it afterwards.
    ScriptState state("unnamed");
    std::string error;
    if (!RunSplineScript(state, text, name, budget, error) || !ReadSplines(state, error)) {
      std::fprintf(stderr, "%s: %s; the computer drivers have no routes\n", name.c_str(), error.c_str());
      ResetRoutes();
      routeCount = 0;
    }
  }
  // After a failure or an empty text routeCount is 0, and this call just leaves everything empty.
  BuildRoutes(name);
  if (track) {
    StartPoints::Load(-1, *track);
    SplitPoints::Load(-1, *track);
  }
  for (int r = 1; r < routeCount; ++r) routes[r].RebaseDistances(lapLength);
  ResetParticipantSectors(participants);
}

bool AiTrackData::ReadSplines(ScriptState& state, std::string& error) {
  ResetRoutes();
  routeCount = 0;
  lua_State* L = state.State();
  const int top = lua_gettop(L);
  // Every failure after this point restores the stack and empties the slots filled so far;
  // routeCount is still 0 then.
  auto fail = [&](const std::string& why) {
    lua_settop(L, top);
    ResetRoutes();
    error = why;
    return false;
  };
  lua_pushstring(L, "Count");
  lua_rawget(L, LUA_GLOBALSINDEX);
  const bool isNumber = lua_isnumber(L, -1) != 0;
  const int lines = isNumber ? ScriptNumberToInt(lua_tonumber(L, -1)) : 0;
  lua_pop(L, 1);
  if (!isNumber) return fail("Count is not a number");
  // The halving lets an odd count through: 33 gives 16 routes and passes, 34 gives 17 and is
  // refused.
  if (lines < 0 || lines / 2 > kRouteSlots)
    return fail("Count " + std::to_string(lines) + " is not 0 to " + std::to_string(2 * kRouteSlots + 1));
  // An unpaired last line is ignored, so a Count of 5 gives two routes.
  const int count = lines / 2;
  if (count == 0) return true;
  lua_pushstring(L, "Splines");
  lua_rawget(L, LUA_GLOBALSINDEX);
  const ScriptValue splines(L, -1);
  if (!lua_istable(L, splines.Index())) return fail("Splines is not a table");

  AiRoute& main = routes[0];
  for (int i = 0; i < count; ++i) {
    AiRoute& route = routes[i];
    route.index = i;
    if (i > 0) route.kind = 1;
    const std::string right = RouteName("AIBorderLineRight", i), left = RouteName("AIBorderLineLeft", i);
    // Route 0 comes first, so its lines exist as parents here. The branch keeps a plain pointer to
    // its parent, so the main route's splines must outlive it.
    route.rightSpline = AiSpline::ReadFromScript(right.c_str(), splines, i > 0 ? main.rightSpline.get() : nullptr, error);
    if (!route.rightSpline) return fail(error);
    route.leftSpline = AiSpline::ReadFromScript(left.c_str(), splines, i > 0 ? main.leftSpline.get() : nullptr, error);
    if (!route.leftSpline) return fail(error);
    route.BuildCentreSpline(main, *this);
    // With cuts of 20 m the limit is 81920 m.
    if (route.centreSpline->length / 20.0f > float(kMaxSplineCuts))
      return fail("route " + std::to_string(i) + "'s centre line is longer than " + std::to_string(kMaxSplineCuts) +
                  " cuts of 20 m");
  }
  lua_settop(L, top);
  routeCount = count;
  return true;
}

void AiTrackData::BuildRoutes(const std::string& name) {
  maxSteps_ = 1;
  for (int i = 0; i < routeCount; ++i) {
    AiRoute& route = routes[i];
    std::string why;
    if (!route.BuildSectors(*this, why)) {
      std::fprintf(stderr, "%s: route %d is left empty: %s%s\n", name.c_str(), i,
                   why.empty() ? "its lines are too short to drive" : why.c_str(),
                   i == 0 ? "; the computer drivers have no routes" : "");
      // The alternative routes need the main one, so its failure ends the build. Another route
      // that fails keeps its empty slot, and the numbers of later routes do not shift.
      if (i == 0) break;
      continue;
    }
    route.SetLaneLimits(AiRoute::kLaneInset);
    // On the ground: the lowest surface under each end (not a bridge above
    // it), the lane band and racing line kept at their places across.
    for (AiSector& s : route.sectors) {
      Vector3 left = s.left, right = s.right;
      const float leftGround = GroundHeight(left, true), rightGround = GroundHeight(right, true);
      // With no surface hit the end keeps its spline height. A column without triangles answers 0,
      // which is taken as the ground.
      if (leftGround < kAiNoGround) left.y = leftGround;
      if (rightGround < kAiNoGround) right.y = rightGround;
      s.MoveStartLine(left, right);
    }
    route.RelaxRacingLine(relaxPasses);
    maxSteps_ += route.SectorCount();
    route.Finalise(lapLength, maxSteps_, true);
    // The comparison is strict, so a radius of exactly 80 keeps its resets.
    for (AiSector& s : route.sectors)
      if (s.cornerRadius < kNoResetRadius) s.resetAllowed = 0;
    if (i > 0) route.sectors[0].routeEntry = true;
  }
  // Without a main route nothing can be driven, so all slots and the lap length are cleared before
  // corners are measured.
  if (routes[0].SectorCount() == 0) {
    ResetRoutes();
    routeCount = 0;
    lapLength = 0.0f;
    return;
  }
  AiRoute::MeasureCorners({routes, size_t(routeCount)}, maxSteps_);
}

}  // namespace vv

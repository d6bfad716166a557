#pragma once

// What the computer drivers know of the current track: up to 16 routes of
// sectors (route 0 the main route), the lap length, a rough arena centre
// and radius, the race's cars, and the search for the sector under a point.
// One program-wide instance made at start-up; each race load fills it from
// the stage's "data/trackai.bin", or builds the routes from the border lines
// of its "data/splines.ai", and the level unload empties it. It also
// answers the split points' sector search.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/trackdata/AiRoute.h"
#include "ai/trackdata/AiSectorTree.h"
#include "core/RefCounted.h"
#include "script/ScriptBudget.h"
#include "world/RouteSectorSearch.h"

namespace vv {

class RaceTrack;
class ScriptState;
struct CollisionTriangle;

// GroundHeight's answer, looking for the lowest surface, when the column
// holds triangles but none is hit.
inline constexpr float kAiNoGround = 99999.0f;
// What running "data/splines.ai" may take: a script that loops for ever or
// fills the script memory is refused like one with an error.
inline constexpr ScriptBudget kAiSplineScriptBudget{20000000, 4 << 20};

// A race participant as the track data sees it. The race session hands its
// participants over as these records (the track data stands below the
// participants' classes); the sector fields are the participant's own.
struct AiParticipant {
  int slot = 0;  // the participant's place in the session's list
  bool outOfRace = false;
  bool computerDriver = false;
  AiSector* currentSector = nullptr;
  AiSector* previousSector = nullptr;
  AiSector* lastKnownSector = nullptr;
  // Computer drivers: the junction chosen towards an alternative route, and
  // whether it is being taken.
  AiSector* junction = nullptr;
  bool takingJunction = false;
};

class AiTrackData : public RefCounted<AiTrackData>, public RouteSectorSearch {
 public:
  static constexpr int kRouteSlots = 16;

  ~AiTrackData() override;

  // Remembers the track and loads its "trackai.bin"; a missing file, one of
  // no routes or one that fails its checks (reported on standard error in
  // one line) leaves the routes to be built from the stage's splines
  // (BuildFromSplines). Then the arena centre and radius. True when the file
  // was used.
  bool Load(RaceTrack& track, std::span<AiParticipant> participants = {});
  // The loading of one file variant ("trackai.bin" for -1, else
  // "trackai.N"); false when it is missing or not used.
  bool LoadDataFile(int variant, std::span<AiParticipant> participants = {});
  // The same from the file's bytes, with the arena; `name` goes into the
  // message.
  bool LoadFromBytes(std::span<const uint8_t> bytes, const std::string& name, std::span<AiParticipant> participants = {});
  // Breaks every twin link, frees the sectors and the tree, forgets the track.
  void Unload();

  // The routes built from the stage's "data/splines.ai" (the track's border
  // lines), each with its relaxed racing line, speed limits cleared and no
  // resets in corners tighter than radius 80; then the start and split
  // points from the stage's own files. A missing file gives no routes.
  void BuildFromSplines(std::span<AiParticipant> participants = {});
  // The same from the script's text; `name` goes into the messages. A
  // script that fails or passes its budget, or whose lines ReadSplines
  // refuses, is reported on standard error in one line and gives no routes;
  // a route whose lines are too short, or an alternative route that finds no
  // place to leave or join the main route, is reported and left empty (the
  // main route's leaves none).
  void BuildFromSplineText(std::string_view text, const std::string& name, std::span<AiParticipant> participants = {},
                           const ScriptBudget& budget = kAiSplineScriptBudget);
  // Reads the border lines of every route from the globals of a state that
  // ran the script ("Count" lines, two per route, in the table "Splines")
  // and makes each route's centre line. False with the reason, and no
  // routes, when a count is not a number or passes its limit (16 routes), a
  // line fails AiSpline::ReadFromScript, or a centre line would need more
  // than kMaxSplineCuts cuts.
  bool ReadSplines(ScriptState& state, std::string& error);
  static constexpr int kMaxSplineCuts = 4096;
  // The passes of RelaxRacingLine when building from splines (the fuzz
  // target shortens it).
  int relaxPasses = AiRoute::kRelaxPasses;

  // The cars of this frame: counts every route's cars from the participants
  // that are still in the race (the session hands over only the focused one
  // in single-focus mode). `cars` lists their slots.
  void RefreshCars(std::span<const AiParticipant> participants);
  // Clears every sector's visited flag (race start).
  void ClearSectorFlags();
  // Forgets every participant's sectors (and a computer driver's junction).
  static void ResetParticipantSectors(std::span<AiParticipant> participants);

  // The sector that holds the point: through the tree when it is loaded,
  // else along the chain from the hint (or route 0's first sector) within
  // `budget` metres each way, backwards first when the point lies before the
  // start. Null when none does.
  AiSector* FindSector(AiSector* hint, const Vector3& point, float budget);
  // The first sector of route 0 that holds the point.
  AiSector* FindSectorOnMainRoute(const Vector3& point);
  // The window of the tree's hinted search (see AiSectorTree).
  void SetSearchWindow(float window) { tree.searchWindow = window; }

  // The height of the track's ground under the point (swept down through a
  // column from 200 above to -200): the top surface, 0 when none; with
  // `lowest` the lowest surface in the column, 99999 when none is hit (0
  // when the column holds no triangles).
  float GroundHeight(const Vector3& point, bool lowest) const;
  // The path of the track's "data/" + name; empty without a track.
  std::string DataPath(const char* name) const;

  AiRoute* GetRoute(int i) { return i >= 0 && i < routeCount ? &routes[i] : nullptr; }

  // RouteSectorSearch: the search without a hint.
  float LapLength() const override { return lapLength; }
  bool FindSector(const Vector3& point, float budget, RouteSector& out) override;

  AiRoute routes[kRouteSlots];
  int routeCount = 0;
  AiSectorTree tree;
  float lapLength = 0.0f;
  float arenaRadius = 10.0f;
  Vector3 arenaCentre;
  RaceTrack* track = nullptr;
  std::vector<int> cars;  // slots of the participants still in the race

 private:
  friend class RefCounted<AiTrackData>;
  AiTrackData();
  // Resets every route slot, the alternative routes first, so no twin link
  // is left pointing into freed sectors.
  void ResetRoutes();
  // The sectors of every route read by ReadSplines, in order.
  void BuildRoutes(const std::string& name);
  void ComputeArena();
  // Walks are bounded by the number of sectors of all routes.
  int maxSteps_ = 0;
  mutable std::vector<CollisionTriangle> ground_;
};

}  // namespace vv

/*
 * Fills the routes with sectors from the stage's data file, or has them built from splines, then
 * answers sector and ground-height questions about them. Either way the route slots are emptied
 * first, the sectors are linked and measured, the alternative routes' distances are rebased on the
 * lap length, and last the participants forget sector pointers that may lead into freed memory.
 * The searches share that state: they use the tree when one was read, else they follow the sector
 * links, bounded by a step count summed over the routes. Ground queries depend only on the track,
 * so it must be set before either way of loading runs.
 */
#include "ai/trackdata/AiTrackData.h"

#include <algorithm>
#include <cstdio>

#include "ai/trackdata/AiTrackFile.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "core/MemoryStream.h"
#include "physics/CollisionMesh.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

constexpr float kColumnHalfWidth = 0.6f;
constexpr float kColumnAbove = 200.0f;
// This is a world height, while kColumnAbove is added to the point's own: a point at y 30 is
// searched from 230 down to -200.
constexpr float kColumnFloor = -200.0f;
constexpr float kProbeHalfSize = 0.1f;

// Copies the plain values only. The record's links are index numbers, which LoadFromBytes turns
// into pointers once every route has its sectors.
void FillSector(AiSector& s, const AiSectorRecord& r) {
  s.leftNormal = r.leftNormal;
  s.rightNormal = r.rightNormal;
  s.startNormal = r.startNormal;
  s.left = r.left;
  s.right = r.right;
  s.innerLeft = r.innerLeft;
  s.innerRight = r.innerRight;
  s.racingLine = r.racingLine;
  s.racingDirection = r.racingDirection;
  s.racingSide = r.racingSide;
  s.lowerFraction = r.lowerFraction;
  s.lineFraction = r.lineFraction;
  s.upperFraction = r.upperFraction;
  s.length = r.length;
  s.width = r.width;
  s.distance = r.distance;
  s.speedLimit = r.speedLimit;
  s.cornerRadius = r.cornerRadius;
  s.turnDirection = r.turnDirection;
  s.nextTurn = r.nextTurn;
  s.cornerMinRadius = r.cornerMinRadius;
  s.resetAllowed = r.resetAllowed;
  s.index = r.index;
  s.spare2 = r.spare;
}

// Walks from `from` along one direction while the budget lasts.
AiSector* Walk(AiSector* from, AiSector* AiSector::*link, const Vector3& point, float budget, int maxSteps) {
  AiSector* s = from;
  // The step bound ends the walk on a closed route even when the sector lengths do not use up the
  // budget.
  for (int step = 0; s && budget > 0.0f && step < maxSteps; ++step) {
    if (s->Contains(point) == kAiInside) return s;
    // A sector is tested before its length is charged, so with 20 m sectors a budget of 50 tests
    // three of them: at 50, 30 and 10 left.
    budget -= s->length;
    s = s->*link;
  }
  return nullptr;
}

}  // namespace

AiTrackData::AiTrackData() { cars.reserve(8); }

AiTrackData::~AiTrackData() { Unload(); }

bool AiTrackData::Load(RaceTrack& raceTrack, std::span<AiParticipant> participants) {
  Unload();
  // DataPath gives an empty path without a track, so this must stand before LoadDataFile.
  track = &raceTrack;
  const bool loaded = LoadDataFile(-1, participants);
  if (!loaded) {
    BuildFromSplines(participants);
    // LoadFromBytes measures the arena itself when it succeeds; the spline build does not.
    ComputeArena();
  }
  return loaded;
}

bool AiTrackData::LoadDataFile(int variant, std::span<AiParticipant> participants) {
  const std::string name = variant < 0 ? std::string("trackai.bin") : "trackai." + std::to_string(variant);
  const std::string path = DataPath(name.c_str());
  if (path.empty() || !FileExists(path.c_str(), 0)) {
    // Only the base file is reported as missing. A numbered variant that is absent is passed over
    // silently, and the routes already loaded stay as they are.
    if (variant < 0 && !path.empty())
      MissingDataFile(path, "the computer drivers' routes are built from the track's border lines");
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path.c_str(), kOpenBinary, &bytes, &error)) {
    std::fprintf(stderr, "%s; the computer drivers' data is taken as missing\n", error.c_str());
    return false;
  }
  return LoadFromBytes(bytes, path, participants);
}

bool AiTrackData::LoadFromBytes(std::span<const uint8_t> bytes, const std::string& name,
                                std::span<AiParticipant> participants) {
  // Emptied before parsing, so a refused file leaves no routes instead of the previous ones.
  ResetRoutes();
  routeCount = 0;
  tree.Clear();
  lapLength = 0.0f;

  arenaRadius = 10.0f;
  arenaCentre = {};
  AiTrackFile file;
  std::string error;
  if (!ParseAiTrackFile(bytes, file, error)) {
    std::fprintf(stderr, "%s: %s; the computer drivers' data is taken as missing\n", name.c_str(), error.c_str());
    return false;
  }
  // A file of no routes parses without error but counts as not used, which makes Load turn to the
  // splines.
  if (file.routes.empty()) return false;

  routeCount = int(file.routes.size());
  maxSteps_ = 1;
  for (int r = 0; r < routeCount; ++r) {
    const AiRouteRecord& record = file.routes[size_t(r)];
    AiRoute& route = routes[r];
    route.index = r;
    // Every route gets its sectors before any link is made, because links are raw pointers and may
    // lead into a later route. Routes of 100 and 20 sectors give a step bound of 121.
    route.AllocateSectors(int(record.sectors.size()));
    maxSteps_ += route.SectorCount();
    if (record.hasProperties) {
      route.kind = record.kind;
      route.takeThreshold = record.takeThreshold;
      route.minimumSpeed = record.minimumSpeed;
      route.maximumSpeed = record.maximumSpeed;
      route.maximumCars = record.maximumCars;
    }
  }
  // Links: the main route's stay on it; the parser checked every one.
  for (int r = 0; r < routeCount; ++r) {
    for (int i = 0; i < routes[r].SectorCount(); ++i) {
      const AiSectorRecord& record = file.routes[size_t(r)].sectors[size_t(i)];
      AiSector& s = routes[r].sectors[size_t(i)];
      FillSector(s, record);
      // The parser checks a main-route link as if its route number were 0, so the stored number is
      // unchecked and must not be used as an index here.
      s.next = routes[r == 0 ? 0 : record.nextRoute].GetSector(record.nextIndex);
      s.previous = routes[r == 0 ? 0 : record.previousRoute].GetSector(record.previousIndex);
      s.route = &routes[r];
      // Only the first sector of an alternative route has a twin. When two routes leave from the
      // same main sector, the later one's link stands on the main sector, while both first sectors
      // point to it.
      if (r > 0 && i == 0 && record.route != 0 && record.twin != -1) {
        s.twin = routes[0].GetSector(record.twin);
        s.twin->twin = &s;
      }
    }
  }
  for (int r = 0; r < routeCount; ++r) {
    routes[r].Finalise(lapLength, maxSteps_);
    if (r > 0 && routes[r].SectorCount() > 0) routes[r].sectors[0].routeEntry = true;
  }
  AiRoute::MeasureCorners({routes, size_t(routeCount)}, maxSteps_);

  if (track) {
    if (file.endTag == kAiTagPoints) {
      MemoryStream section(file.pointSection.data(), file.pointSection.size());
      StartPoints::Read(section, *track);
    } else {
      // Without the section the stage's own point files give them, so a race
      // never starts without start points.
      StartPoints::Load(-1, *track);
      SplitPoints::Load(-1, *track);
    }
  }
  // The leaves name sectors by route and index, so the tree is read after the sectors exist.
  if (file.hasTree) tree.Read(file, routes);
  for (int r = 1; r < routeCount; ++r) routes[r].RebaseDistances(lapLength);
  ResetParticipantSectors(participants);
  ComputeArena();
  return true;
}

// Goes through all slots whatever routeCount says, since ReadSplines can fail with slots filled
// and routeCount still 0.
void AiTrackData::ResetRoutes() {
  for (int r = kRouteSlots - 1; r >= 0; --r) routes[r].Reset();
}

// The centre is the mean of both ends of all main-route start lines. The radius reaches only to
// the farther end of the first one: ends 90 and 102 from the centre give 102, even if another
// sector lies farther out.
void AiTrackData::ComputeArena() {
  arenaRadius = 10.0f;
  arenaCentre = {};
  AiRoute& main = routes[0];
  if (routeCount == 0 || main.SectorCount() == 0) return;
  Vector3 sum;
  for (const AiSector& s : main.sectors) sum += s.left + s.right;
  arenaCentre = sum / (2.0f * float(main.SectorCount()));
  const AiSector& first = main.sectors[0];
  arenaRadius = std::max((first.left - arenaCentre).Length(), (first.right - arenaCentre).Length());
}

// The participants are not passed in, so their sector pointers need ResetParticipantSectors before
// anyone follows them again.
void AiTrackData::Unload() {
  ResetRoutes();
  routeCount = 0;
  tree.Clear();
  lapLength = 0.0f;
  maxSteps_ = 0;
  track = nullptr;
}

void AiTrackData::RefreshCars(std::span<const AiParticipant> participants) {
  for (AiRoute& route : routes) route.carsOnRoute = 0;
  cars.clear();
  for (const AiParticipant& p : participants) {
    if (p.outOfRace) continue;
    cars.push_back(p.slot);
    // A participant without a sector is still listed in cars but counts on no route.
    if (p.currentSector && p.currentSector->route) ++p.currentSector->route->carsOnRoute;
  }
}

void AiTrackData::ClearSectorFlags() {
  for (int r = 0; r < routeCount; ++r)
    for (AiSector& s : routes[r].sectors) s.visited = false;
}

void AiTrackData::ResetParticipantSectors(std::span<AiParticipant> participants) {
  for (AiParticipant& p : participants) {
    p.currentSector = p.previousSector = p.lastKnownSector = nullptr;
    if (p.computerDriver) {
      p.junction = nullptr;
      p.takingJunction = false;
    }
  }
}

AiSector* AiTrackData::FindSector(AiSector* hint, const Vector3& point, float budget) {
  // The tree search is not given the budget; that limits only the walks below.
  if (tree.IsLoaded()) return tree.FindSector(point, hint, lapLength);
  AiSector* start = hint ? hint : routes[0].GetSector(0);
  if (!start || routeCount == 0) return nullptr;
  const int side = start->Contains(point);
  if (side == kAiInside) return start;
  AiSector* AiSector::*first = side == kAiBeforeStart ? &AiSector::previous : &AiSector::next;
  AiSector* AiSector::*second = side == kAiBeforeStart ? &AiSector::next : &AiSector::previous;
  // The start sector was tested above, so each walk begins at its neighbour, and each direction
  // gets the full budget.
  if (AiSector* found = Walk(start->*first, first, point, budget, maxSteps_)) return found;
  return Walk(start->*second, second, point, budget, maxSteps_);
}

AiSector* AiTrackData::FindSectorOnMainRoute(const Vector3& point) {
  if (routeCount == 0) return nullptr;
  for (AiSector& s : routes[0].sectors)
    if (s.Contains(point) == kAiInside) return &s;
  return nullptr;
}

bool AiTrackData::FindSector(const Vector3& point, float budget, RouteSector& out) {
  const AiSector* s = FindSector(nullptr, point, budget);
  if (!s) return false;
  out.index = s->index;
  out.length = s->length;
  out.distance = s->distance;
  out.startLeft = s->left;
  out.startNormal = s->startNormal;
  // A sector holds only its start line, so its end line is the start line of the next sector,
  // which may belong to another route.
  out.endLeft = s->next->left;
  out.endNormal = s->next->startNormal;
  return true;
}

float AiTrackData::GroundHeight(const Vector3& point, bool lowest) const {
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return 0.0f;
  const float top = point.y + kColumnAbove;
  BoxShape column;
  column.centre = {point.x, (top + kColumnFloor) * 0.5f, point.z};
  // A point at y 30 gives centre 15 and half height 215. Below y -400 the top lies under the
  // floor, and the half height is held at 0.
  column.halfExtents = {kColumnHalfWidth, std::max(0.0f, (top - kColumnFloor) * 0.5f), kColumnHalfWidth};
  // The buffer is kept between calls to save allocations, so even this const method must not run
  // twice at once on one object.
  ground_.resize(kMaxQueryTriangles);
  const int count = mesh->CollectTriangles(column, track->GetPhysicsSurfaces(), ground_.data(), int(ground_.size()),
                                           kCameraCollision);
  if (count == 0) return 0.0f;
  const Segment drop{{point.x, top, point.z}, {0.0f, kColumnFloor - top, 0.0f}};
  SphereContact hit;
  if (!lowest) {
    float distance = 1.0f;
    return CollisionMesh::SweepBox(hit, drop, kProbeHalfSize, distance, false, ground_.data(), count) ? hit.point.y
                                                                                                     : 0.0f;
  }
  float height = kAiNoGround;
  // Each triangle is swept alone, because one sweep over all of them yields a single contact and
  // not the lowest. The starting value stays when none is hit.
  for (int i = 0; i < count; ++i) {
    float distance = 1.0f;
    if (CollisionMesh::SweepBox(hit, drop, kProbeHalfSize, distance, false, &ground_[size_t(i)], 1))
      height = std::min(height, hit.point.y);
  }
  return height;
}

std::string AiTrackData::DataPath(const char* name) const {
  return track ? track->stagePath + "data/" + name : std::string();
}

}  // namespace vv

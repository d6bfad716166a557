// Putting a computer driver back on the track: on the racing line of the
// last sector that allows it, facing along the line and rolling, or on its
// start point when it never had a sector; then a ghost for a while.

#include <algorithm>
#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"
#include "world/RaceTrack.h"

namespace vv {

Matrix4 AiPlayer::FacingAlong(const Vector3& dir) {
  const Vector3 side{dir.z, 0.0f, -dir.x};
  Matrix4 m;
  m.SetRow(0, side);
  m.SetRow(1, dir.Cross(side));
  m.SetRow(2, dir);
  return m;
}

int32_t AiPlayer::PlaceOnTrack(int32_t force) {
  if (retired || !car) return 0;
  AiTrackData* data = AiTrackData::Instance();
  // Not where the human is looking, unless it must.
  if (const Player* reference = aiRace.reference; !force && reference && reference != this) {
    const float lap = data ? data->lapLength : 0.0f;
    float d = lapDistance - reference->lapDistance;
    if (d > lap * 0.5f) d -= lap;
    if (d < -lap * 0.5f) d += lap;
    if (d >= -30.0f && d < 200.0f) return 0;
  }
  controlBlock = Controls{};
  lanes.ResetSteeringState();
  offTrackMs = 0;
  timeOutOfRaceMs = 0;
  outOfRace = false;
  sectorTimer = 0;
  damageLevel = 0;
  damageTimer = 0.0f;
  std::fill(std::begin(errorHistory), std::end(errorHistory), 0.0f);
  errorIndex = 0;
  lastVelocity = accelerationEstimate = Vector3{};

  // Back to the last sector that allows a reset, at most a lap's worth;
  // a car fallen from its road goes back onto it, near where it fell.
  AiSector* s = roadSector ? static_cast<AiSector*>(const_cast<void*>(roadSector)) : LastSector();
  roadSector = nullptr;
  roadKnown = false;
  for (int steps = 0; s && !s->resetAllowed && s->route && steps < s->route->SectorCount(); ++steps) s = s->previous;
  if (s) {
    const Vector3 rl = s->racingLine, dir = s->racingDirection;
    car->Teleport({rl.x + 0.2f * dir.x, rl.y + 0.5f, rl.z + 0.2f * dir.z}, FacingAlong(dir), kResetStartSpeed);
    SetSectors(s, PreviousSector(), s);
  } else if (const RaceTrack* track = data ? data->track : nullptr; track && track->startPointCount > 0) {
    const StartPoint& start = track->startPoints[playerNumber % track->startPointCount];
    car->Teleport(start.position, start.orientation, 0.0f);
  }
  UpdateDistance();
  UpdateTrackPosition();
  stuckMs = 0;
  stuckAnchor = Position();
  countdown = 0;
  takeJunction = false;
  ghostMs = kGhostMs;
  if (!ghostActive) {
    ghostActive = true;
    ghost = true;
    car->Body().flags |= kGhostBit;
    car->Body().flags &= ~kOverlapBit;
  }
  ClearBonusRecords();
  return 1;
}

}  // namespace vv

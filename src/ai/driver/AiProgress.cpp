// Where the computer driver is: its heading frame, the sector it is in and
// its place in it, the distance along the lap. The participants' own
// progress tracking takes this over once it exists; until then the driver
// keeps it here.

#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"

namespace vv {

void AiPlayer::UpdateHeadingFrame() {
  if (!car) return;
  const RigidBody& body = car->Body();
  const Vector3 p = body.Position();
  lastPosition = {p.x, 0.0f, p.z};
  const Vector3 z = body.transform.Row(2);
  Vector3 f{z.x, 0.0f, z.z};
  if (std::fabs(z.y) >= 0.99f) {
    // Nose up or down: the roof shows the way.
    const Vector3 y = body.transform.Row(1);
    f = z.y >= 0.0f ? Vector3{-y.x, 0.0f, -y.z} : Vector3{y.x, 0.0f, y.z};
  }
  track.forward = f.Normalized();
  track.side = {track.forward.z, 0.0f, -track.forward.x};
  const Vector3& v = body.linearVelocity;
  accelerationEstimate = accelerationEstimate * 0.25f + (v - lastVelocity) * 75.0f;
  lastVelocity = v;
  track.speed = std::sqrt(v.x * v.x + v.z * v.z);
  track.travel = track.speed > 1.0f ? Vector3{v.x, 0.0f, v.z} * (1.0f / track.speed) : track.forward;
}

void AiPlayer::UpdateSectorPosition() {
  AiTrackData* data = AiTrackData::Instance();
  if (!car || !data) return;
  const Vector3 pos = car->Body().Position();
  data->SetSearchWindow(100.0f);
  AiSector* found = data->FindSector(LastSector(), pos, 10000.0f);
  if (found != CurrentSector()) {
    SetSectors(found, CurrentSector(), found ? found : LastSector());
    sectorTimer = 0;
  }
  const AiSector* s = CurrentSector();
  if (!s) {
    track.leftDistance = track.rightDistance = track.lineOffset = 0.0f;
    sectorTimer = 0;
    return;
  }
  const AiSector* n = s->next;
  const float a = (pos - s->left).Dot(s->startNormal), b = (pos - n->right).Dot(n->startNormal);
  track.along = a - b != 0.0f ? a / (a - b) : 0.0f;
  const float c = (pos - s->left).Dot(s->leftNormal), d = (pos - n->right).Dot(s->rightNormal);
  track.lateral = c + d != 0.0f ? c / (c + d) : 0.5f;
  track.intoSector = track.along * s->length;
  routePosition = track.intoSector + s->distance;
  const float lap = data->lapLength;
  if (lap > 0.0f) {
    float now = std::fmod(routePosition, lap);
    if (now < 0.0f) now += lap;
    // Over the line forwards or back; a grid behind the line is lap -1.
    if (progressUpdates++ == 0) track.laps = now > lap * 0.5f ? -1 : 0;
    else if (now - lapDistance < -lap * 0.5f) ++track.laps;
    else if (now - lapDistance > lap * 0.5f && raceDistance > lap * 0.5f) --track.laps;
    lapDistance = now;
    raceDistance = float(track.laps) * lap + now;
  }
  const float t = std::fmin(std::fmax((pos - s->racingLine).Dot(s->racingDirection), 0.0f), s->length);
  const Vector3 q = s->InterpolateRacingLine(s->length > 0.0f ? t / s->length : 0.0f);
  track.lineOffset = Vector3{pos.x - q.x, 0.0f, pos.z - q.z}.Dot(s->racingSide);
  track.leftDistance = (pos - s->left).Dot(s->leftNormal);
  track.rightDistance = (pos - s->right).Dot(s->rightNormal);
}

void AiPlayer::UpdateGhost() {
  if (!ghostActive || !car) return;
  // A computer driver's ghost ends as soon as it overlaps no other car,
  // outside a derby.
  ghostMs -= 10;
  if (ghostMs <= 0 || !derby) {
    ghostMs = 0;
    if (!(car->Body().flags & kOverlapBit)) EndGhost();
  }
  car->Body().flags &= ~kOverlapBit;
}

}  // namespace vv

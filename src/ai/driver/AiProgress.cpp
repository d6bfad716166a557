// Where the computer driver is: its heading frame, the sector it is in and
// its place in it, the distance along the lap. The participants' own
// progress tracking takes this over once it exists; until then the driver
// keeps it here.

#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"

namespace vv {

void AiPlayer::MeasureHeading(const Car& car, TrackPosition& t) {
  const RigidBody& body = car.Body();
  const Vector3 z = body.transform.Row(2);
  Vector3 f{z.x, 0.0f, z.z};
  if (std::fabs(z.y) >= 0.99f) {
    // Nose up or down: the roof shows the way.
    const Vector3 y = body.transform.Row(1);
    f = z.y >= 0.0f ? Vector3{-y.x, 0.0f, -y.z} : Vector3{y.x, 0.0f, y.z};
  }
  t.forward = f.Normalized();
  t.side = {t.forward.z, 0.0f, -t.forward.x};
  const Vector3& v = body.linearVelocity;
  t.speed = std::sqrt(v.x * v.x + v.z * v.z);
  t.travel = t.speed > 1.0f ? Vector3{v.x, 0.0f, v.z} * (1.0f / t.speed) : t.forward;
}

void AiPlayer::MeasurePosition(const Car& car, const AiSector& s, TrackPosition& t) {
  const RigidBody& body = car.Body();
  const Vector3 pos = body.Position();
  const AiSector* n = s.next;
  const float a = (pos - s.left).Dot(s.startNormal), b = (pos - n->right).Dot(n->startNormal);
  t.along = a - b != 0.0f ? a / (a - b) : 0.0f;
  const float c = (pos - s.left).Dot(s.leftNormal), d = (pos - n->right).Dot(s.rightNormal);
  t.lateral = c + d != 0.0f ? c / (c + d) : 0.5f;
  t.intoSector = t.along * s.length;
  const float u = std::fmin(std::fmax((pos - s.racingLine).Dot(s.racingDirection), 0.0f), s.length);
  const Vector3 q = s.InterpolateRacingLine(s.length > 0.0f ? u / s.length : 0.0f);
  t.lineOffset = Vector3{pos.x - q.x, 0.0f, pos.z - q.z}.Dot(s.racingSide);
  t.trackSpeed = body.linearVelocity.Dot(s.racingDirection);
  t.lateralSpeed = body.linearVelocity.Dot(s.racingSide);
  t.leftDistance = (pos - s.left).Dot(s.leftNormal);
  t.rightDistance = (pos - s.right).Dot(s.rightNormal);
  // The body's outermost points towards each border, across the sector.
  const Vector3 centre = body.transform.TransformPoint(car.collisionFull.centre);
  const Vector3& half = car.collisionFull.halfExtents;
  auto reach = [&](const Vector3& normal) {
    return std::fabs(normal.Dot(body.transform.Row(2))) * half.z + std::fabs(normal.Dot(body.transform.Row(0))) * half.x;
  };
  const Vector3 l = centre - s.leftNormal * reach(s.leftNormal);
  const float cl = (l - s.left).Dot(s.leftNormal);
  t.leftEdge = cl > 0.0f ? cl / (cl + (l - n->right).Dot(s.rightNormal)) : 0.0f;
  const Vector3 r = centre - s.rightNormal * reach(s.rightNormal);
  const float dr = (r - n->right).Dot(s.rightNormal), cr = (r - s.left).Dot(s.leftNormal);
  t.rightEdge = dr > 0.0f ? cr / (cr + dr) : 1.0f;
}

void AiPlayer::UpdateHeadingFrame() {
  if (!car) return;
  const Vector3 p = car->Body().Position();
  lastPosition = {p.x, 0.0f, p.z};
  MeasureHeading(*car, track);
  const Vector3& v = car->Body().linearVelocity;
  accelerationEstimate = accelerationEstimate * 0.25f + (v - lastVelocity) * 75.0f;
  lastVelocity = v;
}

void AiPlayer::UpdateSectorPosition() {
  AiTrackData* data = AiTrackData::Instance();
  if (!car || !data) return;
  data->SetSearchWindow(100.0f);
  AiSector* found = data->FindSector(LastSector(), car->Body().Position(), 10000.0f);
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
  MeasurePosition(*car, *s, track);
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

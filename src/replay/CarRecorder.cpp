#include "replay/CarRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "car/Car.h"
#include "car/CarMessages.h"
#include "car/CarPart.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "core/ByteReader.h"
#include "core/File.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/SaveFile.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "physics/PhysicsWorld.h"
#include "replay/CarOneShotEvents.h"
#include "replay/GameMessage.h"
#include "replay/TutorialPlayback.h"

namespace vv {

namespace {

constexpr float kRpmToRadPerSecond = 0.10471976f;
// The thrown driver's random value rides in the brake field as a fraction.
constexpr float kSeedScale = 1.0f / 16777216.0f;

bool StuntRules() {
  const GameRaceState* game = GameRaceState::Instance();
  return game && game->RulesKind() == GameRaceState::kRulesStunt;
}

bool OnlineRace() {
  const GameRaceState* game = GameRaceState::Instance();
  return game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer;
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// The race's participant that owns the car, for the flags the game keeps
// of it; none for a car outside a race session.
Player* RacePlayerOf(const Car& car) {
  if (!currentRaceSession) return nullptr;
  for (Player* p : currentRaceSession->AllParticipants())
    if (p && static_cast<const Participant*>(p) == &car.GetParticipant()) return p;
  return nullptr;
}

// The parts hanging on the car (a swinging hood, a door on its hinge) keep
// their pose relative to the body the keyframe moved from `before`.
void CarryHangingParts(Car& car, const Matrix4& before) {
  Matrix4 inverse;
  Matrix4::GetInverseAffine(before, inverse);
  PhysicsWorld* world = car.World();
  for (const auto& part : car.Parts()) {
    if (part->state != kPartUnlocked) continue;
    RigidBody& b = part->body;
    Matrix4 relative;
    Matrix4::MultiplyAffine(relative, b.transform, inverse);
    Matrix4::MultiplyAffine(b.transform, relative, car.Body().transform);
    Matrix4::ToQuaternion(b.transform, b.orientation);
    b.flags |= kBodyMoved | kBodyResort;
    if (world && (b.flags & kBodyInWorld)) world->UpdateBody(b);
  }
}

}  // namespace

bool CarRecorder::TakeBuffer() {
  if (HasBuffer()) return true;
  if (!RecorderPools::Program().TakeCarBuffer(stream, held)) return false;
  count = 0;
  return true;
}

void CarRecorder::ReleaseBuffer() {
  RecorderPools::Program().GiveCarBuffer(stream, held);
  count = 0;
}

void CarRecorder::Start(int32_t newKind) {
  contactKeyframeMs = kNoContactKeyframe;
  stopMs = -1;
  if (newKind == kRecord) {
    ReleaseBuffer();
    packed.Clear();
    spare.Clear();
    count = 0;
    endMs = 0;
    lastKeyframeMs = 0;
  } else if (newKind == kPlay) {
    packed.Clear();
    spare.Clear();
    stream.SetReadPosition(0);
    lastKeyframeMs = 0;
  }
  kind = newKind;
}

bool CarRecorder::SnapshotCar(Car& car, CarKeyframe& k) {
  if (!car.InWorld()) {
    k.active = 0;
    return false;
  }
  const Participant& participant = car.GetParticipant();
  const CarOneShotEvents events = CarOneShotEvents::Take(car, car.replay.recorderMarks);
  const RigidBody& body = car.Body();
  if (events.driverThrown) {
    // Where and how the driver left: playback throws him again from there.
    const Car::EjectionRecord& e = car.ejection;
    Quaternion q;
    Matrix4::ToQuaternion(e.launch, q);
    const float length = std::sqrt(q.Dot(q));
    if (length > 0.0f && std::isfinite(length)) q = q * (1.0f / length);
    k.orientation = q;
    k.position = e.start;
    k.velocity = e.velocity;
    k.spin = {};
    k.brake = float(e.seed >> 8) * kSeedScale;
    k.ejected = 1;
  } else {
    k.orientation = body.orientation;
    k.position = body.Position();
    k.velocity = body.linearVelocity;
    k.spin = body.angularVelocity;
    k.brake = car.controls.brake;
    k.ejected = 0;
  }
  k.throttle = car.controls.throttle;
  k.nitro = participant.nitroAmount > 0.01f ? car.controls.nitro : 0.0f;
  k.handbrake = car.controls.handbrake;
  k.steering = car.controls.steering;
  const Drivetrain& drivetrain = car.GetDrivetrain();
  k.rpm = drivetrain.engine.spin * Engine::kRadPerSecondToRpm;
  k.gearCode = uint8_t((drivetrain.gearbox.currentGear + 1) & 7);
  for (int i = 0; i < 4; ++i) {
    const SuspensionState& s = car.suspensionStates[i];
    const float travel = s.maxLength - s.minLength;
    k.suspension[i] = travel > 0.0f ? (s.maxLength - s.length) / travel : 0.0f;
    k.wheelSpin[i] = car.Wheel(i).spin;
    k.wheelRate[i] = s.compressionSpeed;
  }
  k.driveSpeed = drivetrain.differentials[0].spin;
  k.active = 1;
  // The alternate look is the see-through ghost of a car just put back.
  const Player* player = RacePlayerOf(car);
  k.reversing = uint8_t(player && player->reverse);
  k.alternateLook = uint8_t(participant.ghost);
  k.resetting = uint8_t(events.teleported || participant.beingReset || (player && player->resetting));
  return events.driverThrown;
}

void CarRecorder::Record(Car& car, int32_t t) {
  if (!TakeBuffer()) return;
  if (stopMs > 0 && t >= stopMs) return;
  if (held.bytes <= kEndMarginBytes || stream.WritePosition() / 8 >= held.bytes - kEndMarginBytes) return;
  const bool thrown = SnapshotCar(car, current);
  current.time = t;
  current.contactTime = car.lastContactTimeMs;
  // The first keyframe always; later ones when the velocity jumps.
  const bool jump = count == 0 || (current.velocity - previous.velocity).Length() > kJumpSpeed;
  const bool contact = t - contactKeyframeMs >= kKeyframeMs && contactKeyframeMs < car.lastContactTimeMs;
  if (jump || t - lastKeyframeMs >= kKeyframeMs || thrown || contact) {
    lastKeyframeMs = endMs = t;
    // At a contact the step before it shows the car still free, unless
    // this step threw the driver. The first keyframe has no step before it.
    const bool before = contact && !thrown && count > 0;
    const CarKeyframe& k = before ? previous : current;
    if (before) contactKeyframeMs = previous.time;
    packed.FromKeyframe(k);
    packed.Write(stream);
    ++count;
  }
  previous = current;
}

bool CarRecorder::ReadNext(CarKeyframe& into) {
  if (!packed.Read(stream)) return false;
  packed.ToKeyframe(into);
  return true;
}

void CarRecorder::Rewind() {
  packed.Clear();
  spare.Clear();
  stream.SetReadPosition(0);
}

CarRecorder::Step CarRecorder::Seek(int32_t t) {
  if (endMs < t || !DataLeft()) return Step::kNothing;
  bool ok = true;
  if (stream.ReadPosition() == 0) {
    ok = ReadNext(previous);
    if (ok && DataLeft()) ok = ReadNext(current);
  }
  while (ok && t >= current.time && DataLeft()) {
    previous = current;
    ok = ReadNext(current);
  }
  // The end (or bytes no recorder wrote): back to the start, nothing set.
  if (!ok || !DataLeft()) {
    Rewind();
    return Step::kNothing;
  }
  if (!previous.active && !current.active) return Step::kOutOfWorld;
  if (t == previous.time) return Step::kApply;
  if (previous.time >= t || t >= current.time) return Step::kHold;
  // Times a peer sent may lie far apart: their distance in 64 bits. A
  // thrown driver's keyframe holds his pose, not the car's, and throws him
  // when applied: the car runs on its own up to the next one.
  if (int64_t(current.time) - previous.time != kKeyframeMs || previous.resetting || current.resetting ||
      previous.ejected || current.ejected)
    return Step::kControls;
  return Step::kInterpolate;
}

void CarRecorder::Play(Car& car, int32_t t) {
  const Step step = Seek(t);
  if (step == Step::kNothing) return;
  car.SetInWorld(step != Step::kOutOfWorld);
  if (step == Step::kApply) {
    ApplyKeyframe(car, previous);
  } else if (step == Step::kControls || step == Step::kInterpolate) {
    const float f = float(double(int64_t(t) - previous.time) / double(int64_t(current.time) - previous.time));
    if (step == Step::kControls)
      ApplyControls(car, previous, current, f);
    else
      ApplyKeyframe(car, CarKeyframe::Interpolate(previous, current, f));
  }
}

void CarRecorder::ApplyControls(Car& car, const CarKeyframe& a, const CarKeyframe& b, float f) {
  car.controls.throttle = Lerp(a.throttle, b.throttle, f);
  car.SetBrakeInput(Lerp(a.brake, b.brake, f));
  car.controls.handbrake = Lerp(a.handbrake, b.handbrake, f);
  car.controls.steering = Lerp(a.steering, b.steering, f);
  const float rpm = Lerp(a.rpm, b.rpm, f);
  car.GetDrivetrain().engine.spin = rpm * kRpmToRadPerSecond;
  ShowTutorialEngineSpeed(car, rpm);
}

void CarRecorder::ShowTutorialEngineSpeed(Car& car, float rpm) {
  if (Player::race.tutorial && TutorialPlayback::Program().driverInCar) car.tutorialEngineSpeed = rpm;
}

void CarRecorder::ApplyKeyframe(Car& car, const CarKeyframe& k) {
  RigidBody& body = car.Body();
  const bool stunt = StuntRules();
  if (k.ejected) {
    Car::EjectionRecord& e = car.ejection;
    Matrix4::FromQuaternion(e.launch, k.orientation);
    e.start = k.position;
    e.launch.SetTranslation(e.start);
    e.velocity = k.velocity;
    e.seed = uint32_t(std::fmin(std::fmax(k.brake, 0.0f), 0.99999994f) / kSeedScale) << 8;
    car.controls.throttle = stunt ? 0.0f : k.throttle;
  } else {
    const Matrix4 before = body.transform;
    body.SetOrientation(k.orientation);
    body.SetPosition(k.position);
    body.linearVelocity = k.velocity;
    body.angularVelocity = k.spin;
    body.flags |= kBodyMoved | kBodyResort;
    if (PhysicsWorld* world = car.World(); world && (body.flags & kBodyInWorld)) world->UpdateBody(body);
    CarryHangingParts(car, before);
    car.controls.throttle = k.throttle;
    car.SetBrakeInput(k.brake);
  }
  car.controls.steering = k.steering;
  car.controls.nitro = k.nitro;
  car.controls.handbrake = k.handbrake;
  car.GetParticipant().nitroAmount = 1.0f;
  Drivetrain& drivetrain = car.GetDrivetrain();
  // A gear beyond this car's gearbox (a peer's, or bytes no recorder
  // wrote) would index past its ratios.
  Gearbox& gearbox = drivetrain.gearbox;
  const int gear = std::min(int(k.gearCode) - 1, gearbox.numGears);
  if (gear != gearbox.currentGear) gearbox.SetGear(gear);
  drivetrain.engine.spin = k.rpm * kRpmToRadPerSecond;
  ShowTutorialEngineSpeed(car, k.rpm);
  for (int i = 0; i < 4; ++i) {
    SuspensionState& s = car.suspensionStates[i];
    s.length = s.maxLength - k.suspension[i] * (s.maxLength - s.minLength);
    s.compressionSpeed = k.wheelRate[i];
    car.Wheel(i).spin = k.wheelSpin[i];
  }
  drivetrain.differentials[0].spin = k.driveSpeed;
  car.AddWheelContacts();
  if (k.ejected) ThrowDriver(car, k, stunt);
  // The participant reverses as it did: its reversing lights and controls
  // read the flag.
  if (Player* player = RacePlayerOf(car)) player->reverse = k.reversing != 0;
  // The participant's flag is what the car's drawing reads, the body's bit
  // what its contacts read.
  if (Participant& owner = car.GetParticipant(); bool(k.alternateLook) != owner.ghost) {
    owner.ghost = k.alternateLook != 0;
    if (owner.ghost) body.flags |= Player::kGhostBit;
    else body.flags &= ~Player::kGhostBit;
  }
  if (k.resetting && !OnlineRace())
    if (MessageQueue* queue = MessageQueue::Instance()) {
      Message m;
      GameMessage::Set(m, msg::kResetRequest, car.GetParticipant().playerNumber, MessageData::Int(1));
      queue->Post(m);
    }
}

void CarRecorder::ThrowDriver(Car& car, const CarKeyframe& k, bool stunt) {
  Car::EjectionRecord& e = car.ejection;
  e.driverOut = true;
  // The throw's jitter comes from its recorded seed, never from the
  // program's generator: a replay must leave the live run's draws alone.
  if (!stunt) {
    EjectionMessage m;
    m.playerIndex = uint8_t(car.GetParticipant().playerNumber - 1);
    m.clockMs = car.clockMs;
    m.rotation = k.orientation;
    m.start = k.position;
    m.velocity = k.velocity;
    MersenneTwister draws;
    draws.Seed(e.seed);
    car.EjectDriverRemote(m, draws);
    return;
  }
  // A stunt's launch: the participant goes into its launched state, and
  // the car repeats the recorded launch (it is playing back).
  e.forward = car.Body().transform.Row(2);
  Player* player = RacePlayerOf(car);
  if (!player) {
    car.LaunchDriver(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    player->MarkLaunched();
    // The tutorial's pages and the game follow the launch message; the
    // participant, playing back, does not launch again on it.
    if (Player::race.tutorial)
      if (MessageQueue* queue = MessageQueue::Instance()) {
        Message m;
        GameMessage::Set(m, msg::kLaunch, player->playerNumber, MessageData{});
        queue->Send(m);
      }
  }
}

bool CarRecorder::NextForNetwork(BitStream& out) {
  // The network's coder follows the recording from its start, apart from
  // the writer's; playback, which reads the same stream, is not running.
  if (kind != kRecord || !DataLeft() || !spare.Read(stream)) return false;
  spare.Write(out);
  return true;
}

bool CarRecorder::AppendFromStream(BitStream& in) {
  if (!HasBuffer()) {
    if (!TakeBuffer()) return false;
    endMs = -kKeyframeMs;
  }
  if (stream.WritePosition() / 8 + kEndMarginBytes >= held.bytes) return false;
  if (!spare.Read(in)) return false;
  spare.Write(stream);
  endMs = spare.time;
  ++count;
  return true;
}

bool CarRecorder::Install(const RecordingChunk& chunk) {
  if (!TakeBuffer()) return false;
  stream.Clear();
  stream.WriteBits(chunk.bits.Data(), chunk.bits.WritePosition());
  Start(kOff);
  count = chunk.count;
  endMs = chunk.endMs;
  lastKeyframeMs = 0;
  return true;
}

bool CarRecorder::LoadFromStream(ByteReader& in) {
  RecordingChunk chunk;
  if (!ReadCarChunk(in, RecorderPools::Program().CarBufferBytes(), chunk)) return false;
  if (!CanInstall()) return in.Fail("no car recording buffer is free");
  return Install(chunk);
}

bool CarRecorder::SaveToFile(const std::string& path) const {
  if (count <= 0) return false;
  std::vector<uint8_t> bytes;
  SaveToStream(bytes);
  return SaveFile(path, bytes.data(), bytes.size(), "the car recording");
}

bool CarRecorder::LoadFromFile(const std::string& path) {
  // The files are the player's, on disk: an archive never holds them.
  if (!FileExists(path.c_str(), kOpenDiskOnly)) return false;
  std::vector<uint8_t> bytes;
  std::string error;
  ByteReader in(nullptr, 0);
  if (ReadWholeFile(path.c_str(), kOpenDiskOnly, &bytes, &error)) {
    in = ByteReader(bytes.data(), bytes.size());
    if (LoadFromStream(in)) return true;
    error = in.error;
  }
  std::fprintf(stderr, "Velvane 2: the car recording %s cannot be loaded (%s)\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace vv

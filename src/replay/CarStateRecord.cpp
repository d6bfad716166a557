#include "replay/CarStateRecord.h"

#include <cmath>

#include "car/Car.h"
#include "car/CarMessages.h"
#include "car/CarPart.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "core/DirectionCodec.h"
#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"
#include "game/rules/RulesSession.h"
#include "physics/PhysicsWorld.h"
#include "replay/BitFieldLayout.h"
#include "replay/CarOneShotEvents.h"
#include "replay/GameMessage.h"
#include "replay/Quantiser.h"

namespace vv {

namespace {

// q(v, lo, hi, n): the float conversion of every level goes through the
// quantiser's clamp.
uint32_t Level(float v, float lo, float hi, int bits) {
  Quantiser q;
  q.Init(bits, lo, hi);
  q.Quantise(v);
  return q.value;
}

float Value(uint32_t level, float lo, float hi, int bits) {
  Quantiser q;
  q.Init(bits, lo, hi);
  q.value = level;
  return q.Dequantise();
}

uint8_t Byte(float v) { return uint8_t(Level(v, 0.0f, 1.0f, 8)); }
float Unit(uint8_t b) { return float(b) / 255.0f; }

int8_t Steering(float v) {
  const float s = std::nearbyint(v * 127.0f);
  if (!(s > -127.0f)) return -127;  // -128 goes out as -127; NaN as well
  if (s > 127.0f) return 127;
  return int8_t(s);
}

void PutVector(uint8_t* p, const Vector3& v, float range) {
  const BitFieldLayout& f = BitFieldLayout::kLegacyAngularVelocity;
  f.Set(p, 0, Level(v.x, -range, range, 14));
  f.Set(p, 1, Level(v.y, -range, range, 12));
  f.Set(p, 2, Level(v.z, -range, range, 14));
}

Vector3 GetVector(const uint8_t* p, float range) {
  const BitFieldLayout& f = BitFieldLayout::kLegacyAngularVelocity;
  return {Value(f.Get(p, 0), -range, range, 14), Value(f.Get(p, 1), -range, range, 12),
          Value(f.Get(p, 2), -range, range, 14)};
}

void PutPose(uint8_t* r, const Quaternion& orientation, const Vector3& position, const Vector3& velocity,
             const Vector3& spin) {
  DirectionCodec::Encode({orientation.x, orientation.y, orientation.z}, r + 10);
  BitFieldLayout::kWord.Set(r + 13, 0, Level(orientation.w, -1.0f, 1.0f, 16));
  const BitFieldLayout& p = BitFieldLayout::kPosition;
  p.Set(r + 15, 0, Level(position.x, -1000.0f, 1000.0f, 24));
  p.Set(r + 15, 1, Level(position.y, -50.0f, 250.0f, 16));
  p.Set(r + 15, 2, Level(position.z, -1000.0f, 1000.0f, 24));
  PutVector(r + 23, velocity, 100.0f);
  PutVector(r + 28, spin, 20.0f);
}

Quaternion GetOrientation(const uint8_t* r) {
  const Vector3 d = DirectionCodec::Decode(r + 10);
  const float w = Value(BitFieldLayout::kWord.Get(r + 13, 0), -1.0f, 1.0f, 16);
  const float h = std::sqrt(std::fmax(0.0f, 1.0f - w * w));
  return {h * d.x, h * d.y, h * d.z, w};
}

Vector3 GetPosition(const uint8_t* r) {
  const BitFieldLayout& p = BitFieldLayout::kPosition;
  return {Value(p.Get(r + 15, 0), -1000.0f, 1000.0f, 24), Value(p.Get(r + 15, 1), -50.0f, 250.0f, 16),
          Value(p.Get(r + 15, 2), -1000.0f, 1000.0f, 24)};
}

bool OnlineRace(const GameRaceState* game) {
  return game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer;
}

bool StuntRules(const GameRaceState* game) { return game && game->RulesKind() == GameRaceState::kRulesStunt; }

// The doors that hang open from the body on their hinges: they follow the
// body's jump instead of being torn across the track by their joints.
struct HangingParts {
  CarPart* parts[2] = {};
  Matrix4 inBody[2];  // the door's pose relative to the body before the move
  int count = 0;
};

HangingParts KeepHangingParts(Car& car) {
  HangingParts kept;
  const Matrix4& body = car.Body().transform;
  for (CarPart* door : {static_cast<CarPart*>(car.leftDoor), static_cast<CarPart*>(car.rightDoor)}) {
    if (!door || door->state != kPartUnlocked || !(door->body.flags & kBodyInWorld)) continue;
    kept.parts[kept.count] = door;
    Matrix4::MultiplyInverseRigid(kept.inBody[kept.count], door->body.transform, body);
    ++kept.count;
  }
  return kept;
}

void MoveHangingParts(Car& car, const HangingParts& kept) {
  RigidBody& body = car.Body();
  for (int i = 0; i < kept.count; ++i) {
    RigidBody& part = kept.parts[i]->body;
    Matrix4 pose;
    Matrix4::MultiplyAffine(pose, kept.inBody[i], body.transform);
    Quaternion q;
    Matrix4::ToQuaternion(pose, q);
    part.SetOrientation(q);
    part.SetPosition(pose.Translation());
    part.linearVelocity = body.linearVelocity;
    part.angularVelocity = body.angularVelocity;
    part.flags |= kBodyMoved;
    if (PhysicsWorld* world = car.World()) world->UpdateBody(part);
  }
}

// The race participant that owns the car, when it is a player of the race
// session (a bare participant of the car's own tests is not).
Player* OwningPlayer(Car& car) {
  Participant& owner = car.GetParticipant();
  if (!currentRulesSession) return nullptr;
  auto* player = dynamic_cast<Player*>(currentRulesSession->FindParticipant(owner.playerNumber));
  return player && static_cast<Participant*>(player) == &owner ? player : nullptr;
}

}  // namespace

void CarStateRecord::Pack(Car& car, const GameReplay::CarStateFlags& flags, uint8_t out[kBytes]) {
  if (!car.InWorld()) {
    out[50] = uint8_t(out[50] & ~kActive);
    return;
  }
  const GameRaceState* game = GameRaceState::Instance();
  const CarOneShotEvents events = CarOneShotEvents::Take(car, car.replay.networkMarks);
  // The car keeps no ejection throttle: the throttle goes out in every rules.
  out[4] = Byte(car.controls.throttle);
  const RigidBody& body = car.Body();
  if (events.driverThrown && !OnlineRace(game)) {
    // Elsewhere the peers repeat the throw from these: where the driver
    // started and how fast. A byte of the throw's seed stands for its
    // random value.
    const Car::EjectionRecord& e = car.ejection;
    Quaternion q;
    Matrix4::ToQuaternion(e.launch, q);
    const float length = std::sqrt(q.Dot(q));
    if (length > 0.0f && std::isfinite(length)) q = q * (1.0f / length);
    PutPose(out, q, e.start, e.velocity, Vector3{});
    out[5] = uint8_t(e.seed >> 24);
  } else {
    PutPose(out, body.orientation, body.Position(), body.linearVelocity, body.angularVelocity);
    out[5] = Byte(car.controls.brake);
  }
  const Participant& participant = car.GetParticipant();
  out[49] = participant.nitroAmount > 0.01f ? Byte(car.controls.nitro) : 0;
  out[6] = Byte(car.controls.handbrake);
  out[7] = uint8_t(Steering(car.controls.steering));
  const Drivetrain& drivetrain = car.GetDrivetrain();
  StoreLE16(out + 8, uint16_t(Level(drivetrain.engine.spin * Engine::kRadPerSecondToRpm, 0.0f, 65535.0f, 16)));
  uint8_t bits = uint8_t((drivetrain.gearbox.currentGear + 1) & 7) | kActive;
  if (flags.reversing) bits |= kReversing;
  if (events.driverThrown) bits |= kEjected;
  if (flags.alternateLook) bits |= kAlternateLook;
  if (events.teleported || flags.resetting) bits |= kResetting;
  out[50] = bits;
  for (int i = 0; i < 4; ++i) {
    const SuspensionState& s = car.suspensionStates[i];
    const float travel = s.maxLength - s.minLength;
    out[33 + i] = Byte(travel > 0.0f ? (s.maxLength - s.length) / travel : 0.0f);
    BitFieldLayout::kByte.Set(out + 45 + i, 0, Level(s.compressionSpeed, -10.0f, 10.0f, 8));
    BitFieldLayout::kWord.Set(out + 37 + 2 * i, 0, Level(car.Wheel(i).spin, -450.0f, 450.0f, 16));
  }
}

void CarStateRecord::Apply(const uint8_t in[kBytes], Car& car) {
  const GameRaceState* game = GameRaceState::Instance();
  const bool online = OnlineRace(game);
  const uint8_t bits = in[50];
  const bool thrown = (bits & kEjected) && !online;
  RigidBody& body = car.Body();
  const HangingParts hanging = KeepHangingParts(car);
  if (!thrown) {
    body.angularVelocity = GetVector(in + 28, 20.0f);
    body.linearVelocity = GetVector(in + 23, 100.0f);
    body.SetOrientation(GetOrientation(in));
    body.SetPosition(GetPosition(in));
    body.flags |= kBodyMoved;
    car.controls.throttle = Unit(in[4]);
    car.SetBrakeInput(Unit(in[5]));
  } else {
    Car::EjectionRecord& e = car.ejection;
    Matrix4::FromQuaternion(e.launch, GetOrientation(in));
    e.start = GetPosition(in);
    e.launch.SetTranslation(e.start);
    e.velocity = GetVector(in + 23, 100.0f);
    car.controls.throttle = StuntRules(game) ? 0.0f : Unit(in[4]);
  }
  car.controls.handbrake = Unit(in[6]);
  car.controls.steering = float(int8_t(in[7])) / 127.0f;
  car.controls.nitro = Unit(in[49]);
  car.GetParticipant().nitroAmount = 1.0f;
  Drivetrain& drivetrain = car.GetDrivetrain();
  drivetrain.engine.spin = float(LoadLE16(in + 8)) * 0.10471976f;
  float spins[4];
  for (int i = 0; i < 4; ++i) {
    SuspensionState& s = car.suspensionStates[i];
    s.length = s.maxLength - Unit(in[33 + i]) * (s.maxLength - s.minLength);
    s.compressionSpeed = Value(BitFieldLayout::kByte.Get(in + 45 + i, 0), -10.0f, 10.0f, 8);
    spins[i] = Value(BitFieldLayout::kWord.Get(in + 37 + 2 * i, 0), -450.0f, 450.0f, 16);
    car.Wheel(i).spin = spins[i];
  }
  // The differentials turn at the mean of the wheels they drive.
  Differential* d = drivetrain.differentials;
  switch (drivetrain.layout) {
    case Drivetrain::kFourWheelDrive:
      d[1].spin = 0.5f * (spins[0] + spins[1]);
      d[2].spin = 0.5f * (spins[2] + spins[3]);
      d[0].spin = 0.5f * (d[1].spin + d[2].spin);
      break;
    case Drivetrain::kFrontWheelDrive:
      d[0].spin = 0.5f * (spins[0] + spins[1]);
      break;
    default:
      d[0].spin = 0.5f * (spins[2] + spins[3]);
      break;
  }
  // A peer's gear beyond this car's gearbox would index past its ratios.
  Gearbox& gearbox = drivetrain.gearbox;
  int gear = (bits & 7) - 1;
  if (gear > gearbox.numGears) gear = gearbox.numGears;
  gearbox.SetGear(gear);
  car.AddWheelContacts();
  MoveHangingParts(car, hanging);

  MessageQueue* queue = MessageQueue::Instance();
  if (thrown && StuntRules(game)) {
    // The stunt's thrower lets go of the controls; the tutorial's launch
    // is played from the record as it was.
    if (Player* player = OwningPlayer(car)) player->ClearControls();
    if (Player::race.tutorial && queue) {
      Message m;
      GameMessage::Set(m, msg::kLaunch, 1, MessageData::Int(0));
      queue->Post(m);
    }
  } else if (thrown) {
    EjectionMessage m;
    m.playerIndex = uint8_t(car.GetParticipant().playerNumber - 1);
    m.clockMs = car.clockMs;
    m.rotation = GetOrientation(in);
    m.start = car.ejection.start;
    m.velocity = car.ejection.velocity;
    car.EjectDriverRemote(m);
  }
  if ((bits & kResetting) && !online && queue) {
    Message m;
    GameMessage::Set(m, msg::kResetRequest, car.GetParticipant().playerNumber, MessageData::Int(1));
    queue->Post(m);
  }
  // The alternate look is the see-through ghost of a car just put back:
  // the participant's flag is what the car's drawing reads, the body's bit
  // what its contacts read.
  Participant& owner = car.GetParticipant();
  const bool ghost = (bits & kAlternateLook) != 0;
  if (ghost != owner.ghost) {
    owner.ghost = ghost;
    if (ghost) body.flags |= Player::kGhostBit;
    else body.flags &= ~Player::kGhostBit;
  }
}

void CarStateRecord::PackDamage(const Car& car, uint8_t out[kDamageBytes]) {
  // The car keeps one health per wheel and none of the further per-wheel
  // values: those go out undamaged and zero.
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = Byte(const_cast<Car&>(car).Wheel(i).health);
    out[8 + i] = 0;
    out[12 + i] = 255;
  }
  out[16] = Byte(car.engineHealth);
  out[17] = Byte(car.extraHealth[0]);
  out[18] = Byte(car.extraHealth[1]);
}

void CarStateRecord::UnpackDamage(const uint8_t in[kDamageBytes], Car& car) {
  for (int i = 0; i < 4; ++i) car.Wheel(i).health = Unit(in[4 + i]);
  car.engineHealth = Unit(in[16]);
  car.extraHealth[0] = Unit(in[17]);
  car.extraHealth[1] = Unit(in[18]);
}

}  // namespace vv

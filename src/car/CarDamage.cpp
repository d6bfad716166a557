// The damage pass of a car: the frame's contacts dent its body and parts,
// break windows and lights, wear its tires and engine, throw its driver out
// and finally wreck it. Also the repair and the explosion.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/CarMessages.h"
#include "car/CarPart.h"
#include "car/CrashMesh.h"
#include "car/DamageSettings.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "car/ParticleEmitter.h"
#include "car/PeerSender.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "app/SettingsStore.h"
#include "render/Material.h"
#include "render/Renderer.h"

namespace vv {

// A dent's contacts fit the room its part and crash mesh keep: no damage
// pass allocates.
static_assert(Car::kCollectedContacts <= CarPart::kContactRoom && Car::kCollectedContacts <= CrashMesh::kContactRoom);
namespace {

constexpr uint32_t kBrokenWindowBlend = 1, kIntactWindowBlend = 9;

enum HitKind { kHitCar = 0, kHitObject = 1, kHitEnvironment = 2 };

HitKind KindOf(const CarContact& c) {
  if (!c.other) return kHitEnvironment;
  return (c.other->proxy.category & Car::kCategory) ? kHitCar : kHitObject;
}

// The car that owns a body of the car category, or null.
Car* CarOf(const RigidBody* body) {
  return body && body->proxy.category == Car::kCategory ? static_cast<Car*>(body->owner) : nullptr;
}

// A race event for the participant numbered `player` (the game hands race
// events to the participant their argument names). A wreck carries the
// race time of the hit in its player word: the rules time the car out by it.
void Post(int32_t id, int32_t player, MessageData data, int32_t timeMs = Message::kCurrentPlayer) {
  MessageQueue* queue = MessageQueue::Instance();
  if (!queue) return;
  Message message;
  message.id = id;
  message.SetCategory();
  message.argument = player;
  message.player = timeMs;
  message.data = data;
  queue->Post(message);
}

// Full within 0.5 m, none from the reach on, a smooth step between.
float Falloff(float d2, float reach2, float scale) {
  if (d2 <= 0.25f) return 1.0f;
  const float t = (reach2 - d2) * scale;
  return (3.0f - 2.0f * t) * t * t;
}

struct Factors {
  float visual[3], damage[3], threshold[3], ragdoll[3];
};

Factors ComputeFactors(const DamageSettings& s, float durability, float mass) {
  const float D = durability;
  Factors f;
  const float visualDurability[3] = {s.CarVisualDurabilityDamageScale, s.ObjVisualDurabilityDamageScale,
                                     s.EnvVisualDurabilityDamageScale};
  const float damageScale[3] = {s.CarDamageScale, s.ObjDamageScale, s.EnvDamageScale};
  const float damageDurability[3] = {s.CarDurabilityDamageScale, s.ObjDurabilityDamageScale,
                                     s.EnvDurabilityDamageScale};
  const float armor[3] = {s.CarArmor, s.ObjArmor, s.EnvArmor};
  const float armorDurability[3] = {s.CarDurabilityArmor, s.ObjDurabilityArmor, s.EnvDurabilityArmor};
  const float ragdollScale[3] = {s.CarRagdollDamageScale, s.ObjRagdollDamageScale, s.EnvRagdollDamageScale};
  const float ragdollDurability[3] = {s.CarRagdollDurabilityDamageScale, s.ObjRagdollDurabilityDamageScale,
                                      s.EnvRagdollDurabilityDamageScale};
  for (int k = 0; k < 3; ++k) {
    f.visual[k] = (1.0f - D * visualDurability[k]) * s.VisualDamageScale;
    f.damage[k] = (1.0f - D * damageDurability[k]) * damageScale[k];
    f.threshold[k] = f.damage[k] * (D * armorDurability[k] + armor[k]) * mass;
    f.ragdoll[k] = (1.0f - D * ragdollDurability[k]) * ragdollScale[k];
  }
  return f;
}

void SetWindowLook(Material& m, DeviceTexture* texture, int shaderKind, uint32_t blend) {
  m.textures[0] = texture;
  if (Renderer* renderer = CurrentRenderer()) m.shader = renderer->GetShader(shaderKind);
  m.blendMode = blend;
}

}  // namespace

void Car::CollectContacts() {
  for (const CarContact& c : incoming_)
    if (!collected_.Append(c)) break;
}

void Car::UseCurrentBoxes() {
  shape_.box = {currentBoxes[0].centre, currentBoxes[0].halfExtents};
  if (shape_.extraBoxes == extraBoxes)
    for (int i = 0; i < 2; ++i) extraBoxes[i] = {currentBoxes[1 + i].centre, currentBoxes[1 + i].halfExtents};
}

void Car::ApplyCollisionDamage() {
  Participant& p = *participant_;
  // The boxes follow the dented body: its top and front come down, its
  // back forward. The mesh is in model coordinates, the boxes in the car's.
  if (crashMoved && boxTurn && bodyCrashMesh) {
    crashMoved = false;
    CrashBounds bounds;
    if (bodyCrashMesh->GetBounds(bounds)) {
      const float meshMinZ = bounds.minZ - bodyOrigin.z, meshMaxY = bounds.maxY - bodyOrigin.y;
      const float meshMaxZ = bounds.maxZ - bodyOrigin.z;
      const CollisionBox& full = currentBoxes[0];
      if (full.centre.y + full.halfExtents.y > meshMaxY || full.centre.z + full.halfExtents.z > meshMaxZ ||
          full.centre.z - full.halfExtents.z < meshMinZ) {
        for (CollisionBox& box : currentBoxes) {
          Vector3 lo = box.centre - box.halfExtents, hi = box.centre + box.halfExtents;
          hi.y = std::min(hi.y, meshMaxY);
          hi.z = std::min(hi.z, meshMaxZ);
          lo.z = std::max(lo.z, meshMinZ);
          // A box crushed past itself keeps no negative size.
          hi.y = std::max(hi.y, lo.y);
          hi.z = std::max(hi.z, lo.z);
          box.centre = (lo + hi) * 0.5f;
          box.halfExtents = (hi - lo) * 0.5f;
        }
        UseCurrentBoxes();
      }
    }
  }
  // Contacts count only on the car's damage turn.
  const size_t count = collected_.Count();
  if (!damageTurn || count == 0) return;

  // A derby has its own damage settings.
  GameRaceState* game = GameRaceState::Instance();
  const bool derby = game && game->RulesKind() == GameRaceState::kRulesDerby;
  const DamageSettings& s = derby ? DamageSettings::Derby() : DamageSettings::Race();
  const float mass = body_.mass;
  const float inverseMass = body_.inverseMass;
  const Factors f = ComputeFactors(s, physics_.durability, mass);

  // Whether a hit may throw the driver out.
  bool gate;
  bool fullyDamaged = false;
  if (p.wreckMode == 3) {
    gate = totalDamage >= 0.9f;
    fullyDamaged = totalDamage >= 1.0f;
  } else {
    const int32_t ejectMode = game ? game->CrashEjectMode() : 0;
    const SettingsStore* settings = SettingsStore::Instance();
    const bool ragdollOn = settings && settings->ragdoll != 0;
    gate = !(ejectMode == 2 || ((game ? game->SetUpKind() : 0) == 1 && !ragdollOn));
  }
  if (p.wreckMode == 0 || p.wreckMode == 2 || p.finished) gate = false;
  const bool playback = replay.state == kReplayPlaying;
  bool tireRelease = !tireLost && p.kind != kParticipantRemote && !playback;

  // Visual pass: each hit's impulse for the dents, and the one hit that may
  // throw the driver out or wreck the car.
  CarContact entries[kCollectedContacts];
  float raw[kCollectedContacts];  // the impulse, with the share of car hits
  HitKind kinds[kCollectedContacts];
  bool ejectTested = false;
  const float side = fullyDamaged ? mass * s.RagdollSideLaunchTolerance : 1e12f;
  const float frontal = mass * s.RagdollFrontalLaunchTolerance;
  for (size_t i = 0; i < count; ++i) {
    CarContact& c = entries[i] = collected_[i];
    if (c.impulse > strongestImpulse) {
      strongestImpulse = c.impulse;
      strongestNormal = c.localNormal;
    }
    const HitKind k = kinds[i] = KindOf(c);
    raw[i] = k == kHitCar ? c.impulse * c.share : c.impulse;
    c.impulse = raw[i] * f.visual[k];
    if (ejectTested) continue;
    const float E = raw[i] * f.ragdoll[k];
    const bool sideHit = E > side;
    if (!(gate && !ejection.driverOut && (sideHit || -E * c.localNormal.z > frontal))) continue;
    ejectTested = true;
    if (playback) continue;
    Car* attacker = k == kHitCar ? CarOf(c.other) : nullptr;
    if (p.wreckMode == 3 && !p.wrecked) {
      Post(msg::kWrecked, p.playerNumber, MessageData::Int(attacker ? attacker->participant_->playerNumber : 0), clockMs);
      p.wrecked = true;
    } else {
      const float X = sideHit ? E : -E * c.localNormal.z;
      Post(msg::kDriverThrownOut, p.playerNumber, MessageData::Float(inverseMass * s.RagdollEjectVel * X));
    }
  }
  const std::span<const CarContact> list(entries, count);

  // Dents and parts.
  if (bodyCrashMesh && bodyCrashMesh->ApplyContacts(list, bodyOrigin)) crashMoved = true;
  for (const auto& part : parts_) part->OnContacts(list);

  // From the visual to the damage factor (from the raw impulse, so a
  // visual factor of 0 divides nothing).
  for (size_t i = 0; i < count; ++i) entries[i].impulse = raw[i] * f.damage[kinds[i]];

  // Windows whose glass was crushed.
  bool glassSounded = false;
  for (int i = 0; i < 4; ++i) {
    const CarWindow& w = windows[i];
    if (w.broken || !w.crashSubMesh || !w.crashSubMesh->damaged) continue;
    if (BreakWindow(i, !glassSounded)) glassSounded = true;
  }

  // Damage.
  const float rate = p.kind == kParticipantComputer ? 1.0f : s.PlayerDamageRate;
  const float multiplier = game ? game->DamageMultiplier() : 1.0f;
  const float kBody = s.BodyDamageRate * inverseMass * 0.001f;
  const float kEngine = s.EngineDamageRate * inverseMass * 0.001f;
  const float kTire = s.TireDamageRate * inverseMass * 0.001f;
  const CollisionBox& full = collisionFull;
  const Vector3 enginePoint{0.0f, full.centre.y - full.halfExtents.y + 0.3f, full.centre.z + full.halfExtents.z - 0.25f};
  bool wreckPosted = false;
  for (size_t i = 0; i < count && !invulnerable; ++i) {
    const CarContact& c = entries[i];
    const bool byCar = c.other && c.other->proxy.category == kCategory;
    const int k = byCar ? kHitCar : c.other ? kHitObject : kHitEnvironment;
    if (!(c.impulse >= f.threshold[k])) continue;
    const float scaled = c.impulse * rate * multiplier;
    // The body.
    const float before = totalDamage;
    totalDamage = std::min(1.0f, totalDamage + scaled * kBody);
    // Tires near the hit.
    for (int w = 0; w < 4; ++w) {
      WheelObject& wheel = wheels_[w];
      const float d2 = (c.localPosition - wheel.local.Translation()).LengthSquared();
      if (!(d2 < 2.25f)) continue;
      wheel.health -= Falloff(d2, 2.25f, 0.5f) * scaled * kTire;
      if (!(wheel.health < 0.0f)) continue;
      wheel.health = 0.0f;
      if (!tireRelease || totalDamage < s.TireReleaseTolerance) continue;
      wheel.Detach();
      tireLostTimeMs = clockMs;
      tireLost = true;
      lostWheel = w;
      tireRelease = false;
      // Only the car's own machine tells the others: a copy of another
      // machine's car loses its wheels in its own damage model, and the
      // owner's word is the one the others take.
      if (game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer && p.kind != kParticipantRemote)
        if (PeerSender* peers = PeerSender::Instance()) {
          uint8_t bytes[kTireLossMessageSize];
          EncodeTireLossMessage({uint8_t(p.playerNumber - 1), uint8_t(w)}, bytes);
          peers->SendToAll(bytes, sizeof bytes);
        }
    }
    // The engine.
    const float e2 = (c.localPosition - enginePoint).LengthSquared();
    if (e2 < 3.24f) engineHealth = std::max(0.0f, engineHealth - Falloff(e2, 3.24f, 0.3344482f) * scaled * kEngine);
    // Credit to the car that hit.
    Car* attacker = byCar ? CarOf(c.other) : nullptr;
    const float increase = totalDamage - before;
    if (p.scoringMode >= 1 && p.scoringMode <= 3 && attacker && increase > 0.0f && !attacker->participant_->wrecked)
      Post(msg::kDamageDealt, attacker->participant_->playerNumber, MessageData::Float(increase));
    // Wrecked: the participant explodes the car when it handles this.
    if ((p.scoringMode == 1 || p.scoringMode == 2) && !p.wrecked && !wreckPosted && totalDamage >= 1.0f) {
      Post(msg::kWrecked, p.playerNumber, MessageData::Int(attacker ? attacker->participant_->playerNumber : 0), clockMs);
      wreckPosted = true;
    }
  }

  // Lights whose place was crushed.
  for (CarLight& light : lights) {
    if (!light.intact || !light.crashVertex || light.crashVertex->crush <= kCrashNoticeable) continue;
    light.intact = false;
    if (services_.audio) services_.audio->TriggerEvent(kSoundLight, body_, -1.0f);
  }
  collected_.Clear();
}

bool Car::BreakWindow(int i, bool playSound) {
  if (i < 0 || i >= 4 || windows[i].broken) return false;
  CarWindow& w = windows[i];
  w.broken = true;
  if (w.material) SetWindowLook(*w.material, damagedWindowsTexture, kBrokenWindowShader, kBrokenWindowBlend);
  if (playSound && services_.audio) services_.audio->TriggerEvent(kSoundGlass, body_, -1.0f);
  EmitWindowGlass(i);
  return true;
}

float Car::GetSmokeAmount() const {
  const GameRaceState* game = GameRaceState::Instance();
  const bool derby = game && game->RulesKind() == GameRaceState::kRulesDerby;
  const DamageSettings& s = derby ? DamageSettings::Derby() : DamageSettings::Race();
  if (participant_->wrecked) return s.SmokeWreckedAmount;
  const float d = totalDamage, m = s.SmokeMinDamage;
  if (d >= m && m < 1.0f) return s.SmokeAmountRange[0] + (d - m) / (1.0f - m) * (s.SmokeAmountRange[1] - s.SmokeAmountRange[0]);
  return 0.0f;
}

void Car::Repair(LoadingProgress* progress) {
  // Parts back on and the boxes undented.
  ResetParts(progress);
  currentBoxes[0] = collisionFull;
  currentBoxes[1] = collisionBottom;
  currentBoxes[2] = collisionTop;
  UseCurrentBoxes();
  crashMoved = false;
  // Engine and tires whole, a lost wheel back on.
  engineHealth = 1.0f;
  extraHealth[0] = extraHealth[1] = 1.0f;
  for (WheelObject& w : wheels_) {
    w.health = 1.0f;
    w.Reattach();
  }
  tireLost = false;
  lostWheel = -1;
  // Windows whole.
  for (CarWindow& w : windows) {
    if (w.material) SetWindowLook(*w.material, w.intactTexture, kWindowKind, kIntactWindowBlend);
    w.broken = false;
  }
  // Lights whole; the nitro tank starts empty.
  for (CarLight& light : lights) light.intact = true;
  participant_->nitroAmount = 0.0f;
}

void Car::Explode() {
  for (const auto& part : parts_) {
    if (part->state != kPartAttached) continue;
    Vector3 d = shape_.box.centre - part->shape.box.centre;
    const float length = d.Length();
    // A part centred on the car has no direction away from it: it goes up.
    d = length > 0.0f ? d * (1.0f / length) : body_.transform.Row(1);
    part->Release();
    part->body.linearVelocity = d * 8.0f;
  }
  if (ParticleEmitter* emitter = currentParticleEmitter) emitter->EmitBlast(body_, 5000.0f, 5.0f, 0);
}

}  // namespace vv

// Crash bonuses and nitro: every contact with another car goes into that
// opponent's record; strong hits pay the attacker flip, rag-doll and wreck
// bonuses and give the HUD its impact messages; nitro comes from airtime,
// track objects, car crashes and regeneration.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "core/MessageQueue.h"
#include "game/GameHud.h"
#include "game/GameProfile.h"
#include "game/GameSound.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/BonusSettings.h"
#include "game/race/Player.h"
#include "game/GameMessages.h"
#include "game/race/RagdollSettings.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RulesSession.h"
#include "physics/CarContact.h"
#include "world/BonusTables.h"

namespace vv {

namespace {


constexpr int32_t kEpisodeGapMs = 200;
constexpr int32_t kEpisodeLengthMs = 500;
constexpr float kHardestContactShown = 0.1f;
constexpr float kHudTargetImpact = 0.5f;
constexpr float kUpright = 0.7f;
constexpr int32_t kFlipPaidMs = -30000;
constexpr int32_t kBonusPaidMs = -60000;
constexpr float kCrashShare = 0.09f;
constexpr int32_t kRegenerationAfterMs = 5000;
constexpr float kGainHeard = 0.05f;
constexpr int32_t kGainSoundMs = 500;

// The participant that owns a body of the car category, or null.
Player* OwnerOf(const RigidBody* body) {
  if (!body || body->proxy.category != Car::kCategory || !body->owner) return nullptr;
  return static_cast<Player*>(&static_cast<Car*>(body->owner)->GetParticipant());
}

float NitroMultiplier() {
  const GameFlow* flow = GameFlow::Instance();
  return flow ? flow->RaceDataOf().preRace.NitroMultiplier : 1.0f;
}

// Pays every record whose hit time lies within `window` before the decisive
// one (message `id` for each opponent), then marks all paid.
void PayBonus(Player& victim, int32_t Player::OpponentContact::*hit, int32_t decisive, int32_t window, int32_t id,
              int32_t paid) {
  for (int e = 0; e < Player::kOpponents; ++e) {
    Player::OpponentContact& r = victim.opponents[e];
    if (r.*hit <= decisive && r.*hit >= decisive - window)
      if (MessageQueue* queue = MessageQueue::Instance()) {
        Message m;
        m.id = id;
        m.SetCategory();
        m.argument = e + 1;
        m.data = MessageData::Int(victim.PlayerNumber());
        queue->Post(m);
      }
  }
  for (Player::OpponentContact& r : victim.opponents) r.*hit = paid;
}

}  // namespace

void Player::ClearBonusRecords() {
  for (OpponentContact& r : opponents) r = OpponentContact{};
  noContactMs = 0;
  flipState = 1;
  flipIndex = ragdollIndex = wreckIndex = -1;
}

bool Player::TrackContacts() {
  if (!car) return false;
  const BonusSettings& b = BonusSettingsInForce();
  const int32_t now = lastRaceTime;
  for (OpponentContact& r : opponents) r.impactByOwn = r.impactByOpponent = 0.0f;
  bool world = false;
  float hardest = 0.0f;
  for (const CarContact& c : car->IncomingContacts()) {
    const float speed = c.relativeVelocity.Length();
    hardest = std::max(hardest, std::fabs(speed * car->crashFactor));
    if (!c.other) {
      world = true;
      continue;
    }
    Player* opponent = OwnerOf(c.other);
    if (!opponent || opponent->outOfRace || !opponent->car) continue;
    const int32_t e = opponent->PlayerNumber() - 1;
    if (e < 0 || e >= kOpponents) continue;
    const float byOpponent = (2.0f - c.share) * opponent->car->crashFactor * speed;
    const float byOwn = c.share * speed * car->crashFactor;
    OpponentContact& r = opponents[e];
    r.lastContactMs = now;
    if (r.firstContactMs == kNoContact) {
      r.firstContactMs = now;
      // The derby and hunter-prey rules time the contact by its player word.
      if (progressMode == 3 || progressMode == 4) {
        Message m = MakeEvent(msg::kContactBegins, MessageData::Int(e + 1));
        m.player = now;
        if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(m);
      }
    }
    r.impactByOpponent = std::max(r.impactByOpponent, byOpponent);
    r.impactByOwn = std::max(r.impactByOwn, byOwn);
    if (byOwn > b.FlipMinCrashVelocity) r.flipHitMs = now, flipIndex = e;
    if (byOwn > b.RagdollMinCrashVelocity) r.ragdollHitMs = now, ragdollIndex = e;
    if (byOwn > b.WreckMinCrashVelocity) r.wreckHitMs = now, wreckIndex = e;
  }
  if (hardest > kHardestContactShown) PostEvent(msg::kHardestContact, MessageData::Float(hardest));
  // In derbies a contact episode ends after a short gap or a longer push.
  if (progressMode == 3 || progressMode == 4)
    for (OpponentContact& r : opponents)
      if (r.firstContactMs != kNoContact && (lastFrameMs + now - r.lastContactMs > kEpisodeGapMs ||
                                              lastFrameMs + now - r.firstContactMs > kEpisodeLengthMs))
        r.firstContactMs = kNoContact;
  return world;
}

void Player::CheckBonusesAndInput(int32_t frameMs) {
  if (!car) return;
  bool touching = TrackContacts();
  for (int i = 0; i < 4 && !touching; ++i) touching = car->Wheel(i).contact != 0;
  noContactMs = touching ? 0 : noContactMs + frameMs;

  if (bonusesEnabled && !outOfRace) {
    const BonusSettings& b = BonusSettingsInForce();
    const int32_t now = lastRaceTime;
    // A flip pays whoever turned the car over, and those who helped just
    // before.
    const float up = car->Body().transform.Row(1).y;
    if (flipState < 0) {
      if (up > kUpright) flipState = 1;
    } else if (up < -kUpright) {
      flipState = -1;
      if (flipIndex >= 0 && opponents[flipIndex].flipHitMs >= now - b.FlipContactThreshold)
        PayBonus(*this, &OpponentContact::flipHitMs, opponents[flipIndex].flipHitMs, b.FlipPiggybagThreshold,
                 msg::kFlipBonus, kFlipPaidMs);
      flipIndex = -1;
    }
    // The impact messages of the hits this car dealt, and the damage
    // meters: this car's shows the opponent of the hardest hit, the
    // opponent's shows this car, both shaken by the blow.
    int target = -1;
    float strongest = kHudTargetImpact;
    for (int e = 0; e < kOpponents; ++e) {
      const float i = opponents[e].impactByOpponent;
      if (i >= b.WhammoCrashVelocity1) {
        const int32_t id = i >= b.BlastOutCrashVelocity1 ? msg::kBlastOut : i >= b.PowerHitCrashVelocity1 ? msg::kPowerHit : msg::kWhammo;
        PostEvent(id, MessageData::Int(e + 1));
      }
      if (i > strongest) strongest = i, target = e;
    }
    if (target >= 0) {
      const float strength =
          b.BlastOutCrashVelocity1 > 0.0f ? std::clamp(strongest / b.BlastOutCrashVelocity1, 0.0f, 1.0f) : 1.0f;
      if (hud) hud->SetTarget(target + 1, strength);
      RulesParticipant* other = currentRulesSession ? currentRulesSession->FindParticipant(target + 1) : nullptr;
      if (GameHud* otherHud = other ? other->Hud() : nullptr) otherHud->SetTarget(playerNumber, strength);
    }
  }
  UpdateNitro(frameMs);
}

// The bonus of the latest qualifying hit when it is recent enough, with the
// hits just before it; the index is forgotten either way.
void Player::AwardBonus(int32_t& index, int32_t OpponentContact::*hit, int32_t contactMs, int32_t piggybackMs,
                        int32_t id) {
  if (race.replayPlayback || index < 0) return;
  const int32_t t = opponents[index].*hit;
  if (t >= lastRaceTime - contactMs) PayBonus(*this, hit, t, piggybackMs, id, kBonusPaidMs);
  index = -1;
}

void Player::AwardRagdollBonus() {
  const BonusSettings& b = BonusSettingsInForce();
  AwardBonus(ragdollIndex, &OpponentContact::ragdollHitMs, b.RagdollContactThreshold, b.RagdollPiggybagThreshold,
             msg::kRagdollBonus);
}

void Player::AwardWreckBonus() {
  const BonusSettings& b = BonusSettingsInForce();
  AwardBonus(wreckIndex, &OpponentContact::wreckHitMs, b.WreckContactThreshold, b.WreckPiggybagThreshold, msg::kWreckBonus);
}

void Player::UpdateNitro(int32_t frameMs) {
  if (!car) return;
  const float capacity = car->GetDrivetrain().engine.nitroStorage;
  if (nitroEnabled) {
    const NitroSettings& n = NitroSettingsInForce();
    const float m = NitroMultiplier();
    float gain = 0.0f;
    // Airtime pays once the tolerance has passed; the frame that passes it
    // pays only its share beyond.
    const int32_t beyond = noContactMs - n.AirtimeTolerance;
    if (beyond > 0) {
      int32_t paid = frameMs;
      if (beyond <= frameMs) {
        PostEvent(msg::kAirtime);
        paid = beyond;
      }
      gain += float(paid) * n.AirtimeRate * m * 0.001f;
    }
    // Track objects, by the price of their bonus type.
    for (int k = 0; k < Car::kContactKinds; ++k) {
      const int32_t hits = car->contactCounters[k];
      if (hits == 0) continue;
      const float price = k < kBonusTypeCount ? bonusTables.price[k] : 0.0f;
      gain += float(hits) * price * n.ObjectBonusFactor * m;
      objectHits += hits;
      car->contactCounters[k] = 0;
    }
    // Car crashes: by the opponents' share of each hit.
    for (int e = 0; e < kOpponents; ++e) {
      const float i = opponents[e].impactByOpponent;
      if (e == playerNumber - 1 || i <= n.CarCrashMinVel) continue;
      const float excess = n.CarCrashMaxVel > 0.0f ? (i - n.CarCrashMinVel) / n.CarCrashMaxVel : 1.0f;
      gain += std::min(1.0f, excess) * kCrashShare * n.CarCrashGain * m;
    }
    // Regeneration while the driver saves it, faster further back.
    if (nitroRegenerates && nitro <= 0.0f && lastRaceTime > kRegenerationAfterMs) {
      if (race.rulesKind == GR_TEST) {
        gain += float(frameMs) * n.RegenerationRateTest * m * 0.001f;
      } else {
        const PlayerRecord* record = currentRules ? currentRules->FindRecord(playerNumber) : nullptr;
        const int32_t position = record ? record->position : 0;
        gain += float(position) * float(frameMs) * n.RegenerationRate * m * 0.001f;
      }
    }
    nitroAmount = std::clamp(nitroAmount + gain, 0.0f, std::max(0.0f, capacity));
    if (kind == kLocal && gain > kGainHeard && nitroAmount < capacity && gameSound)
      gameSound->PlayNitroGain(playerNumber, kGainSoundMs);
  }
  nitroFraction = capacity > 0.0f ? nitroAmount / capacity : 0.0f;
  const float gap = nitroFraction - smoothedNitroFraction;
  smoothedNitroFraction =
      std::fabs(gap) < 0.01f ? nitroFraction : smoothedNitroFraction + gap * std::min(1.0f, float(frameMs) * 0.01f);
}

void Player::DriverThrownOut(const Message& message) {
  if (!car) return;
  if (nitroEnabled) {
    const float capacity = car->GetDrivetrain().engine.nitroStorage;
    const float before = nitroAmount;
    nitroAmount = std::clamp(nitroAmount + NitroSettingsInForce().RagdollingGain, 0.0f, std::max(0.0f, capacity));
    if (kind == kLocal && race.gameMode == GM_ONLINE_MULTIPLAYER && nitroAmount > before) {
      Message m = MakeEvent(5015, MessageData::Float(nitroAmount - before));
      m.argument = 0;
      if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(m);
    }
  }
  if (!outOfRace && bonusesEnabled) AwardRagdollBonus();
  nudgesLeft = RagdollLaunch().NumNudges;
  InitHeadings();
  car->EjectDriver(message.data.AsFloat());
  if (kind == kLocal && race.gameMode == GM_CAREER) {
    if (GameProfile* profile = GameProfile::Instance()) profile->CountEjection();
    ejectionStart = car->driver.Segment(0).Position();
  }
}

void Player::InitHeadings() {
  if (!car) return;
  const Matrix4& m = car->Body().transform;
  auto flat = [](const Vector3& v) {
    Vector3 f{v.x, 0.0f, v.z};
    f.Normalize();
    return f;
  };
  launchAxes[0] = flat(m.Row(0));
  launchAxes[1] = {0.0f, 1.0f, 0.0f};
  launchAxes[2] = flat(m.Row(2));
}

}  // namespace vv

// The stunt rules' props and contacts: the registry the geometry loader
// fills by node name, the recorder's list, the preparation before every
// attempt (stones, the card wall, pins out of play, hoops), the card,
// hoop, puppet and goalkeeper animations, the rag-doll's contact set-up at
// the race load and the callbacks and per-frame contact work of the kinds
// judged by contacts.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "car/Car.h"
#include "car/TrackServices.h"
#include "core/MersenneTwister.h"
#include "game/GameCameras.h"
#include "game/GameObjectRecorder.h"
#include "game/flow/RaceData.h"
#include "game/race/RagdollSettings.h"
#include "game/GameMessages.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/StuntContacts.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntText.h"
#include "physics/BodyShape.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"
#include "world/DynamicObject.h"
#include "world/Track.h"

namespace vv {

using stunt_text::Format;
using stunt_text::Phrase;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The prop indices run back to back: 24 stones from 0, 80 dart fields from 24, the bull at 104, 52
// cards from 105, the joker at 157, 16 puppets of 6 parts from 158, 10 pins from 254, 18 hoops
// from 264 and the goalkeeper's 22 parts from 282. DartFromIndex, CardFromIndex and CardIndex hold
// the same dart and card numbers as literals, so a shifted range has to change there too.
constexpr int32_t kStones = 0, kDartFirst = 24, kBull = 104, kCardFirst = 105, kJoker = 157;
constexpr int32_t kPuppetFirst = 158, kPinFirst = 254, kBasketFirst = 264, kGoalkeeperHead = 282;
constexpr int32_t kGoalkeeperParts = 22;
constexpr int32_t kRecorderBytes = 1000000;
// This must stay below the -20 limit that JudgePinProps and PinsStanding test, or a parked pin
// would be taken for one in play.
constexpr float kOutOfPlay = -21.0f;
constexpr int32_t kConveyorMaterial = 44, kBatMaterial = 45;

// A prop that nothing has touched yet (its body still reports its wake).
bool Untouched(const DynamicObject* object) { return object && (object->body.flags & kBodyReportWake); }

// The object's body moved by hand: the broad phase and the drawn item
// follow.
void Moved(DynamicObject& object) {
  object.body.flags |= kBodyMoved;
  if (const TrackServices* track = currentTrackServices)
    if (PhysicsWorld* world = track->GetPhysicsWorld()) world->UpdateBody(object.body);
  object.OnMoved();
}

// A new rotation (rows 0-2 of `m`) for the object, orthonormalised, with
// its quaternion.
void SetRotation(DynamicObject& object, const Matrix4& m) {
  // Row 0 keeps its direction; row 1 only fixes the plane and is rebuilt at a right angle to the
  // other two. The two rows must not be parallel, because their cross product would then give no
  // third axis.
  Vector3 x = m.Row(0), y = m.Row(1);
  x = x.Normalized();
  Vector3 z = x.Cross(y).Normalized();
  y = z.Cross(x);
  object.body.transform.SetRow(0, x);
  object.body.transform.SetRow(1, y);
  object.body.transform.SetRow(2, z);
  Matrix4::ToQuaternion(object.body.transform, object.body.orientation);
  Moved(object);
}

void SetPosition(DynamicObject& object, const Vector3& p) {
  object.body.SetPosition(p);
  Moved(object);
}

// The base pose turned by `angle` about one of its own axes.
void TurnAbout(DynamicObject& object, const Matrix4& base, int axis, float angle) {
  Matrix4 turn, turned;
  // An axis other than 0 means Z. Hoops turn about X (0), cards about Z (2).
  if (axis == 0) Matrix4::RotationX(turn, angle);
  else Matrix4::RotationZ(turn, angle);
  Matrix4::MultiplyAffine(turned, turn, base);
  // Only rows 0-2 of the result are taken over, so the object turns on the spot.
  SetRotation(object, turned);
}

MersenneTwister& Random(const StuntRules& rules) {
  return rules.Environment().random ? *rules.Environment().random : MersenneTwister::Program();
}

}  // namespace

// Ties a loaded object to its slot by name; a name without an index is ignored, and a later object
// with the same index takes over the slot. The contact kind is the index plus 100, which DartHit
// and CardHit subtract again: the bull, index 104, reports kind 204.
void StuntRules::RegisterStuntProp(const std::string& name, DynamicObject& object) {
  const int32_t index = StuntPropIndex(name);
  if (index < 0) return;
  props[index] = &object;
  object.body.contactKind = 100 + index;
}

// The array only points at the track's objects. Nulling it makes the null checks in the other
// methods skip props that went with the track.
void StuntRules::TrackUnloaded() {
  for (DynamicObject*& prop : props) prop = nullptr;
}

// Picks the props of the current kind for the recorder and measures the part offsets of puppets
// and goalkeeper. The offsets come from the bodies' present positions, so this has to run while
// the figures still stand assembled.
void StuntRules::SetupPropRecording() {
  GameObjectRecorder* recorder = GameObjectRecorder::Instance();
  if (recorder) recorder->Clear();
  int count = 0;
  // Props that are absent are left out of the count as well, so the number given to Start matches
  // the bodies really added.
  const auto record = [&](int32_t first, int32_t n) {
    for (int32_t i = first; i < first + n; ++i)
      if (props[i] && recorder) {
        recorder->AddObject(props[i]->body);
        ++count;
      }
  };
  const auto offset = [&](int32_t part, int32_t from) {
    return props[part] && props[from] ? props[part]->body.Position() - props[from]->body.Position() : Vector3();
  };
  switch (Kind()) {
    case STUNT_CURLING: record(kStones, 24); break;
    case STUNT_DARTS: record(kDartFirst, kBull - kDartFirst + 1); break;
    case STUNT_TOLLWICK: record(kCardFirst, 53); break;
    case STUNT_FIELDGOAL:
      for (int32_t n = 0; n < 16; ++n)
        for (int32_t j = 1; j <= 5; ++j) puppetOffsets[n][j - 1] = offset(kPuppetFirst + 6 * n + j, kPuppetFirst + 6 * n);
      break;
    case STUNT_BOWLING: record(kPinFirst, 10); break;
    case STUNT_BASKETBALL: record(kBasketFirst, 18); break;
    case STUNT_SOCCER:
      // The goalkeeper's dive builds on his speed and position from the step before, so unlike the
      // puppets he cannot be placed from the time alone, and his parts are recorded.
      record(kGoalkeeperHead, kGoalkeeperParts);
      for (int32_t i = 1; i < kGoalkeeperParts; ++i) goalkeeperOffsets[i - 1] = offset(kGoalkeeperHead + i, kGoalkeeperHead);
      break;
    case STUNT_HIGHJUMP:
      // The bar is judged in the air: the flying driver does not meet the
      // pool's water.
      if (auto* track = dynamic_cast<Track*>(currentTrackServices)) track->hasWaterPlane = false;
      break;
    default: break;
  }
  // The check waits until after the switch because the offsets and the water setting are needed
  // even without a recorder.
  if (!recorder) return;
  recorder->Start(count, kRecorderBytes);
  // The props are recorded or played as the cars are (all in one mode).
  const Car* car = nullptr;
  // The first participant with a car decides; if nobody has one, the slots start live.
  for (int32_t i = 0; i < RecordCount() && !car; ++i)
    if (RulesParticipant* p = Participant(Record(i).PlayerNumber())) car = p->GetCar();
  recorder->ResetSlots(car ? car->replay.state : int32_t(kReplayLive));
}

// Sets the current kind's props up for one attempt. Cards and hoops take the pose they have now as
// their base, so they must be back in their home pose before this runs; a second run on turned
// props would adopt the turned pose as the base.
void StuntRules::PreparePropsForAttempt() {
  PropsNeedReset = 0;
  switch (Kind()) {
    case STUNT_CURLING:
      // Every stone already played lies where its flight ended.
      for (int32_t i = 1; i <= RoundsPerPlayer; ++i) {
        for (int32_t j = 1; j <= RecordCount() - SimulatedCount; ++j) {
          // Each player owns three stones in a row, one per round: player 2 in round 3 has stone
          // 5. ScoreStones reverses this with k / 3 and k % 3, so both must change together.
          const int32_t stone = 3 * (j - 1) + (i - 1);
          const StuntPlayerRecord* record = StuntRecord(j);
          const StuntRound* round = record ? record->RoundAt(i) : nullptr;
          // Skipped are rounds not finished or void and flights whose recorded hit lies at a
          // height of 35 or more; their stones stay where they are.
          if (stone > 23 || !props[stone] || !round || !round->RoundFinished || round->RoundVoid ||
              round->hitPosition[1] >= 35.0f)
            continue;
          DynamicObject& s = *props[stone];
          SetPosition(s, {round->hitPosition[0], round->hitPosition[1], round->hitPosition[2]});
          Vector3 normal;
          // The stone is placed first because the normal is looked up under its new position.
          GroundNormalAt(s.body.Position(), normal);
          AlignToGround(s, normal);
        }
      }
      break;
    case STUNT_TOLLWICK: {
      SeedRound();
      int32_t positions[53];
      // positions[i] receives the prop index of the place that card i moves to, not an offset into
      // the wall, hence the subtraction of kCardFirst further down.
      ShuffleCards(Random(*this), &IsCardInHand, positions);
      // The cards swap places among themselves, so all poses are copied before the first card
      // moves; otherwise a later card could pick up a pose that was already overwritten.
      Matrix4 before[53];
      for (int32_t i = 0; i < 53; ++i)
        if (props[kCardFirst + i]) before[i] = props[kCardFirst + i]->body.transform;
      for (int32_t i = 0; i < 53; ++i) {
        DynamicObject* card = props[kCardFirst + i];
        const int32_t v = VisibleSlot(positions[i]);
        // Stored even for an absent card. A negative value means the card is not on a visible
        // slot, and CardHit then refuses to award it.
        cardSlot[i] = v;
        if (!card) continue;
        card->body.transform = before[positions[i] - kCardFirst];
        Matrix4::ToQuaternion(card->body.transform, card->body.orientation);
        Moved(*card);
        if (v >= 0) {
          slotCard[v] = kCardFirst + i;
          slotBase[v] = card->body.transform;
          slotDone[v] = 0;
          // Progress 0 shows the card turned by half a turn from its base; AnimateCards later
          // brings it round to the base pose.
          FlipCard(v, 0.0f);
        }
      }
      // Only arms the animation. The start time is fixed by the next AnimateCards call, which
      // knows the clock.
      cardAnimation = 1;
      break;
    }
    case STUNT_BOWLING: {
      const StuntPlayerRecord* record = CurrentRecord();
      // The first ball of a frame needs all ten pins, so nothing is moved for it.
      if (Turn < 2 || !record) break;
      int32_t available[10];
      PinsForNextBall(Round, available, *record, Turn);
      for (int32_t k = 0; k < 10; ++k) {
        DynamicObject* pin = props[kPinFirst + k];
        if (!pin || available[k]) continue;
        const Vector3 p = pin->body.Position();
        // Pins the earlier ball took are sunk straight down rather than removed. If ball 1 felled
        // pins 0 and 3, those two go to -21 and the other eight stay.
        SetPosition(*pin, {p.x, kOutOfPlay, p.z});
      }
      break;
    }
    case STUNT_BASKETBALL:
      for (int32_t k = 0; k < 18; ++k) {
        if (!props[kBasketFirst + k]) continue;
        basketBase[k] = props[kBasketFirst + k]->body.transform;
        basketDone[k] = 0;
        // Like the cards, hoops start half a turn away from their base; this one is about X.
        TurnBasket(k, 0.0f);
      }
      basketAnimation = 1;
      break;
    case STUNT_SOCCER:
      SeedRound();
      // Scales a 32-bit draw to an angle between 0 and 2 pi, so 2^31 gives pi. MoveGoalkeeper adds
      // it to his swing, which thus starts at a different point for different draws.
      goalkeeperPhase = float(double(NextRandom()) * 2.0 * std::numbers::pi / 4294967296.0);
      break;
    default: break;
  }
}

// Progress x runs from 0 (half a turn off) to 1 (base pose). A card that has been touched is left
// to the physics, as turning it would undo its motion.
void StuntRules::FlipCard(int32_t slot, float x) {
  if (slot < 0 || slot >= 26) return;
  DynamicObject* card = Prop(slotCard[slot]);
  if (!Untouched(card)) return;
  // The finished pose is copied from the base instead of turned by a zero angle, so no rounding of
  // the turn remains in it.
  if (x == 1.0f) SetRotation(*card, slotBase[slot]);
  else TurnAbout(*card, slotBase[slot], 2, kPi - x * kPi);
}

// Turns the visible cards over in a wave, beginning one second after the first call that finds the
// animation armed. t is in milliseconds.
void StuntRules::AnimateCards(int32_t t) {
  if (cardAnimation) {
    cardAnimation = 0;
    cardAnimationStart = t + 1000;
  }
  const float e = float(t - cardAnimationStart) * 0.001f;
  if (e <= 0.0f) return;
  for (int32_t i = 0; i < 26; ++i) {
    if (slotDone[i]) continue;
    // A card needs 0.4 s for its turn and starts 0.06 s after the one before it. Card 25 therefore
    // begins at 1.5 s and is done at 1.9 s.
    const float c = 2.5f * e - 0.15f * float(i);
    if (c < 0.0f) continue;
    if (c < 1.0f) {
      FlipCard(i, c);
    } else {
      // A long frame can jump past 1, so the last step always sets exactly 1 before the slot is
      // marked done.
      FlipCard(i, 1.0f);
      slotDone[i] = 1;
    }
  }
}

void StuntRules::TurnBasket(int32_t basket, float x) {
  if (basket < 0 || basket >= 18) return;
  DynamicObject* hoop = props[kBasketFirst + basket];
  if (!Untouched(hoop)) return;
  if (x == 1.0f) SetRotation(*hoop, basketBase[basket]);
  else TurnAbout(*hoop, basketBase[basket], 0, (x + 1.0f) * kPi);
}

// Unlike the cards, all hoops turn together: half a second of delay, then a third of a second for
// the turn.
void StuntRules::AnimateBaskets(int32_t t) {
  if (basketAnimation) {
    basketAnimation = 0;
    basketAnimationStart = t + 500;
  }
  const float f = float(t - basketAnimationStart) * 0.001f;
  if (f <= 0.0f) return;
  const float g = 3.0f * f;
  const StuntPlayerRecord* record = CurrentRecord();
  for (int32_t k = 0; k < 18; ++k) {
    // A hoop the participant has scored stays upside down.
    if (basketDone[k] || (record && record->basketScored[k])) continue;
    if (g < 1.0f) {
      TurnBasket(k, g);
    } else {
      TurnBasket(k, 1.0f);
      basketDone[k] = 1;
    }
  }
}

// Swings the sixteen puppets between their left and right ends. Their place depends only on t, so
// the same time gives the same pose, whatever the frame rate.
void StuntRules::MovePuppets(int32_t t) {
  for (int32_t n = 0; n < 16; ++n) {
    DynamicObject* const* parts = &props[kPuppetFirst + 6 * n];
    // One touched part stops the whole puppet; otherwise the untouched parts would slide on
    // without it.
    if (!std::all_of(parts, parts + 6, [](const DynamicObject* o) { return Untouched(o); })) continue;
    const float fn = float(n);
    // The cosine is mapped to 0..1, where 1 is the left end. Puppet 0 starts halfway (w = 0.5) and
    // needs about 6.3 s for a full swing; the term in n squared spreads the phases and the small
    // factor on t makes later puppets slightly faster.
    const float w = (std::cos(0.325f * fn * fn + (0.01f * fn + 1.0f) * float(t) * 0.001f - kPi / 2.0f) + 1.0f) / 2.0f;
    const Vector3& left = targets.puppetLeft[n];
    const Vector3& right = targets.puppetRight[n];
    const float x = w * left.x + (1.0f - w) * right.x, z = w * left.z + (1.0f - w) * right.z;
    // Height is kept from the body and only x and z are driven, which is why the offsets below are
    // used without their y.
    SetPosition(*parts[0], {x, parts[0]->body.Position().y, z});
    for (int32_t j = 1; j <= 5; ++j) {
      const Vector3& o = puppetOffsets[n][j - 1];
      SetPosition(*parts[j], {x + o.x, parts[j]->body.Position().y, z + o.z});
    }
  }
}

// Before the shot the keeper sways along his line; once TargetHit is set he accelerates towards
// goalkeeperTarget. Position is a fraction of the line, 0 at the left end and 1 at the right.
void StuntRules::MoveGoalkeeper(int32_t t, int32_t stepMs) {
  if (ReplayPlayback()) return;
  DynamicObject* const* parts = &props[kGoalkeeperHead];
  if (!std::all_of(parts, parts + kGoalkeeperParts, [](const DynamicObject* o) { return Untouched(o); })) return;
  const StuntPlayerRecord* record = CurrentRecord();
  if (record && record->TargetHit) {
    // The keeper dives towards where the flight meets his line.
    const float dt = float(stepMs) * 0.001f;
    // Speed is stored as movement per call, not per second, so the limits are scaled by dt: with a
    // GoalieMaxSpeed of 2 and a 10 ms step he stops gaining at 0.02 per call. After the round ends
    // the acceleration drops to a token 0.001.
    const float a = record->Current().RoundFinished ? dt * 0.001f : dt * settings.GoalieAcceleration;
    if (goalkeeperPosition < goalkeeperTarget && dt * settings.GoalieMaxSpeed > goalkeeperSpeed) goalkeeperSpeed += a;
    if (goalkeeperPosition > goalkeeperTarget && -dt * settings.GoalieMaxSpeed < goalkeeperSpeed) goalkeeperSpeed -= a;
    goalkeeperPosition = std::clamp(goalkeeperPosition + goalkeeperSpeed, 0.0f, 1.0f);
  } else {
    const float g = (std::cos(float(t) * 0.001f + goalkeeperPhase - kPi / 2.0f) + 1.0f) / 2.0f;
    // The last sway step is kept as speed, so a dive starts from the motion he already had.
    goalkeeperSpeed = g - goalkeeperPosition;
    goalkeeperPosition = g;
  }
  const float p = goalkeeperPosition;
  const Vector3& left = targets.goalkeeperLeft;
  const Vector3& right = targets.goalkeeperRight;
  const float x = p * right.x + (1.0f - p) * left.x, z = (1.0f - p) * left.z + p * right.z;
  SetPosition(*parts[0], {x, parts[0]->body.Position().y, z});
  for (int32_t i = 1; i < kGoalkeeperParts; ++i) {
    const Vector3& o = goalkeeperOffsets[i - 1];
    SetPosition(*parts[i], {x + o.x, parts[i]->body.Position().y, z + o.z});
  }
}

// Passes JudgePins the vertical part of each pin's row 0: 1 when that axis points straight up, 0
// when it lies level. An absent pin counts as upright.
void StuntRules::JudgePinProps() {
  float upright[10];
  for (int32_t k = 0; k < 10; ++k) {
    const DynamicObject* pin = props[kPinFirst + k];
    // A pin out of play (knocked by an earlier ball) counts as standing, so
    // that this ball does not count it again.
    if (!pin || pin->body.Position().y < -20.0f) upright[k] = 1.0f;
    else upright[k] = pin->body.transform.Row(0).y;
  }
  JudgePins(upright);
}

// Scores the first bat contact of the flight. Setting TargetHit inside the loop makes the
// remaining contacts, and those of later frames, fail the test at its top.
void StuntRules::JudgeBatHit() {
  StuntPlayerRecord* record = CurrentRecord();
  RulesParticipant* participant = Participant(CurrentPlayer);
  Car* car = participant ? participant->GetCar() : nullptr;
  for (const CarContact& contact : contacts) {
    if (!record || record->TargetHit || contact.surface != kBatMaterial || !contact.body) continue;
    // The contact offset is added without turning it by the body, which relies on the world-axes
    // flag that PrepareStuntFlight sets on the driver's segments.
    const Vector3 point = contact.body->Position() + contact.localPosition;
    const float q = BatHitQuality(point, targets.bat, settings.BaseballBatExpConst);
    // The quality becomes whole points: 0.734 gives 73.
    const int32_t bonus = int32_t(std::lround(q * 100.0f));
    StuntRound& round = record->Current();
    round.batBonus += bonus;
    round.IntScore += bonus;
    record->ShowMessage(1.0f, Format(u"+%d %s\n%s", bonus, stunt_text::Phrase(533).c_str(), stunt_text::Phrase(2003).c_str()));
    record->TargetHit = 1;
    // The driver leaves the bat mirrored on it, as fast as the hit was good.
    const Vector3 n = contact.localNormal;
    // Reverses the part of the velocity along the normal: (3, -4, 0) against the normal (0, 1, 0)
    // becomes (3, 4, 0).
    const Vector3 v = contact.relativeVelocity - n * (2.0f * contact.relativeVelocity.Dot(n));
    if (car)
      for (int i = 0; i < car->driver.SegmentCount(); ++i)
        car->driver.Segment(i).linearVelocity = v * (q * settings.BaseballBatStrengthMul);
    Send(msg::kFadeInFromWhite, 0, Message::kCurrentPlayer, MessageData::Float(1.0f));
    Post(msg::kBatHit, 0, Message::kCurrentPlayer);
    if (participant) participant->ReverseAftertouchSide();
  }
}

// Gives at most one push per call, however many segments touch the belt, and applies it to all
// segments so the rag-doll moves as a whole. The push is worked out from the time since the
// previous one, so conveyorTime must be renewed with it.
void StuntRules::PushOnConveyor(int32_t t) {
  RulesParticipant* participant = Participant(CurrentPlayer);
  Car* car = participant ? participant->GetCar() : nullptr;
  for (const CarContact& contact : contacts) {
    if (contact.surface != kConveyorMaterial) continue;
    const Vector3 push = ConveyorPush(t - conveyorTime, contact.localNormal, settings);
    if (car)
      for (int i = 0; i < car->driver.SegmentCount(); ++i) car->driver.Segment(i).linearVelocity += push;
    conveyorTime = t;
    return;
  }
}

// Judges each enabled stone where it lies now, so one shoved by a later throw is scored at its new
// place for the player who threw it. Then ends the flight if the driver has come to rest.
void StuntRules::ScoreStones(RulesParticipant* participant) {
  for (int32_t k = 0; k < 24; ++k) {
    const DynamicObject* stone = props[kStones + k];
    StuntPlayerRecord* owner = StuntRecord(k / 3 + 1);
    StuntRound* round = owner ? owner->RoundAt(k % 3 + 1) : nullptr;
    if (!stone || !round || !(stone->body.flags & kBodyEnabled)) continue;
    ScoreDiskTarget(stone->body.Position(), targets.curling, targets.curlingX, targets.curlingD,
                    settings.CurlingMaxPoints, *round);
  }
  Car* car = participant ? participant->GetCar() : nullptr;
  // The segment count is checked before it is used as a divisor below.
  if (!car || !car->driver.InWorld() || car->driver.SegmentCount() == 0) return;
  Vector3 mean;
  for (int i = 0; i < car->driver.SegmentCount(); ++i) mean += car->driver.Segment(i).linearVelocity;
  mean = mean * (1.0f / float(car->driver.SegmentCount()));
  // The length is taken of the averaged velocity, so limbs swinging in opposite directions cancel
  // out and do not hold up the end.
  if (mean.Length() < 0.1f) participant->SetFlightOver(true);
}

// Sets each real player's rag-doll up for the kind: darts and cards answer through a callback, ski
// jump and baseball through the contact list, breakdown through both.
void StuntRules::PrepareStuntFlight() {
  // Contacts left from an earlier flight would otherwise be judged as part of this one.
  contacts.Clear();
  BindRagdollSettings("Settings.Ragdoll.Launch", "Settings.Ragdoll.Nudge", "Settings.Ragdoll.Aftertouch");
  // The kind's own launch values over the general ones.
  if (const char* name = StuntKindName(Kind()))
    BindRagdollSettings((std::string("Settings.Ragdoll.Launch.") + name).c_str(), nullptr, nullptr);
  BodyContactCallback callback = nullptr;
  bool list = false;
  switch (Kind()) {
    case STUNT_DARTS: callback = &StuntRules::DartHit; break;
    case STUNT_BREAKDOWN:
      callback = &StuntRules::BreakdownZoneHit;
      list = true;
      break;
    case STUNT_TOLLWICK: callback = &StuntRules::CardHit; break;
    case STUNT_SKIJUMP:
    case STUNT_BASEBALL: list = true; break;
    default: break;
  }
  for (int32_t number = 1; number <= RecordCount() - SimulatedCount; ++number) {
    RulesParticipant* participant = Participant(number);
    Car* car = participant ? participant->GetCar() : nullptr;
    if (!car) continue;
    for (int i = 0; i < car->driver.SegmentCount(); ++i) {
      RigidBody& body = car->driver.Segment(i);
      // The pair and static recording flags are cleared first, so that a setting from another kind
      // does not linger when this one does not want it.
      body.flags &= ~uint32_t(kBodyRecordPairContacts | kBodyRecordStaticContacts);
      if (callback) body.flags |= kBodyRecordKind1000Only;
      if (list) body.flags |= kBodyRecordStaticContacts;
      body.flags |= kBodyStaticEventsWorldAxes;
      body.lastToucher = callback ? &body : nullptr;
      body.contactCallback = callback;
      // The segments keep a pointer to this object's list, so it must outlive their use of it.
      body.contactEvents = list ? &contacts : nullptr;
    }
  }
}

namespace {

// The contact callbacks are plain functions without an object, so they find the rules here. The
// result is null when the current rules are of another type, and each callback then returns.
StuntRules* CurrentStunt() { return dynamic_cast<StuntRules*>(currentRules); }

}  // namespace

// Turns the first board contact of a flight into a throw. ScoreDart sets TargetHit, so further
// segments striking the board change nothing.
void StuntRules::DartHit(RigidBody* touched, void* ragdollBody) {
  StuntRules* rules = CurrentStunt();
  if (!rules || !touched || rules->ReplayPlayback()) return;
  StuntPlayerRecord* record = rules->CurrentRecord();
  const int32_t index = touched->contactKind - 100;
  if (!record || record->TargetHit || index < kDartFirst || index > kBull) return;
  if (index != kBull) {
    const DartField field = DartFromIndex(index);
    ScoreDart(field.multiplier, *record, field.number);
    return;
  }
  // The inner bull: closer to the bull's face centre than half its radius.
  int32_t m = 1;
  if (const auto* body = static_cast<const RigidBody*>(ragdollBody); body && touched->shape) {
    const Vector3 half = touched->shape->box.halfExtents;
    const Vector3 face = touched->Position() + touched->transform.Row(2) * half.z;
    // With half extents of 0.2 across the face, a segment centre within 0.1 of the face centre
    // counts double.
    if ((body->Position() - face).Length() < 0.5f * std::max(half.x, half.y)) m = 2;
  }
  ScoreDart(m, *record, 25);
}

// Takes the touched card unless this round already has one. The sound is posted before the card is
// checked, so a card that cannot be taken is heard too.
void StuntRules::CardHit(RigidBody* touched, void*) {
  StuntRules* rules = CurrentStunt();
  if (!rules || !touched || rules->ReplayPlayback()) return;
  StuntPlayerRecord* record = rules->CurrentRecord();
  if (!record || record->Current().cardValue != 0) return;
  rules->Post(msg::kTargetSound, 0, Message::kCurrentPlayer);
  const int32_t index = touched->contactKind - 100;
  if (index < kCardFirst || index > kJoker || rules->cardSlot[index - kCardFirst] < 0) return;
  if (index == kJoker) {
    // The joker bypasses TakeCard: only the value is written, while the suit and the record's last
    // card stay as they were.
    record->Current().cardValue = 1;
    record->ShowMessage(1.0f, stunt_text::Phrase(2018));
    rules->Post(msg::kCrowdStrong, 0, Message::kCurrentPlayer);
    return;
  }
  const Card card = CardFromIndex(index);
  TakeCard(card.suit, card.value, *record);
  rules->Post(card.value <= 11 ? msg::kCrowdGood : msg::kCrowdStrong, 0, Message::kCurrentPlayer);
}

// Adds to the round's score at every reported contact, with no once-only guard. The contact kind
// is passed on as it is, without subtracting 100.
void StuntRules::BreakdownZoneHit(RigidBody* touched, void*) {
  StuntRules* rules = CurrentStunt();
  if (!rules || !touched || rules->ReplayPlayback()) return;
  if (StuntPlayerRecord* record = rules->CurrentRecord())
    record->Current().IntScore += BreakdownZonePoints(touched->contactKind);
}

// Finds the ground within 100 units and returns the signed distance: positive when it is below the
// point, negative when the point has sunk beneath it. If neither ray hits, or there is no mesh,
// the result is 0 with a normal pointing straight up.
float StuntRules::GroundNormalAt(const Vector3& point, Vector3& normal) {
  normal = {0.0f, 1.0f, 0.0f};
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return 0.0f;
  RayQuery query;
  query.maxLength = 100.0f;
  query.surfaces = track->GetPhysicsSurfaces();
  query.wantNormal = true;
  RayHit hit;
  if (mesh->CastRay(query, point, {0.0f, -1.0f, 0.0f}, &hit, 8)) {
    normal = hit.normal;
    return hit.distance;
  }
  if (mesh->CastRay(query, point, {0.0f, 1.0f, 0.0f}, &hit, 8)) {
    normal = hit.normal;
    return -hit.distance;
  }
  return 0.0f;
}

// Tilts the object to the ground normal while keeping its heading. On level ground, normal (0, 1,
// 0), pitch and roll are both zero and only the heading remains; a normal of (0, 0.8, 0.6) pitches
// it by about 37 degrees.
void StuntRules::AlignToGround(DynamicObject& object, const Vector3& n) {
  const Matrix4& m = object.body.transform;
  const float heading = std::atan2(m.m[2][0], m.m[2][2]);
  Matrix4 pitch, yaw, roll, a, b;
  Matrix4::RotationX(pitch, std::atan2(n.z, n.y));
  Matrix4::RotationY(yaw, heading);
  Matrix4::RotationZ(roll, std::atan2(-n.x, n.y));
  Matrix4::MultiplyRotation(a, yaw, pitch);
  Matrix4::MultiplyRotation(b, roll, a);
  b.SetTranslation(m.Translation());
  SetRotation(object, b);
}

}  // namespace vv

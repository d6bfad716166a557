// The stunt launch and the thrown driver's flight: the launch meter that
// rises and falls while the button is held, the launch at its angle, and in
// the air the wind, the nudges, the aftertouch and the landing in water,
// which sinks the driver or lets him skim.

#include <algorithm>
#include <cmath>

#include "app/InputController.h"
#include "app/PhraseTable.h"
#include "car/Car.h"
#include "car/TrackServices.h"
#include "game/GameHud.h"
#include "game/GameSound.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/GameMessages.h"
#include "game/race/RagdollSettings.h"

namespace vv {

namespace {


// Control positions (the device's layout names the action).
constexpr int kLaunchAction = 8;
constexpr int kLeftAction = 0, kRightAction = 1, kUpAction = 12, kDownAction = 13;
constexpr float kTwoOverPi = 0.63662f;
constexpr float kWaterLevel = 0.0f;
constexpr int kDriverCameraOff = 2116, kDriverCameraOn = 2117;

bool InWater(const Ragdoll& driver) {
  const TrackServices* track = currentTrackServices;
  if (!track || !track->HasWaterPlane() || driver.SegmentCount() < 2) return false;
  return driver.Segment(0).Position().y < kWaterLevel || driver.Segment(1).Position().y < kWaterLevel;
}

}  // namespace

float Player::LaunchMeterPeriod(bool replay) {
  const LaunchSettings& s = RagdollLaunch();
  const float slow = (!s.TimerSlowdown || replay) ? 4.0f : 1.0f;
  return float(s.Timer) * slow * (s.MaxAngle - s.MinAngle) * kTwoOverPi;
}

void Player::LaunchInput(int32_t frameMs) {
  if (!input) return;
  if (launchPhase == 0) {
    // A tap that began and ended between two frames (a quick one at a low
    // frame rate) is never seen held: it still starts the meter, and the
    // release at the next frame launches.
    if (input->RawButtonHeld(kLaunchAction) || input->RawButtonPressed(kLaunchAction)) SendEvent(msg::kLaunchBegins);
  } else if (launchPhase == 1) {
    UpdateLaunchMeter(frameMs, false);
  }
}

void Player::UpdateLaunchMeter(int32_t frameMs, bool replay) {
  meterMs += frameMs;
  const float period = LaunchMeterPeriod(replay);
  const float t = float(meterMs);
  if (t > 2.0f * period) {
    // Held too long: the launch goes at the last value.
    if (!replay) SendEvent(msg::kLaunchRequested, MessageData::Int(0));
    return;
  }
  if (period > 0.0f) meterValue = t <= period ? t / period : 1.0f - (t - period) / period;
  if (!replay && input && !input->RawButtonHeld(kLaunchAction))
    SendEvent(msg::kLaunchRequested, MessageData::Float(meterValue));
}

void Player::LaunchDriver() {
  const LaunchSettings& s = RagdollLaunch();
  InitHeadings();
  if (car)
    car->LaunchDriver(s.CarPowerMul, s.CarPowerAdd, s.PowerMulLow, s.PowerMulHigh,
                      s.MinAngle + (s.MaxAngle - s.MinAngle) * meterValue);
}

void Player::MarkLaunched() {
  launchPhase = 3;
  meterMs = 0;
  InitHeadings();
  // A launch from another machine: the power values come with its state.
  if (car) car->LaunchDriver(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  if (hud) hud->SetLaunchFlag(true);
}

void Player::UpdateFlight(int32_t frameMs) {
  if (!car) return;
  const LaunchSettings& s = RagdollLaunch();
  Ragdoll& driver = car->driver;
  const int bodies = driver.SegmentCount();
  const float ms = float(frameMs);
  for (int i = 0; i < bodies; ++i) driver.Segment(i).force += s.Wind * ms;

  const int32_t now = lastRaceTime;
  const bool water = InWater(driver);
  if (water && bodies > 2) {
    const Vector3 v = driver.Segment(2).linearVelocity;
    if (!sunk && std::sqrt(v.x * v.x + v.z * v.z) < s.MinWaterVelocity) {
      sunk = true;
      SendEvent(msg::kSunk);
    }
    if (waterMs == 0) {
      // The entry: too steep sinks as well.
      const float speed = v.Length();
      waterSteepness = speed > 0.0f ? std::fabs(v.y) / speed : 1.0f;
      if (!sunk && waterSteepness > s.MaxWaterAngle) {
        sunk = true;
        SendEvent(msg::kSunk);
      }
      if (skimArmed) skimMs = std::max(now - skimMs, s.MinWaterTime);
    } else if (skimMs != 0 && waterMs >= skimMs && !sunk) {
      SendEvent(msg::kSkim, MessageData::Int(waterMs));
      skimMs = 0;
    }
    waterMs += frameMs;
  } else if (!water) {
    if (skimMs == 0 && skimArmed) SendEvent(msg::kSkimEnds);
    waterMs = 0;
    skimArmed = false;
  }

  if (!outOfRace && !sunk && !controlsLocked && input && input->RawButtonPressed(kLaunchAction)) {
    if (race.rulesKind != GR_STUNT) {
      // Outside stunt events the button switches the view to the driver.
      if (!resetting) {
        driverCamera = !driverCamera;
        if (hud)
          if (const PhraseTable* phrases = PhraseTable::Instance())
            hud->SetStatusText(phrases->Get(driverCamera ? kDriverCameraOn : kDriverCameraOff));
      }
    } else if (!water) {
      if (nudgesLeft == -1) {
        skimArmed = true;
        skimMs = now;
      } else if (nudgesLeft > 0) {
        SendEvent(msg::kNudge, MessageData::Float(s.NudgePower));
        --nudgesLeft;
      }
    } else if (!skimArmed) {
      if (waterMs < s.MinWaterTime) {
        skimArmed = true;
        skimMs = s.MinWaterTime;
      } else {
        SendEvent(msg::kSkim, MessageData::Int(waterMs));
      }
    }
  }

  // Aftertouch: the stick (or the steering and up/down buttons) pushes the
  // flying body and damps it.
  if (!input) return;
  float x = 0.0f, y = 0.0f;
  input->GetAxis(3, &x);
  input->GetAxis(4, &y);
  if (input->RawButtonHeld(kLeftAction)) x = -1.0f;
  if (input->RawButtonHeld(kRightAction)) x = 1.0f;
  if (input->RawButtonHeld(kDownAction)) y = -1.0f;
  if (input->RawButtonHeld(kUpAction)) y = 1.0f;
  const float a = std::sqrt(x * x + y * y);
  if (a <= 0.0f) return;
  const Vector3 push = (launchAxes[0] * (x * s.AftertouchPower[0]) + launchAxes[1] * (y * s.AftertouchPower[1])) * ms;
  const float damping = std::pow(1.0f - (1.0f - s.AftertouchSlowdown) * a, ms * 0.001f);
  const BodyPartSettings& parts = RagdollAftertouch();
  for (int i = 0; i < bodies && i < BodyPartSettings::kParts; ++i) {
    RigidBody& b = driver.Segment(i);
    b.linearVelocity = (b.linearVelocity + push * parts.value[i]) * damping;
  }
}

void Player::Nudge(float power) {
  if (!car) return;
  Ragdoll& driver = car->driver;
  const BodyPartSettings& parts = RagdollNudge();
  for (int i = 0; i < driver.SegmentCount() && i < BodyPartSettings::kParts; ++i) {
    driver.Segment(i).linearVelocity.y += parts.value[i] * power;
    if (gameSound) gameSound->PlayDriverGrunt(femaleDriver, driver.Segment(i).Position());
  }
}

void Player::Skim() {
  if (!car) return;
  Ragdoll& driver = car->driver;
  for (int i = 0; i < driver.SegmentCount(); ++i) driver.Segment(i).linearVelocity.y = -driver.Segment(i).linearVelocity.y;
  skimArmed = true;
}

}  // namespace vv

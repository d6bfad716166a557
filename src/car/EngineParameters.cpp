/*
 * Builds a torque curve from a few power figures and reads it back. MakePowerCurve lays five
 * points of power over rpm, PowerCurveTorque interpolates between them and divides by the angular
 * speed, and BuildTorqueCurve samples the result into a table. GetTorque reads only that table, so
 * it must be built first.
 */
#include <algorithm>
#include <cmath>

#include "car/CarParameters.h"

namespace vv {
namespace {

// The uniform Catmull-Rom segment from a to b at s in 0..1.
float CatmullRom(float prev, float a, float b, float next, float s) {
  // Gives exactly a at s = 0 and b at s = 1, so neighbouring segments join without a step; prev
  // and next only shape the slopes.
  return a + s * (0.5f * b - 0.5f * prev) + s * s * (prev - 2.5f * a + 2.0f * b - 0.5f * next) +
         s * s * s * (-0.5f * prev + 1.5f * a - 1.5f * b + 0.5f * next);
}

}  // namespace

EngineParameters::PowerCurve EngineParameters::MakePowerCurve(float torque) const {
  const float rz = zeroPowerRpm, rt = peakTorqueRpm, rp = peakPowerRpm, p = peakPower;
  const float pt = torque * rt * kRpmToRadPerSecond;  // power at the torque peak
  // The straight rise to the torque peak reaches 75% of peak power at some rpm; the fall to 75%
  // takes 0.6 of the distance from there to rp. With rz 0, rt 4000, pt 100, p 120 and rp 6000 that
  // rpm is 3600, so x is 7440.
  const float x = rp + 0.6f * (rp - (rz + 0.75f * p * (rt - rz) / pt));
  const float y = std::max(redLineRpm, x);
  return {{rz, rt, rp, y, 2.0f * y - rp}, {0.0f, pt, p, 0.75f * p, 0.0f}};
}

float EngineParameters::PowerCurveTorque(const PowerCurve& c, float rpm) {
  if (rpm <= c.rpm[0] || rpm >= c.rpm[4]) return 0.0f;
  float power;
  if (rpm <= c.rpm[1]) {
    const float s = (rpm - c.rpm[0]) / (c.rpm[1] - c.rpm[0]);
    power = (1.0f - s) * c.power[0] + s * c.power[1];
  } else {
    int i = 1;
    while (i < 3 && c.rpm[i + 1] < rpm) ++i;
    const float s = (rpm - c.rpm[i]) / (c.rpm[i + 1] - c.rpm[i]);
    const float next = i + 2 <= 4 ? c.power[i + 2] : c.power[4];
    power = CatmullRom(c.power[i - 1], c.power[i], c.power[i + 1], next, s);
  }
  return power / (rpm * kRpmToRadPerSecond);
}

void EngineParameters::BuildTorqueCurve(float torque) {
  const PowerCurve curve = MakePowerCurve(torque);
  for (int i = 0; i < kCurveSize; ++i) torqueCurve[i] = PowerCurveTorque(curve, i * kCurveStepRpm) / torque;
}

float EngineParameters::GetTorque(float rpm, float speedKmh, float limitKmh) const {
  if (!(rpm >= zeroPowerRpm) || rpm > redLineRpm + rpmLimit || speedKmh > limitKmh) return 0.0f;
  // With a limit of 50, a speed of 49 leaves half the torque.
  const float fade = speedKmh > limitKmh - 2.0f ? (limitKmh - speedKmh) * 0.5f : 1.0f;
  const int r = static_cast<int>(std::lround(rpm));
  const int k = r / 100;
  // The last k let through, 124, reads the table up to entry 126.
  if (k < 0 || k >= 125) return 0.0f;
  const float s = static_cast<float>(r % 100) * 0.01f;
  // Below 100 rpm there is no point before the first: the first stands in.
  const float prev = torqueCurve[std::max(k - 1, 0)];
  return CatmullRom(prev, torqueCurve[k], torqueCurve[k + 1], torqueCurve[k + 2], s) * fade;
}

}  // namespace vv

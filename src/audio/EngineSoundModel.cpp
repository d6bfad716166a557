/*
 * Turns a car's engine state into sound by running its own smoothed revs, throttle and load, then
 * setting volumes and pitches from them. Load must fill the table and build the faders before
 * Start, and Update does nothing until Start has run. Each Update first steps the simulation from
 * `inputs`, which sets loop levels, and then starts, moves or restarts the channels. Player cars
 * feed six mixer layers and an idle loop, while computer cars feed two loops of their own. A
 * channel number of -1 means that no channel is held, and the sound calls are guarded or reset
 * around that value.
 */
#include "audio/EngineSoundModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/FatalError.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"

namespace vv {

namespace {

constexpr int kPlayerEngineVolume = 255;
constexpr int kComputerEngineVolume = 128;
constexpr int kLoopPriority = 200;
constexpr int kShotPriority = 150;
constexpr int kEventPriority = 75;
constexpr int kIdleRestartFrames = 128;
// The most a computer loop's level moves in one step, so going from 0 to 0.5 takes 10 steps.
constexpr float kComputerLevelStep = 0.05f;
constexpr float kGearShiftWobble = 2800.0f;
// Close to pi, so the cosine in Step starts near -1 and the first push on the revs is downwards.
constexpr float kGearShiftPhase = 3.1f;
constexpr float kShiftBackfireChance = 0.1f;
constexpr float kBackfireQuietMs = 2000.0f;
constexpr float kNitroGain = 1.0f;
constexpr const char* kLoopKeys[EngineSoundModel::kLoops] = {"OnLow", "OnMid", "OnHigh", "OffLow", "OffMid", "OffHigh"};

// Engine sounds and the backfires they trigger are only heard and seen: they
// draw from the presentation generator, so the simulation's sequence never
// depends on which engines are audible.
MersenneTwister& Random() { return PresentationRandom::Generator(); }
// The average is 1, so a factor of the form 1 - r + r * draw varies evenly around 1 by up to r on
// either side.
float Draw2_31() { return float(Random().Next()) * 0x1p-31f; }  // [0, 2)
int Round(float v) { return static_cast<int>(std::lround(v)); }

// A missing key yields the fallback. Load often passes the field's current value, which then stays
// as it was.
float ReadFloat(const PropertyDb& t, const char* key, float fallback) {
  return t.HasProperty(key) ? t.GetFloat(key) : fallback;
}

std::string ReadString(const PropertyDb& t, const char* key) {
  if (!t.HasProperty(key)) return {};
  const char* s = t.GetString(key);
  return s ? s : "";
}

}  // namespace

EngineSoundModel::EngineSoundModel(SoundSystem& sound) : sound_(&sound), mixer_(sound) { Init(); }

// Channel numbers are only forgotten here, not released, so playing sounds must be ended with Stop
// first. The gear factors become 1 because Load may fill only some of them, and a factor of 0
// would keep the revs from moving in that gear.
void EngineSoundModel::Init() {
  table = Table{};
  table.gearInertia.fill(1.0f);
  table.revsClimb.fill(1.0f);
  idleChannel_ = gearShiftChannel_ = nitroChannel_ = -1;
  aiChannel_ = {-1, -1};
  engineVolume_ = kPlayerEngineVolume;
}

// An empty name gives handle 0 and registers nothing. A negative distance leaves the sample's
// minimum distance alone, as the 2D nitro sounds need; other distances are raised to at least 1.
SoundHandle EngineSoundModel::Register(const char* name, int kind, float minDistance, int priority) {
  if (!name || !*name) return 0;
  const SoundHandle handle = sound_->RegisterSample(name, kind);
  if (minDistance >= 0.0f) sound_->SetSampleMinDistance(handle, std::max(minDistance, 1.0f));
  sound_->SetSamplePriority(handle, priority);
  return handle;
}

void EngineSoundModel::BuildFaders() {
  // For a computer car this replaces the two RPM faders that Load sets by hand from the loops'
  // recording RPMs.
  BuildFaderChain(table.rpmFaders.data(), computerCar_ ? 2 : 4, rpmFader_.data());
  BuildFaderChain(table.loadFaders.data(), 2, loadFader_.data());
}

// Reads the property table, registers the samples and builds the faders. The distances must be
// read before the samples are registered with them, and the recording RPMs before the computer
// car's faders are derived from them.
void EngineSoundModel::Load(const char* tablePath, bool computerCar) {
  computerCar_ = computerCar;
  PropertyDb& t = *GetPropertyDb()->GetTable(tablePath);
  table.engineMinDistance = ReadFloat(t, "EngineMinDistance", table.engineMinDistance);
  table.gearShiftMinDistance = ReadFloat(t, "GearShiftMinDistance", table.gearShiftMinDistance);
  table.rpmSmooth = ReadFloat(t, "RPMSmooth", table.rpmSmooth);
  table.throttleSmooth = ReadFloat(t, "ThrottleSmooth", table.throttleSmooth);
  table.minRPM = ReadFloat(t, "MinRPM", table.minRPM);
  table.maxRPM = ReadFloat(t, "MaxRPM", table.maxRPM);
  if (t.HasProperty("RPM_WobbleRate")) table.wobbleRate = t.GetInt("RPM_WobbleRate");
  table.wobbleDrop = ReadFloat(t, "RPM_WobbleDrop", table.wobbleDrop);
  table.wobbleDamageEffect = ReadFloat(t, "RPM_WobbleDamageEffect", table.wobbleDamageEffect);
  table.curveLow = ReadFloat(t, "RPM_Curve_Low", table.curveLow);
  table.curveHigh = ReadFloat(t, "RPM_Curve_High", table.curveHigh);
  table.gearShiftGain = ReadFloat(t, "GearShiftGain", table.gearShiftGain);
  if (t.HasProperty("IsJet")) table.isJet = t.GetBool("IsJet") != 0;
  // The RPM divides and clamps by these: a range that is empty or inverted
  // would make the clamps cross.
  if (!(table.maxRPM > table.minRPM))
    FatalError("Engine sound table '%s': MaxRPM (%g) must be above MinRPM (%g)", tablePath, table.maxRPM,
               table.minRPM);

  // Unlike the keys above, one missing from this subtable becomes 0 instead of keeping its value.
  if (t.HasTable("LoadSystem")) {
    const PropertyDb& l = *t.GetTable("LoadSystem");
    table.steadyState = ReadFloat(l, "SteadyState", 0.0f);
    table.throttleScale = ReadFloat(l, "ThrottleScale", 0.0f);
    table.accelerationScale = ReadFloat(l, "AccelerationScale", 0.0f);
  }
  // These RPMs are later divisors for pitch, so zero and negative values end the load. The negated
  // test also catches NaN.
  auto recordingRPM = [&](const PropertyDb& p, const char* key) {
    const float rpm = ReadFloat(p, key, 0.0f);
    if (!(rpm > 0.0f))
      FatalError("Engine sound table '%s': %s is %g; a recording RPM must be above 0", tablePath, key, rpm);
    return rpm;
  };
  if (t.HasTable("CrossFader")) {
    const PropertyDb& c = *t.GetTable("CrossFader");
    // Entries beyond the end of the array in the file keep their current values.
    for (int i = 0; i < 4; ++i)
      if (c.HasProperty("RPMXFader") && i < c.GetArraySize("RPMXFader")) c.GetVector3(&table.rpmFaders[i].x, "RPMXFader", i);
    for (int i = 0; i < 2; ++i)
      if (c.HasProperty("LoadXFader") && i < c.GetArraySize("LoadXFader"))
        c.GetVector3(&table.loadFaders[i].x, "LoadXFader", i);
    if (!computerCar) {
      char key[32];
      for (int i = 0; i < kLoops; ++i) {
        std::snprintf(key, sizeof key, "%s_RPM", kLoopKeys[i]);
        table.recordingRPM[i] = recordingRPM(c, key);
      }
      table.idleRPM = recordingRPM(c, "Idle_RPM");
    }
  } else if (!computerCar) {
    FatalError("Engine sound table '%s': CrossFader is missing; the loops need their recording RPMs", tablePath);
  }

  // In a stunt event the damage samples are not registered and their handles stay 0.
  const bool stunt = sound_->StuntEvent();
  if (t.HasTable("DamageSystem")) {
    const PropertyDb& d = *t.GetTable("DamageSystem");
    table.damageSampleCount = d.HasProperty("SampleCount") ? d.GetInt("SampleCount") : 0;
    // The count indexes damageSample_ below, so it must fit that array.
    if (table.damageSampleCount < 0 || table.damageSampleCount > kMaxDamageSamples)
      FatalError("Engine sound table '%s': %d damage samples; at most %d", tablePath, table.damageSampleCount,
                 kMaxDamageSamples);
    table.damageGain = ReadFloat(d, "Gain", 0.0f);
    table.damageGainRandom = ReadFloat(d, "GainRandom", 0.0f);
    table.damagePitchRandom = ReadFloat(d, "PitchRandom", 0.0f);
    table.syncRPM = ReadFloat(d, "SyncRPM", 0.0f);
    table.timeStep = ReadFloat(d, "TimeStep", 0.0f);
    table.timeRandom = ReadFloat(d, "TimeRandom", 0.0f);
  }
  damageSample_.fill(0);
  if (!stunt && t.HasTable("DamageSamples")) {
    const PropertyDb& d = *t.GetTable("DamageSamples");
    // File keys count from 1 and slots from 0: Sample01 goes to slot 0. Slots 0 and 1 serve the
    // backfires, and slots from 2 up serve the rattles.
    for (int i = 1; i <= table.damageSampleCount; ++i) {
      const std::string key = "Sample0" + std::to_string(i);
      damageSample_[i - 1] =
          Register(ReadString(d, key.c_str()).c_str(), kSample3D, table.gearShiftMinDistance, kEventPriority);
    }
  }

  if (t.HasTable("Samples")) {
    const PropertyDb& s = *t.GetTable("Samples");
    if (!computerCar) {
      mixer_.SetCounts(kLoops, kLoops);
      mixer_.masterVolume = 255;
      mixer_.minDistance = table.engineMinDistance;
      // Layer order follows kLoopKeys, which SetPlayerSounds and recordingRPM rely on as well.
      for (int i = 0; i < kLoops; ++i) mixer_.SetLayerSample(i, ReadString(s, kLoopKeys[i]));
      mixer_.Load(kSample3DLoop);
      idleSample_ =
          Register(ReadString(s, "IdleSample").c_str(), kSample3DLoop, table.engineMinDistance, kLoopPriority);
    }
    gearShiftSample_ =
        Register(ReadString(s, "GearShiftSample").c_str(), kSample3D, table.gearShiftMinDistance, kEventPriority);
    nitroShotSample_ = Register(ReadString(s, "NitroShotSample").c_str(), kSample2D, -1.0f, kShotPriority);
    nitroLoopSample_ = Register(ReadString(s, "NitroLoopSample").c_str(), kSample2DLoop, -1.0f, kLoopPriority);
  }

  if (t.HasTable("GearSystem")) {
    const PropertyDb& g = *t.GetTable("GearSystem");
    // A list shorter than the number of gears leaves the remaining gears at the factor they had,
    // which is 1 after Init.
    for (int i = 0; i < kGears; ++i) {
      if (g.HasProperty("GearInertia") && i < g.GetArraySize("GearInertia"))
        table.gearInertia[i] = g.GetFloat("GearInertia", i);
      if (g.HasProperty("RevsClimb") && i < g.GetArraySize("RevsClimb")) table.revsClimb[i] = g.GetFloat("RevsClimb", i);
    }
  }

  if (computerCar) {
    engineVolume_ = kComputerEngineVolume;
    if (!t.HasTable("AISamples"))
      FatalError("Engine sound table '%s': AISamples is missing; computer cars need their two loops", tablePath);
    const PropertyDb& a = *t.GetTable("AISamples");
    aiSample_[0] = Register(ReadString(a, "OnLoad").c_str(), kSample3DLoop, table.engineMinDistance, kLoopPriority);
    aiSample_[1] = Register(ReadString(a, "OffLoad").c_str(), kSample3DLoop, table.engineMinDistance, kLoopPriority);
    table.aiRPM[0] = recordingRPM(a, "OnLoadRPM");
    table.aiRPM[1] = recordingRPM(a, "OffLoadRPM");
    // With recordings at 3000 and 5000 RPM this is 0.8 * 8000 = 6400, so the two loops cross
    // between 3000 and 6400.
    const float end = 0.8f * (table.aiRPM[0] + table.aiRPM[1]);
    // Fader 0 full from MinRPM to the on-load RPM and falling to 0 at `end`;
    // fader 1 rising over the same span and full up to MaxRPM.
    rpmFader_[0] = {1.0f, table.minRPM, end, table.minRPM, table.aiRPM[0]};
    rpmFader_[1] = {1.0f, table.aiRPM[0], table.maxRPM, end, table.maxRPM};
    BuildFaderChain(table.loadFaders.data(), 2, loadFader_.data());
  } else {
    engineVolume_ = kPlayerEngineVolume;
    BuildFaders();
  }
  rpm_ = table.minRPM;
}

// Takes the channel by reference and sets it to -1, so a second call does nothing. The release
// undoes the ReserveChannel made when the sound was started.
void EngineSoundModel::StopChannel(int& channel) {
  if (channel == -1) return;
  sound_->ReleaseChannel(channel);
  sound_->Library().StopSound(channel);
  channel = -1;
}

// Puts the simulation back to rest at the lowest RPM. The time since the last gear shift is not
// reset.
void EngineSoundModel::Start() {
  rpm_ = lastRPM_ = table.minRPM;
  throttle_ = 0.0f;
  inputs.gear = 0;
  wobbleAmplitude_ = wobblePhase_ = 0.0f;
  backfireWindowMs_ = sinceBackfireMs_ = 0.0f;
  misfire_ = recovery_ = false;
  misfireMs_ = recoveryMs_ = rattleMs_ = 0.0f;
  aiLevel_ = {0.0f, 0.0f};
  aiVolume_ = {0, 0};
  if (nitroOn_) SetNitro(false);
  // The counter is already at the limit, so the first Update can start the idle loop without
  // waiting.
  framesSinceIdleStart_ = kIdleRestartFrames;
  if (!computerCar_) mixer_.Start(true, -1);
  started_ = true;
}

void EngineSoundModel::Stop() {
  mixer_.Stop();
  StopChannel(idleChannel_);
  StopChannel(gearShiftChannel_);
  StopChannel(nitroChannel_);
  nitroOn_ = false;
  StopChannel(aiChannel_[0]);
  StopChannel(aiChannel_[1]);
  started_ = false;
}

// Advances the simulation by dt milliseconds. Revs and throttle come first, then the misfire
// state, then the load and loudness built from them, and last the channel settings that use all of
// these.
void EngineSoundModel::Step(float dt) {
  const int gear = std::clamp(inputs.gear, 0, kGears - 1);
  // std::clamp needs its lower bound not to exceed the upper one. Load enforces this, but code
  // that sets the table directly must keep to it too.
  const float target = std::clamp(inputs.targetRPM, table.minRPM, table.maxRPM);

  // The drive towards the target, less a random wobble now and then.
  float wobble = 0.0f;
  // The shift leaves 15 bits, 0 to 32767. The default rate of 768 therefore passes 769 values of
  // 32768, about 2.3 % of steps.
  if (static_cast<int>(Random().Next() >> 17) <= table.wobbleRate) {
    wobble = table.wobbleDrop * MersenneTwister::ToUniform(Random().Next());
    if (inputs.damaged) wobble *= table.wobbleDamageEffect;
  }
  // Rising revs use the gear's revsClimb and falling revs its gearInertia, so a gear can rev up
  // and slow down at different speeds.
  float x = (target - rpm_ - wobble) * (target >= rpm_ ? table.revsClimb[gear] : table.gearInertia[gear]);

  // The dip a gear shift starts dies out within a few frames.
  if (!computerCar_ && wobbleAmplitude_ > 0.05f) {
    // Right after a shift this is about -1 * 2800 * 0.125, a dip of 350 RPM. With a 16 ms step the
    // amplitude then shrinks to about 139 and the phase to 0.08, so the next push is about 17 RPM
    // upwards.
    rpm_ += std::cos(wobblePhase_) * wobbleAmplitude_ * 0.125f;
    wobblePhase_ *= 1.7f * dt * 0.001f;
    wobbleAmplitude_ *= 3.1f * dt * 0.001f;
    if (wobbleAmplitude_ < 0.05f) wobbleAmplitude_ = 0.0f;
  }

  // The heard revs and throttle are smoothed and kept inside the table's range.
  rpm_ += x * table.rpmSmooth;
  throttle_ += (inputs.targetThrottle - throttle_) * table.throttleSmooth;
  // Revs that reach a limit are set 1 RPM inside it, so a car resting at MinRPM is heard at MinRPM
  // + 1.
  if (rpm_ >= table.maxRPM) rpm_ = table.maxRPM - 1.0f;
  if (rpm_ <= table.minRPM) rpm_ = table.minRPM + 1.0f;
  throttle_ = std::clamp(throttle_, 0.0f, 1.0f);

  // A frame without time has no rate of change.
  rate_ = dt > 0.0f ? x * table.rpmSmooth / dt : 0.0f;
  // The rate comes from the smoothed step before the clamps, so it can be nonzero while the revs
  // sit at a limit.
  if (inputs.airborne) rate_ *= 0.25f;

  // The misfire stutters, then over-revs while it recovers.
  float b = 1.0f;
  drive_ = 1.0f;
  if (!computerCar_) {
    // DamageRattles starts the misfire, which hands over to the recovery here. The step that ends
    // the misfire already counts towards the recovery: at 16 ms a step, the engine stutters for 7
    // steps and over-revs for 7.
    if (misfire_) {
      misfireMs_ += dt;
      if (misfireMs_ > kMisfireMs) {
        misfire_ = false;
        recovery_ = true;
        recoveryMs_ = 0.0f;
      }
    }
    if (recovery_) {
      recoveryMs_ += dt;
      if (recoveryMs_ > kRecoveryMs) recovery_ = false;
    }
    if (misfire_) {
      drive_ = 0.0f;
      rate_ *= 0.5f;
      b = 0.75f;
    } else if (recovery_) {
      drive_ = 2.5f;
      rate_ *= 2.5f;
      b = 1.5f;
    }
  }

  // The engine's load, and the loudness it gives.
  load_ = std::clamp(drive_ * table.steadyState + table.throttleScale * throttle_ + table.accelerationScale * rate_,
                     0.01f, 0.99f);
  // A load of 0.5 gives 0.8 normally, 0.6 during a misfire, and 1.2 during recovery, which is
  // clamped to 1.
  volumeFactor_ = std::clamp((load_ * 0.2f + 0.7f) * b, 0.0f, 1.0f);

  if (computerCar_) {
    SetComputerSounds();
  } else {
    SetPlayerSounds();
  }

  sinceGearShiftMs_ += dt;
  if (!table.isJet) CheckBackfire(dt);

  // The nitro loop grows louder and higher as the nitro runs out.
  if (!computerCar_ && nitroOn_ && nitroChannel_ != -1) {
    const float level = inputs.nitroLevel;
    // Level 1 gives 360, clamped to 255, at 1.5 times the sample's frequency. Level 0.5 gives 240
    // at 0.875 times; below that the volume stays at 240 while the pitch goes on falling.
    const int volume = Round(kNitroGain * 240.0f * (level < 0.5f ? 1.0f : level + 0.5f));
    sound_->Library().SetVolume(nitroChannel_, std::clamp(volume, 0, 255));
    const int frequency =
        std::max(200, Round((level * 1.25f + 0.25f) * sound_->GetSampleDefaultFrequency(nitroLoopSample_)));
    sound_->SetChannelFrequency(frequency, nitroChannel_);
  }
}

// Splits the sound two ways: RPM faders choose between idle, low, mid and high, and load faders
// between on and off. Each loop's target is the product of its two faders and the volume factor,
// which the mixer takes up in its Update.
void EngineSoundModel::SetPlayerSounds() {
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = FaderValue(rpmFader_[i], rpm_);
  const float off = FaderValue(loadFader_[0], load_);
  const float on = FaderValue(loadFader_[1], load_);
  const float vol = volumeFactor_;
  // The volume factor is left out here because it is applied when the channel volume is set below.
  idleLevel_ = Round((off + on) * r[0] * 255.0f);
  const float targets[kLoops] = {on * r[1] * vol,  on * r[2] * vol,  on * r[3] * vol,
                                 off * r[1] * vol, off * r[2] * vol, off * r[3] * vol};
  for (int i = 0; i < mixer_.LayerCount() && i < kLoops; ++i) {
    SampleLayerMixer::Layer& layer = mixer_.GetLayer(i);
    layer.target = std::clamp(targets[i], 0.0f, 1.0f);
    // The playback speed relative to the recording: a loop recorded at 4000 RPM plays at 1.25
    // times its speed at 5000.
    layer.ratio = rpm_ / table.recordingRPM[i];
  }
  if (idleChannel_ != -1) {
    sound_->Library().SetVolume(idleChannel_,
                                std::clamp(Round(engineVolume_ / 255.0f * idleLevel_ * vol), 0, 255));
    // The idle loop's pitch stops rising at x1 of its own fader, however high the revs go.
    const float rpm = std::min(rpm_, rpmFader_[0].x1);
    sound_->SetChannelFrequency(Round(sound_->GetSampleDefaultFrequency(idleSample_) / table.idleRPM * rpm),
                                idleChannel_);
  }
}

// Sets the levels, volumes and pitches of the two computer loops. It stops channels that became
// inaudible but never starts one; UpdateComputerLoops does that from aiVolume_.
void EngineSoundModel::SetComputerSounds() {
  const float s = load_ * 0.5f + 0.5f;
  const float goal[2] = {s * FaderValue(rpmFader_[0], rpm_), s * FaderValue(rpmFader_[1], rpm_)};
  for (int i = 0; i < 2; ++i) {
    // Levels move towards their goal by a limited step, so a loop fades in or out instead of
    // jumping.
    aiLevel_[i] += std::clamp(goal[i] - aiLevel_[i], -kComputerLevelStep, kComputerLevelStep);
    aiLevel_[i] = std::clamp(aiLevel_[i], 0.0f, 1.0f);
  }
  aiVolume_[0] = Round(engineVolume_ * aiLevel_[0] * volumeFactor_);
  // The off-load loop is mixed at 70 %: with volume 128, factor 0.8 and level 0.9 it gets 65,
  // where the on-load loop gets 92.
  aiVolume_[1] = Round(engineVolume_ * volumeFactor_ * aiLevel_[1] * 0.7f);
  for (int i = 0; i < 2; ++i) {
    // A volume of 1 is inaudible: the channel is better spent elsewhere.
    if (aiVolume_[i] <= 1) {
      aiVolume_[i] = 0;
      StopChannel(aiChannel_[i]);
      continue;
    }
    if (aiChannel_[i] == -1) continue;
    sound_->Library().SetVolume(aiChannel_[i], std::min(aiVolume_[i], 255));
    sound_->SetChannelFrequency(Round(sound_->GetSampleDefaultFrequency(aiSample_[i]) * rpm_ / table.aiRPM[i]),
                                aiChannel_[i]);
  }
}

// Compares the revs once per 300 ms window and may trigger a backfire when they have dropped
// sharply.
void EngineSoundModel::CheckBackfire(float dt) {
  backfireWindowMs_ += dt;
  sinceBackfireMs_ += dt;
  if (backfireWindowMs_ < kBackfireWindowMs) return;
  // Subtracting keeps the remainder, so 310 ms leaves 10 ms for the next window.
  backfireWindowMs_ -= kBackfireWindowMs;
  const float change = rpm_ - lastRPM_;
  lastRPM_ = rpm_;
  // The fall must be at least an eighth of the present revs: at 4000 RPM they must have been 4500
  // or more one window ago.
  if (change > -0.125f * rpm_) return;
  // The reductions multiply: a healthy engine goes from 16 to 4 soon after a shift and to 2 with
  // nitro on, about 0.8 %.
  int threshold = inputs.damaged ? 24 : 16;
  if (sinceGearShiftMs_ < kBackfireQuietMs) threshold /= 4;
  if (nitroOn_) threshold /= 2;
  // One byte of a draw against the threshold: 16 / 256 = 6.25 % per qualifying fall for a healthy engine.
  if (static_cast<int>(Random().Next() & 0xFF) < threshold) Backfire();
}

void EngineSoundModel::Backfire() {
  if (engineVolume_ <= 0) return;
  if (!computerCar_) {
    // The low bit picks one of the first two damage samples.
    const SoundHandle sample = damageSample_[Random().Next() & 1];
    int volume = std::clamp(Round(rpm_ / table.maxRPM * 255.0f), 0, 255);
    // A backfire within 2 seconds of the timer's last reset is played at half volume. Start sets
    // the timer to 0, so this also covers the first 2 seconds.
    if (sinceBackfireMs_ < kBackfireQuietMs) volume /= 2;
    const int frequency = Round(sound_->GetSampleDefaultFrequency(sample) *
                                (0.8f + MersenneTwister::ToUniform(Random().Next()) * 0.4f));
    // The sound starts paused so that its volume, pitch and position are in place before it is
    // heard.
    const int channel = sound_->PlaySample(sample, -1, -1, true);
    if (channel != -1) {
      sound_->Library().SetVolume(channel, volume);
      sound_->SetChannelFrequency(frequency, channel);
      sound_->SetChannel3D(inputs.velocity, channel, inputs.rear);
      sound_->Library().SetPaused(channel, false);
    }
    // Counted and recorded even if no channel was free, so the record does not depend on what
    // could be heard.
    ++backfires_;
    if (inputs.record) inputs.record->backfire = 1;
  }
  // Only a backfire after the quiet time resets the timer. With one at 0 ms and a half-volume one
  // at 1500 ms, another at 2100 ms is loud again.
  if (sinceBackfireMs_ > kBackfireQuietMs) sinceBackfireMs_ = 0.0f;
}

// Plays random rattles of a damaged engine at intervals that shorten as the revs rise, and lets
// each one start a misfire. It needs 3 to 6 samples, since the first two belong to the backfires.
void EngineSoundModel::DamageRattles(float dt) {
  const int count = table.damageSampleCount;
  if (!inputs.damaged || table.isJet || engineVolume_ <= 0 || count <= 2 || count >= 7) return;
  // Without a reference RPM or a running engine the interval has no meaning.
  if (!(table.syncRPM > 0.0f) || !(rpm_ > 0.0f)) return;
  rattleMs_ += dt;
  const float g = table.timeStep * table.timeRandom;
  // With timeStep 200 and timeRandom 0.25 the interval is 150 to 250 ms at syncRPM, and half that
  // at twice the revs. It is drawn anew on each call.
  const float interval = (table.timeStep - g + g * Draw2_31()) * table.syncRPM / rpm_;
  if (rattleMs_ <= interval) return;
  rattleMs_ = 0.0f;
  // With 6 samples the remainder is 0 to 3, which picks slots 2 to 5.
  const SoundHandle sample = damageSample_[2 + Random().Next() % static_cast<uint32_t>(count - 2)];
  // At syncRPM and a load of 0.5 this is 0.75 of damageGain; higher revs raise it up to damageGain
  // itself.
  const float m = std::min(table.damageGain, rpm_ / table.syncRPM * table.damageGain * (load_ + 1.0f) * 0.5f);
  const float factor =
      std::clamp(m * (1.0f - table.damageGainRandom) + m * table.damageGainRandom * Draw2_31(), 0.0f, 1.0f);
  const float pitch = 1.0f - table.damagePitchRandom + table.damagePitchRandom * Draw2_31();
  const int channel = sound_->PlaySample(sample, -1, -1, true);
  if (channel != -1) {
    sound_->Library().SetVolume(channel, Round(factor * 255.0f));
    sound_->SetChannel3D(inputs.velocity, channel, inputs.front);
    sound_->SetChannelFrequency(Round(sound_->GetSampleDefaultFrequency(sample) * pitch), channel);
    sound_->Library().SetPaused(channel, false);
  }
  // A misfire or recovery under way is not restarted, so fast rattles cannot hold the engine in
  // its stutter.
  if (!misfire_ && !recovery_) {
    misfire_ = true;
    misfireMs_ = 0.0f;
  }
}

// Starts the loops that Step found audible and moves them with the car. The vertical speed is
// dropped from the velocity they are given.
void EngineSoundModel::UpdateComputerLoops() {
  const Vector3 flat{inputs.velocity.x, 0.0f, inputs.velocity.z};
  for (int i = 0; i < 2; ++i) {
    if (aiVolume_[i] < 1) continue;
    if (!sound_->IsChannelPlaying(aiChannel_[i])) {
      aiChannel_[i] = sound_->PlaySampleThroughEffects(aiSample_[i], -1, -1, true);
      if (aiChannel_[i] == -1) continue;
      sound_->ReserveChannel(aiChannel_[i]);
      sound_->Library().SetVolume(aiChannel_[i], std::min(aiVolume_[i], 255));
      sound_->SetChannelFrequency(
          Round(sound_->GetSampleDefaultFrequency(aiSample_[i]) * rpm_ / table.aiRPM[i]), aiChannel_[i]);
      sound_->Library().SetPaused(aiChannel_[i], false);
    }
    sound_->SetChannel3D(flat, aiChannel_[i], inputs.front);
  }
}

// Step must run first, because the mixer, the computer loops and the rattles all use the revs,
// levels or load it computes.
void EngineSoundModel::Update(float ms) {
  if (!started_) return;
  Step(ms);
  mixer_.position = inputs.front;
  mixer_.velocity = inputs.velocity;
  if (computerCar_) {
    UpdateComputerLoops();
    return;
  }
  ++framesSinceIdleStart_;
  if (!sound_->IsChannelPlaying(idleChannel_) && framesSinceIdleStart_ >= kIdleRestartFrames) {
    idleChannel_ = sound_->PlaySample(idleSample_, -1, -1, true);
    if (idleChannel_ != -1) {
      sound_->ReserveChannel(idleChannel_);
      // Silent until the next Step, where SetPlayerSounds gives the channel its volume and pitch.
      sound_->Library().SetVolume(idleChannel_, 0);
      sound_->Library().SetPaused(idleChannel_, false);
    }
    // Reset even when no channel was available, so the next attempt waits another 128 updates.
    framesSinceIdleStart_ = 0;
  }
  sound_->SetChannel3D(inputs.velocity, idleChannel_, inputs.front);
  if (gearShiftChannel_ != -1) {
    if (sound_->IsChannelPlaying(gearShiftChannel_)) {
      sound_->SetChannel3D(inputs.velocity, gearShiftChannel_, inputs.front);
    } else {
      StopChannel(gearShiftChannel_);
    }
  }
  mixer_.Update();
  // A misfire started here first shapes the sound in the next Step.
  DamageRattles(ms);
}

void EngineSoundModel::PlayGearShift() {
  if (!started_ || computerCar_ || inputs.airborne) return;
  if (sinceGearShiftMs_ < kGearShiftSpacingMs || sound_->IsChannelPlaying(gearShiftChannel_)) return;
  const Vector3& v = inputs.velocity;
  // Compares squared speed, so shifts are silent at or below about 3.9 units of velocity.
  if (v.x * v.x + v.y * v.y + v.z * v.z <= 15.0f) return;
  // A gain of 0.4 at half of MaxRPM gives 102; a gain of 0.5 reaches full volume at MaxRPM.
  const int volume = std::clamp(Round(rpm_ / table.maxRPM * table.gearShiftGain * 512.0f), 0, 255);
  gearShiftChannel_ = sound_->PlaySample(gearShiftSample_, -1, -1, true);
  if (gearShiftChannel_ != -1) {
    sound_->ReserveChannel(gearShiftChannel_);
    sound_->Library().SetVolume(gearShiftChannel_, volume);
    sound_->SetChannel3D(inputs.velocity, gearShiftChannel_, inputs.front);
    sound_->Library().SetPaused(gearShiftChannel_, false);
  }
  // The dip in the revs and the new spacing time apply even if no channel was free for the sound.
  wobbleAmplitude_ = kGearShiftWobble;
  wobblePhase_ = kGearShiftPhase;
  sinceGearShiftMs_ = 0.0f;
  // This backfire bypasses the window and the fall in revs that CheckBackfire asks for.
  if (MersenneTwister::ToUniform(Random().Next()) < kShiftBackfireChance && !table.isJet) Backfire();
}

// Switching on is ignored for computer cars and while nitro is already on, so the loop and the
// shot are not started twice. nitroOn_ is set even without a channel, since it also lowers the
// backfire chance.
void EngineSoundModel::SetNitro(bool on) {
  if (on) {
    if (computerCar_ || nitroOn_) return;
    nitroOn_ = true;
    nitroChannel_ = sound_->PlaySampleThroughEffects(nitroLoopSample_, -1, -1, true);
    if (nitroChannel_ != -1) {
      sound_->ReserveChannel(nitroChannel_);
      sound_->Library().SetVolume(nitroChannel_, Round(kNitroGain * 240.0f));
      sound_->SetChannelFrequency(Round(sound_->GetSampleDefaultFrequency(nitroLoopSample_) *
                                        (inputs.nitroLevel * 1.25f + 0.25f)),
                                  nitroChannel_);
      sound_->Library().SetPaused(nitroChannel_, false);
    }
    sound_->PlaySample(nitroShotSample_, -1, Round(kNitroGain * 192.0f));
    // The jolt is left out during replay playback and when no chassis record is attached.
    if (!inputs.replayPlayback && inputs.chassis) inputs.chassis->forceFeedbackJolt = 255;
    return;
  }
  nitroOn_ = false;
  StopChannel(nitroChannel_);
}

}  // namespace vv

/*
 * Turns one car's motion into sound. LoadFrom fills the sample and parameter tables from a Lua
 * script, Start resets the race state and opens a silent loop, and Update sets volumes, pitches
 * and places from the frame's inputs. The loop holds one reserved channel between StartResonance
 * and StopResonance, while splashes, tyre clicks and rattles are one-shots that go through PlayAt.
 * Update does nothing before a load has finished, and it relies on the checks made while loading.
 */
#include "audio/ChassisSounds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/SoundDataFile.h"
#include "car/CarAudio.h"
#include "core/FatalError.h"
#include "core/PresentationRandom.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr int kLoopPriority = 200, kEntryPriority = 100, kImpulsePriority = 75, kRattlePriority = 50;
constexpr int kJoltMaterial = 13, kScatteredMaterial = 4;

float Draw2_32() { return float(PresentationRandom::Next()) * 0x1p-32f; }  // [0, 1)
float Draw2_31() { return float(PresentationRandom::Next()) * 0x1p-31f; }  // [0, 2)
int Round(float v) { return int(std::lround(v)); }
int Volume(float v) { return std::clamp(Round(v), 0, 255); }
Vector3 Horizontal(const Vector3& v) { return {v.x, 0.0f, v.z}; }
// A speed against the speed of full effect; a scale of 0 gives nothing
// rather than a division by 0.
float Ratio(float speed, float full) { return full > 0.0f ? speed / full : 0.0f; }

}  // namespace

void ChassisSounds::Load(bool stuntEvent) {
  ScriptState file("unnamed");
  file.RunFile(kPath, 0);
  LoadFrom(file, kPath, stuntEvent);
}

// Values read from the script stay on the Lua stack, so lua_settop returns to the starting height
// after each section, and to the list's own index inside a loop. The lists are cleared first so
// that a second load replaces them.
void ChassisSounds::LoadFrom(ScriptState& file, const char* path, bool stuntEvent) {
  lua_State* L = file.State();
  const int top = lua_gettop(L);
  impulseSamples_.clear();
  impulses_.clear();
  rattles_.clear();
  dryLoop_ = waterLoop_ = waterEntry_ = 0;
  minDistance = GlobalFloat(file, "MinDistance", 0.0f);
  const auto reg = [&](const char* name, int kind, int priority, float distance) -> SoundHandle {
    if (!name || !*name) return 0;
    const SoundHandle h = sound_->RegisterSample(name, kind);
    sound_->SetSampleMinDistance(h, distance);
    sound_->SetSamplePriority(h, priority);
    return h;
  };

  ScriptValue resonance = AsTable(file.GetGlobal("ChassisResonance"));
  dryLoop_ = reg(resonance.GetString("Wave"), kSample3DLoop, kLoopPriority, minDistance);
  // In a stunt event the handle stays 0, so going into water ends the dry loop and starts nothing
  // in its place.
  if (!stuntEvent) waterLoop_ = reg(resonance.GetString("WaterWave"), kSample3DLoop, kLoopPriority, minDistance);
  resonanceMaxSpeed = resonance.GetFloat("MaxSpeed");
  lua_settop(L, top);
  ScriptValue water = AsTable(file.GetGlobal("WaterImpact"));
  waterEntry_ = reg(water.GetString("Wave"), kSample3D, kEntryPriority, minDistance);
  waterMaxSpeed = water.GetFloat("MaxSpeed");
  lua_settop(L, top);

  const int sampleCount = std::max(0, file.GetGlobalInt("TireImpulseSampleCount"));
  if (sampleCount > kMaxImpulses)
    FatalError("Chassis sounds '%s': TireImpulseSampleCount %d; at most %d", path, sampleCount, kMaxImpulses);
  ScriptValue samples = file.GetGlobal("TireImpulseSamples");
  for (int i = 0; i < sampleCount; ++i) {
    ScriptValue entry = AsTable(samples.GetIndex(i + 1));
    impulseSamples_.push_back(reg(entry.GetString("Wave"), kSample3D, kImpulsePriority, minDistance));
    lua_settop(L, samples.Index());
  }
  lua_settop(L, top);

  const int typeCount = std::max(0, file.GetGlobalInt("TireImpulseCount"));
  if (typeCount > kMaxImpulses)
    FatalError("Chassis sounds '%s': TireImpulseCount %d; at most %d", path, typeCount, kMaxImpulses);
  impulseSyncSpeed = GlobalFloat(file, "ImpulseSyncSpeed", 0.0f);
  ScriptValue types = file.GetGlobal("TireImpulse");
  for (int i = 0; i < typeCount; ++i) {
    ScriptValue entry = AsTable(types.GetIndex(i + 1));
    Impulse impulse;
    // 1-based, clamped to the samples there are.
    impulse.sample = std::clamp(entry.GetInt("SampleHandle"), 1, std::max(1, sampleCount)) - 1;
    impulse.hardness = entry.GetFloat("Hardness");
    impulse.pitchRandom = entry.GetFloat("PitchRandom");
    impulse.gainRandom = entry.GetFloat("GainRandom");
    impulse.gainMulti = entry.GetFloat("GainMulti");
    impulses_.push_back(impulse);
    lua_settop(L, types.Index());
  }
  lua_settop(L, top);

  const int rattleCount = std::max(0, file.GetGlobalInt("SurfaceRattleCount"));
  ScriptValue rattles = file.GetGlobal("SurfaceRattle");
  static constexpr const char* kWaves[kMaxRattleWaves] = {"Wave01", "Wave02", "Wave03", "Wave04"};
  for (int i = 0; i < rattleCount; ++i) {
    ScriptValue entry = rattles.GetIndex(i + 1);
    // The list grows with the file: a count beyond its entries is an error,
    // not a reason to make that many.
    if (!lua_istable(L, entry.Index()))
      FatalError("Chassis sounds '%s': SurfaceRattleCount %d but SurfaceRattle[%d] is missing", path, rattleCount,
                 i + 1);
    Rattle r;
    r.waveCount = entry.GetInt("SampleCount");
    // Update takes a random number modulo this count and indexes waves with it, so it must be at
    // least 1 and fit the array.
    if (r.waveCount < 1 || r.waveCount > kMaxRattleWaves)
      FatalError("Chassis sounds '%s': SurfaceRattle[%d] has SampleCount %d; 1 to %d", path, i + 1, r.waveCount,
                 kMaxRattleWaves);
    const float distance = entry.GetFloat("MinDistance");
    for (int w = 0; w < r.waveCount; ++w) r.waves[size_t(w)] = reg(entry.GetString(kWaves[w]), kSample3D, kRattlePriority, distance);
    r.material = entry.GetInt("MaterialID");
    r.interval = entry.GetFloat("TimeInterval");
    r.timeRandom = entry.GetFloat("TimeRandom");
    r.syncSpeed = entry.GetFloat("SyncSpeed");
    r.gain = entry.GetFloat("Gain");
    r.gainRandom = entry.GetFloat("GainRandom");
    r.pitchRandom = entry.GetFloat("PitchRandom");
    r.suspensionWeight = entry.GetFloat("SuspensionWeight");
    r.angular = entry.GetInt("DependsOnAngleSpeed") != 0;
    rattles_.push_back(r);
    lua_settop(L, rattles.Index());
  }
  lua_settop(L, top);
  loaded_ = true;
}

void ChassisSounds::StartResonance(SoundHandle loop) {
  StopResonance();
  if (!loop) return;
  resonanceChannel_ = sound_->PlaySample(loop, -1, 0);
  sound_->ReserveChannel(resonanceChannel_);
}

void ChassisSounds::StopResonance() {
  if (resonanceChannel_ == -1) return;
  sound_->ReleaseChannel(resonanceChannel_);
  sound_->Library().StopSound(resonanceChannel_);
  resonanceChannel_ = -1;
}

void ChassisSounds::Start() {
  inWater_ = false;
  smoothed_ = 0.0f;
  // Zero means that no ground is known yet, so the first valid type on a wheel clicks by its own
  // hardness rather than by a difference.
  lastImpulse_ = {};
  for (Rattle& r : rattles_) r.sinceMs = 0.0f;
  if (loaded_) StartResonance(dryLoop_);
}

void ChassisSounds::Stop() { StopResonance(); }

void ChassisSounds::PlayAt(SoundHandle sample, int volume, float pitch, const Vector3& position,
                           const Vector3& velocity) {
  // The sample starts paused so that its volume, pitch and position are set before it is heard. A
  // result of -1 drops the sound.
  const int channel = sound_->PlaySample(sample, -1, -1, true);
  if (channel == -1) return;
  sound_->Library().SetVolume(channel, volume);
  if (pitch != 1.0f) sound_->SetChannelFrequency(Round(float(sound_->GetSampleDefaultFrequency(sample)) * pitch), channel);
  sound_->SetChannel3D(velocity, channel, position);
  sound_->Library().SetPaused(channel, false);
}

void ChassisSounds::Update(const ChassisInputs& in, float ms, ChassisSound* record) {
  if (!loaded_) return;
  const Vector3 flat = Horizontal(in.velocity);

  // Water: a splash going in, and the loops swapped each way.
  if (in.waterHeight < 0.0f && !inWater_) {
    // Half of waterMaxSpeed gives 0.5 * 255 = 127.5, rounded to 128. A height of exactly 0 meets
    // neither condition, so the water state holds there.
    PlayAt(waterEntry_, Volume(std::clamp(Ratio(in.speed, waterMaxSpeed), 0.0f, 1.0f) * 255.0f), 1.0f, in.position,
           flat);
    inWater_ = true;
    StartResonance(waterLoop_);
  } else if (in.waterHeight > 0.0f && inWater_) {
    inWater_ = false;
    StartResonance(dryLoop_);
  }

  // Tyre impulses where a wheel crosses into another ground.
  const int types = ImpulseTypeCount();
  for (size_t w = 0; w < lastImpulse_.size(); ++w) {
    int type = in.impulseType[w];
    // A type the file does not have counts as the last one.
    if (type < 1 || type > types) type = lastImpulse_[w];
    const int last = lastImpulse_[w];
    lastImpulse_[w] = type;
    if (type == last || type < 1) continue;
    const Impulse& now = impulses_[size_t(type - 1)];
    // The size of the hardness step counts, not its direction: from 0.3 to 0.8 with a gainMulti of
    // 2 gives 1.0 before the speed is applied.
    float strength = last >= 1 ? now.gainMulti * std::fabs(now.hardness - impulses_[size_t(last - 1)].hardness)
                               : now.hardness * now.gainMulti;
    strength *= Ratio(in.speed, impulseSyncSpeed);
    // The random part lowers the volume: a gainRandom of 0.2 scales it by 0.8 to 1. The pitch
    // below is raised instead, by up to pitchRandom.
    const int volume = Volume((1.0f - now.gainRandom * Draw2_32()) * strength * 255.0f);
    const float pitch = 1.0f + now.pitchRandom * Draw2_32();
    if (now.sample < int(impulseSamples_.size())) PlayAt(impulseSamples_[size_t(now.sample)], volume, pitch, in.position, flat);
  }

  // The resonance loop.
  smoothed_ = (smoothed_ * 11.0f + in.resonanceInput) / 12.0f;
  int volume = inWater_ ? Volume(Ratio(in.speed, resonanceMaxSpeed) * 255.0f) : Round(in.speed * smoothed_) / 8;
  if (in.mode == 1) volume /= 2;
  if (resonanceChannel_ != -1) {
    sound_->Library().SetVolume(resonanceChannel_, std::clamp(volume, 0, 255));
    sound_->SetChannel3D(flat, resonanceChannel_, in.position);
  }

  // Rattles on their materials.
  for (Rattle& r : rattles_) {
    int wheels = 0;
    for (int m : in.material) wheels += m == r.material;
    const float level = std::min(1.0f, 0.25f * float(wheels));
    if (level > 0.0625f) {
      const float rate = Ratio(r.angular ? in.angularSpeed : in.speed, r.syncSpeed);
      // The wait shrinks as the rate grows: twice the file's interval at rate 0, the interval
      // itself at 1 and none from 2 up. The random factor runs from 1 - timeRandom to 1 +
      // timeRandom and is drawn again at each check. An interval of 100 with timeRandom 0.2 and
      // rate 0.5 gives 120 to 180 ms.
      const float interval =
          r.interval * (1.0f - r.timeRandom + r.timeRandom * Draw2_31()) * std::max(0.0f, 2.0f - rate);
      if (r.sinceMs > interval) {
        const float j = std::min(1.0f, Ratio(in.speed, r.syncSpeed)) * r.gain * (1.0f - r.gainRandom * Draw2_32());
        // Suspension can add to the level but not take from it. With j 0.4, weight 1, suspension
        // 0.5 and one wheel on the material, (0.2 + 0.4) * 0.25 * 255 rounds to 38.
        int v = Volume((std::max(0.0f, j * r.suspensionWeight * in.suspension) + j) * level * 255.0f);
        if (in.mode == 1) v /= 2;
        const float pitch = 1.0f - r.pitchRandom + r.pitchRandom * Draw2_31();
        const SoundHandle sample = r.waves[PresentationRandom::Next() % uint32_t(r.waveCount)];
        Vector3 at = in.position;
        if (r.material == kScatteredMaterial) {
          at.x += Draw2_32() * 4.0f - 2.0f;
          at.z += Draw2_32() * 4.0f - 2.0f;
        }
        PlayAt(sample, v, pitch, at, {});
        r.sinceMs = 0.0f;
        // The jolt follows the volume after any halving by mode: 255 gives 64 and 128 gives 32.
        if (r.material == kJoltMaterial && !in.replayPlayback && record)
          record->forceFeedbackJolt = uint8_t(Round(float(v) / 255.0f * 64.0f));
      }
    }
    // Time also runs while no wheel is on the material, so a car that comes back after a long gap
    // can rattle at once.
    r.sinceMs += ms;
  }
}

}  // namespace vv

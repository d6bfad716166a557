/*
 * Turns the contact state of four wheels into the volumes of looping samples and one common pitch.
 * LoadFrom fills a table of fade ranges and gains per surface and gives each surface i two mixer
 * layers: 2i for its roll loop and 2i + 1 for its slide loop. SetWheel and ClearWheel only store
 * wheel state; Update averages it per surface, smooths it, and sets the layers' targets before
 * running the mixer. Loading comes first: until then the surface count is 0, so SetWheel treats
 * each surface as none.
 */
#include "audio/SurfaceSounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "audio/SoundDataFile.h"
#include "core/FatalError.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

// Zero below start, one above end, linear between; a range of no width is a
// step.
float Ramp(float x, float start, float end) {
  if (x <= start) return 0.0f;
  if (x >= end) return 1.0f;
  return (x - start) / (end - start);
}

}  // namespace

void SurfaceSounds::Load(bool stuntEvent) {
  const char* path = stuntEvent ? kStuntPath : kPath;
  ScriptState file("unnamed");
  file.RunFile(path, 0);
  LoadFrom(file, path);
}

void SurfaceSounds::LoadFrom(ScriptState& file, const char* path) {
  // A fresh table keeps values of an earlier file from surviving in a surface whose entry is not a
  // table.
  table_ = Table();
  table_.minDistance = GlobalFloat(file, "MinDistance", 5.0f);
  table_.nominalPitch = GlobalFloat(file, "NominalPitch", 0.0f);
  table_.minPitch = GlobalFloat(file, "MinPitch", 1.0f);
  table_.maxPitch = GlobalFloat(file, "MaxPitch", 1.0f);
  table_.pitchScale = GlobalFloat(file, "PitchScale", 0.0f);
  const int count = std::max(0, file.GetGlobalInt("SurfaceCount"));
  // Has to precede the loop below, which indexes an array of fixed size.
  if (count > kMaxSurfaces)
    FatalError("Surface sounds '%s': SurfaceCount %d; at most %d surfaces", path, count, kMaxSurfaces);
  table_.surfaceCount = count;
  mixer_.SetCounts(2 * count, kVoices);
  mixer_.minDistance = table_.minDistance;
  mixer_.masterVolume = 255;
  lua_State* L = file.State();
  const int top = lua_gettop(L);
  ScriptValue samples = file.GetGlobal("Samples");
  for (int i = 0; i < count; ++i) {
    Surface& s = table_.surfaces[size_t(i)];
    // Lua arrays start at 1, surfaces at 0.
    ScriptValue entry = samples.GetIndex(i + 1);
    if (lua_istable(L, entry.Index())) {
      s.smooth = entry.GetFloat("Smooth");
      s.resonance = entry.GetFloat("ChassisResonanceVolume");
      const char* roll = entry.GetString("Roll");
      mixer_.SetLayerSample(2 * i, roll ? roll : "");
      const char* slide = entry.GetString("Slide");
      mixer_.SetLayerSample(2 * i + 1, slide ? slide : "");
      ScriptValue volume = AsTable(entry.GetField("VolumeFader"));
      s.fadeStart = volume.GetFloat("FadeStart");
      s.fadeEnd = volume.GetFloat("FadeEnd");
      ScriptValue cross = AsTable(entry.GetField("SlideXFader"));
      s.slideStart = cross.GetFloat("FadeStart");
      s.slideEnd = cross.GetFloat("FadeEnd");
      s.gainRoll = cross.GetFloat("GainRoll");
      s.gainSlide = cross.GetFloat("GainSlide");
    } else {
      mixer_.SetLayerSample(2 * i, "");
      mixer_.SetLayerSample(2 * i + 1, "");
    }
    // Cuts the Lua stack back to the Samples slot, so values left by one entry do not pile up over
    // the surfaces.
    lua_settop(L, samples.Index());
  }
  lua_settop(L, top);
  mixer_.Load(kSample3DLoop);
}

void SurfaceSounds::Start() {
  smoothedSlide_ = {};
  smoothedRoll_ = {};
  smoothedWeight_ = {};
  // With no wheel on a surface, an Update before the first SetWheel has only silence to fade to.
  for (int w = 0; w < kWheels; ++w) ClearWheel(w);
  pitch_ = 1.0f;
  mixer_.Start(true, -1);
}

void SurfaceSounds::Stop() { mixer_.Stop(); }

void SurfaceSounds::SetWheel(int wheel, int surface, float load, float slip, float side, float speed) {
  if (wheel < 0 || wheel >= kWheels) return;
  // A sound number the file does not have is no sound surface.
  if (surface < 0 || surface >= table_.surfaceCount) {
    ClearWheel(wheel);
    return;
  }
  // Kept until the wheel is set or cleared again; Update does not reset it.
  wheels_[size_t(wheel)] = {surface, load, slip, side, speed};
}

void SurfaceSounds::ClearWheel(int wheel) {
  if (wheel >= 0 && wheel < kWheels) wheels_[size_t(wheel)] = Wheel();
}

void SurfaceSounds::Update(const Vector3& position, const Vector3& velocity, int masterVolume) {
  const int n = table_.surfaceCount;
  std::array<float, kMaxSurfaces> slide{}, roll{}, weight{};
  float total = 0.0f;
  for (int w = 0; w < kWheels; ++w) {
    const Wheel& wheel = wheels_[size_t(w)];
    // Written as a negated comparison so that a NaN load is skipped too, before it can spoil the
    // sums.
    if (wheel.surface < 0 || !(wheel.load > 0.01f)) continue;
    // The rear wheels' sideways slip counts four times.
    const float side = w >= 2 ? wheel.side * 4.0f : wheel.side;
    // Only the square of b is used, so its sign does not matter. A rear wheel with side 2 counts
    // as 8 and gives b = 2.4.
    const float b = side >= 0.0f ? side * 0.3f : (wheel.slip > 0.0f ? side : wheel.speed * 0.1f);
    const float f = std::max(std::fabs(wheel.slip), std::fabs(side));
    const size_t s = size_t(wheel.surface);
    // Sums weighted by load, divided by the weight further down. Loads 3 and 1 with roll measures
    // 10 and 20 average to 50 / 4 = 12.5, so the heavier wheel dominates.
    slide[s] += wheel.load * std::sqrt(b * b + wheel.speed * wheel.speed);
    roll[s] += wheel.load * std::sqrt(f * f + wheel.speed * wheel.speed);
    weight[s] += wheel.load;
    total += wheel.load;
  }
  float weightedRoll = 0.0f;
  for (int i = 0; i < n; ++i) {
    const size_t k = size_t(i);
    const Surface& s = table_.surfaces[k];
    weightedRoll += roll[k];
    // A surface no wheel touches has no measure, and in the air no surface
    // has a share: nothing is divided by 0.
    const float slideMeasure = weight[k] > 0.0f ? slide[k] / weight[k] : 0.0f;
    const float rollMeasure = weight[k] > 0.0f ? roll[k] / weight[k] : 0.0f;
    const float share = total > 0.0f ? weight[k] / total : 0.0f;
    // Moves a fixed part of the remaining way per call, whatever the frame time. With smooth 0.25
    // and a measure of 8, a value at 0 goes to 2, then 3.5.
    smoothedSlide_[k] += (slideMeasure - smoothedSlide_[k]) * s.smooth;
    smoothedRoll_[k] += (rollMeasure - smoothedRoll_[k]) * s.smooth;
    smoothedWeight_[k] += (share - smoothedWeight_[k]) * s.smooth;
    // Loudness is the surface's share of the load times its roll fade: a share of 0.5 halfway up
    // the ramp gives 0.25.
    const float u = std::clamp(smoothedWeight_[k] * Ramp(smoothedRoll_[k], s.fadeStart, s.fadeEnd), 0.0f, 1.0f);
    const float e = smoothedSlide_[k];
    float rollGain = s.gainRoll, slideGain = 0.0f;
    // The second test matters when slideStart is not below slideEnd: the value must still pass
    // slideStart, and then switches straight to slide. The branch below is thus reached only with
    // slideEnd above slideStart, and its divisor is positive.
    if (e >= s.slideEnd && e > s.slideStart) {
      rollGain = 0.0f;
      slideGain = s.gainSlide;
    } else if (e > s.slideStart) {
      // A cosine cross-fade whose two factors add up to 1. With a range of 10 to 20, a measure of
      // 15 gives half of each gain, and 12.5 gives about 0.85 roll and 0.15 slide.
      const float r = (e - s.slideStart) / (s.slideEnd - s.slideStart) * std::numbers::pi_v<float>;
      rollGain = (std::cos(r) + 1.0f) * 0.5f * s.gainRoll;
      slideGain = (1.0f - std::cos(r)) * 0.5f * s.gainSlide;
    }
    mixer_.GetLayer(2 * i).target = rollGain * u;
    mixer_.GetLayer(2 * i + 1).target = slideGain * u;
  }
  // With no wheel loaded the last pitch is held. Otherwise, a mean roll of 30 against a nominal 20
  // with scale 0.5 gives 0.5 * (1.5 - 1) + 1 = 1.25, before the limits.
  if (total > 0.01f && table_.nominalPitch > 0.0f) {
    pitch_ = std::clamp(table_.pitchScale * (weightedRoll / total / table_.nominalPitch - 1.0f) + 1.0f,
                        table_.minPitch, table_.maxPitch);
  }
  for (int i = 0; i < 2 * n; ++i) mixer_.GetLayer(i).ratio = pitch_;
  mixer_.position = position;
  mixer_.velocity = velocity;
  mixer_.masterVolume = masterVolume;
  mixer_.Update();
}

}  // namespace vv

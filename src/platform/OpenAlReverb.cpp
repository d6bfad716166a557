/*
 * Turns the game's reverb properties, levels in millibels and percentages, into an EAX reverb
 * running in an OpenAL effect slot. Open makes the slot and the effect in the current context, Set
 * converts the properties with ToEfxReverb, writes them to the effect and attaches it to the slot,
 * and Close releases both. AudioReverbPreset goes the other way, from the EFX preset table to game
 * properties that can be passed to Set. The entry points are held in one table shared by all
 * reverb objects and filled by the first Open that succeeds in loading them.
 */
#include "platform/OpenAlReverb.h"

#include <AL/alc.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vv::platform {

namespace {

// The EFX entry points, fetched once (OpenAL Soft's are the same for every
// context).
struct Efx {
  // Doubles as the loaded flag: it is non-null only once every other pointer has been found.
  LPALGENEFFECTS genEffects = nullptr;
  LPALDELETEEFFECTS deleteEffects = nullptr;
  LPALEFFECTI effecti = nullptr;
  LPALEFFECTF effectf = nullptr;
  LPALEFFECTFV effectfv = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI sloti = nullptr;

  // Needs a current context whose device offers EFX. A failure leaves genEffects null, so the next
  // Open looks everything up again instead of keeping a half-filled table.
  bool Load() {
    if (genEffects) return true;
    ALCcontext* context = alcGetCurrentContext();
    if (!context || alcIsExtensionPresent(alcGetContextsDevice(context), "ALC_EXT_EFX") != ALC_TRUE) return false;
    deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
    effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
    effectfv = reinterpret_cast<LPALEFFECTFV>(alGetProcAddress("alEffectfv"));
    genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
    sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    // Kept in a local until the others are checked, because storing it in genEffects marks the
    // table complete.
    auto gen = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    if (!deleteEffects || !effecti || !effectf || !effectfv || !genSlots || !deleteSlots || !sloti) return false;
    genEffects = gen;
    return genEffects != nullptr;
  }
};

// Built at the first call, with every pointer null until Load fills it.
Efx& Entry() {
  static Efx efx;
  return efx;
}

// Millibels are hundredths of a decibel and 20 dB is a factor of ten in amplitude, hence the
// division by 2000: 0 gives 1.0, -2000 gives 0.1, -600 about 0.5. The result is then held to the
// range EFX accepts for that parameter.
float Gain(float millibels, float low, float high) {
  return std::clamp(std::pow(10.0f, millibels / 2000.0f), low, high);
}

// The game's space is left-handed with z forward, OpenAL's right-handed.
void Pan(const Vector3& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

}  // namespace

// Tested on the room level alone; anything at or below the threshold counts as off, whatever the
// other fields say.
bool ReverbIsOff(const AudioReverbProperties& p) { return p.room <= kAudioReverbOff; }

// Pure conversion that makes no AL calls. Scalars are clamped to the EFX limits because EFX
// rejects an out-of-range value with an error and leaves the parameter as it was.
EFXEAXREVERBPROPERTIES ToEfxReverb(const AudioReverbProperties& p) {
  EFXEAXREVERBPROPERTIES r{};
  // A small environment thins the echo density as its cube over 16.
  const float size = std::max(p.environmentSize, 0.0f);
  // With density at 100, size 2 gives 8 / 16 = 0.5, and from about 2.52 (the cube root of 16)
  // upwards the density is full. A negative size counts as 0.
  r.flDensity = std::clamp(std::min(size * size * size / 16.0f, 1.0f) * p.density / 100.0f, AL_EAXREVERB_MIN_DENSITY,
                           AL_EAXREVERB_MAX_DENSITY);
  // A fraction times a percentage: 0.8 at 50 percent gives 0.4.
  r.flDiffusion = std::clamp(p.environmentDiffusion * p.diffusion / 100.0f, AL_EAXREVERB_MIN_DIFFUSION,
                             AL_EAXREVERB_MAX_DIFFUSION);
  r.flGain = Gain(float(p.room), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
  r.flGainHF = Gain(float(p.roomHF), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
  r.flGainLF = Gain(float(p.roomLF), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
  r.flDecayTime = std::clamp(p.decayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
  r.flDecayHFRatio = std::clamp(p.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
  r.flDecayLFRatio = std::clamp(p.decayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO);
  r.flReflectionsGain = Gain(float(p.reflections), AL_EAXREVERB_MIN_REFLECTIONS_GAIN, AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
  r.flReflectionsDelay =
      std::clamp(p.reflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY, AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
  Pan(p.reflectionsPan, r.flReflectionsPan);
  r.flLateReverbGain = Gain(float(p.reverb), AL_EAXREVERB_MIN_LATE_REVERB_GAIN, AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
  r.flLateReverbDelay =
      std::clamp(p.reverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
  Pan(p.reverbPan, r.flLateReverbPan);
  r.flEchoTime = std::clamp(p.echoTime, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
  r.flEchoDepth = std::clamp(p.echoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
  r.flModulationTime = std::clamp(p.modulationTime, AL_EAXREVERB_MIN_MODULATION_TIME, AL_EAXREVERB_MAX_MODULATION_TIME);
  r.flModulationDepth =
      std::clamp(p.modulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH, AL_EAXREVERB_MAX_MODULATION_DEPTH);
  r.flAirAbsorptionGainHF =
      Gain(p.airAbsorptionHF, AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF, AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
  r.flHFReference = std::clamp(p.hfReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
  r.flLFReference = std::clamp(p.lfReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
  r.flRoomRolloffFactor =
      std::clamp(p.roomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR, AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
  r.iDecayHFLimit = (p.flags & kAudioReverbDecayHFLimit) ? AL_TRUE : AL_FALSE;
  return r;
}

bool AudioReverbPreset(int environment, AudioReverbProperties* properties) {
  // The environment number is the index into this table, so the order must not change.
  static const EFXEAXREVERBPROPERTIES kPresets[] = {
      EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
      EFX_REVERB_PRESET_BATHROOM,   EFX_REVERB_PRESET_LIVINGROOM,      EFX_REVERB_PRESET_STONEROOM,
      EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
      EFX_REVERB_PRESET_ARENA,      EFX_REVERB_PRESET_HANGAR,          EFX_REVERB_PRESET_CARPETEDHALLWAY,
      EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
      EFX_REVERB_PRESET_FOREST,     EFX_REVERB_PRESET_CITY,            EFX_REVERB_PRESET_MOUNTAINS,
      EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
      EFX_REVERB_PRESET_SEWERPIPE,  EFX_REVERB_PRESET_UNDERWATER,      EFX_REVERB_PRESET_DRUGGED,
      EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
  };
  // On a bad number or a null pointer the caller's properties stay untouched.
  if (environment < 0 || environment >= int(std::size(kPresets)) || !properties) return false;
  const EFXEAXREVERBPROPERTIES& r = kPresets[environment];
  // The inverse of Gain, rounded to whole millibels: 0.1 gives -2000. Zero has no logarithm, so
  // silence maps to the off level.
  auto millibels = [](float gain) { return gain > 0.0f ? int(std::lround(2000.0 * std::log10(gain))) : kAudioReverbOff; };
  AudioReverbProperties& p = *properties;
  // Starts from the defaults, since density and diffusion are not assigned below and would
  // otherwise keep the caller's old values.
  p = AudioReverbProperties();
  p.environment = environment;
  // Undoes the cube over 16 in ToEfxReverb: density 0.5 gives size 2, density 1 about 2.52.
  p.environmentSize = std::cbrt(r.flDensity * 16.0f);
  p.environmentDiffusion = r.flDiffusion;
  p.room = millibels(r.flGain);
  p.roomHF = millibels(r.flGainHF);
  p.roomLF = millibels(r.flGainLF);
  p.decayTime = r.flDecayTime;
  p.decayHFRatio = r.flDecayHFRatio;
  p.decayLFRatio = r.flDecayLFRatio;
  p.reflections = millibels(r.flReflectionsGain);
  p.reflectionsDelay = r.flReflectionsDelay;
  // Negating z is its own inverse, so this takes the vector back from OpenAL's axes and Pan
  // restores it.
  p.reflectionsPan = {r.flReflectionsPan[0], r.flReflectionsPan[1], -r.flReflectionsPan[2]};
  p.reverb = millibels(r.flLateReverbGain);
  p.reverbDelay = r.flLateReverbDelay;
  p.reverbPan = {r.flLateReverbPan[0], r.flLateReverbPan[1], -r.flLateReverbPan[2]};
  p.echoTime = r.flEchoTime;
  p.echoDepth = r.flEchoDepth;
  p.modulationTime = r.flModulationTime;
  p.modulationDepth = r.flModulationDepth;
  // Stays a float because the values are small: a gain of 0.9943 is about -4.97 millibels.
  p.airAbsorptionHF = float(2000.0 * std::log10(r.flAirAbsorptionGainHF));
  p.hfReference = r.flHFReference;
  p.lfReference = r.flLFReference;
  p.roomRolloffFactor = r.flRoomRolloffFactor;
  p.flags = r.iDecayHFLimit ? kAudioReverbDecayHFLimit : 0u;
  return true;
}

// Closes first, so reopening does not leak the previous slot and effect. The reverb starts silent,
// with nothing attached until Set.
bool OpenAlReverb::Open() {
  Close();
  Efx& efx = Entry();
  if (!efx.Load()) return false;
  // Clears any error left by earlier calls, which the check below would otherwise take for a
  // failed slot.
  alGetError();
  efx.genSlots(1, &slot_);
  if (alGetError() != AL_NO_ERROR) {
    slot_ = 0;
    return false;
  }
  efx.genEffects(1, &effect_);
  efx.effecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  // One check covers both calls, as AL keeps the first error until it is read. Close then gives
  // back the slot already made.
  if (alGetError() != AL_NO_ERROR) {
    Close();
    return false;
  }
  on_ = false;
  return true;
}

// With both handles 0 no entry point is called, which lets Open call this before Load has run.
// Otherwise the context the slot was made in must be current. EFX refuses to delete a slot that a
// source still sends to, so such sends have to be taken off first.
void OpenAlReverb::Close() {
  Efx& efx = Entry();
  if (slot_) {
    efx.sloti(slot_, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    efx.deleteSlots(1, &slot_);
  }
  if (effect_) efx.deleteEffects(1, &effect_);
  slot_ = effect_ = 0;
  on_ = false;
}

// Does nothing unless Open succeeded. Parameters written to the effect are not heard until it is
// attached again, so the attach has to come after all of them, on every change.
void OpenAlReverb::Set(const AudioReverbProperties& properties) {
  if (!slot_) return;
  Efx& efx = Entry();
  if (ReverbIsOff(properties)) {
    // Only empties the slot; the effect object is kept, and the next audible Set rewrites its
    // parameters and attaches it again.
    efx.sloti(slot_, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    on_ = false;
    return;
  }
  const EFXEAXREVERBPROPERTIES r = ToEfxReverb(properties);
  efx.effectf(effect_, AL_EAXREVERB_DENSITY, r.flDensity);
  efx.effectf(effect_, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
  efx.effectf(effect_, AL_EAXREVERB_GAIN, r.flGain);
  efx.effectf(effect_, AL_EAXREVERB_GAINHF, r.flGainHF);
  efx.effectf(effect_, AL_EAXREVERB_GAINLF, r.flGainLF);
  efx.effectf(effect_, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
  efx.effectf(effect_, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
  efx.effectf(effect_, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
  efx.effectf(effect_, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
  efx.effectf(effect_, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
  efx.effectfv(effect_, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
  efx.effectf(effect_, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
  efx.effectf(effect_, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
  efx.effectfv(effect_, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
  efx.effectf(effect_, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
  efx.effectf(effect_, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
  efx.effectf(effect_, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
  efx.effectf(effect_, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
  efx.effectf(effect_, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
  efx.effectf(effect_, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
  efx.effectf(effect_, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
  efx.effectf(effect_, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
  efx.effecti(effect_, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
  // The slot takes a copy of the effect as it stands.
  efx.sloti(slot_, AL_EFFECTSLOT_EFFECT, ALint(effect_));
  on_ = true;
}

}  // namespace vv::platform

/*
 * Sends reverb settings to the audio library, either a fixed record for zones 1 and 2 or a library
 * preset chosen by the track's type. Each accepted call hands over a whole property record, so
 * nothing is kept here between calls.
 */
#include "audio/LibraryReverb.h"

namespace vv {

namespace {

constexpr int kReverbTypes = 25;
constexpr int kUnderwaterEnvironment = 22;

}  // namespace

platform::AudioReverbProperties LibraryReverb::ZoneRecord(int zone) {
  platform::AudioReverbProperties p;
  // What both zones share: the concert hall's fields.
  p.environment = 7;
  p.environmentSize = 19.6f;
  p.environmentDiffusion = 1.0f;
  p.room = -1000;
  p.roomHF = -500;
  p.roomLF = 0;
  p.decayTime = 3.92f;
  p.decayHFRatio = 0.7f;
  p.decayLFRatio = 1.0f;
  p.reflections = -1230;
  p.reflectionsDelay = 0.02f;
  p.reverb = -2;
  p.reverbDelay = 0.029f;
  p.echoTime = 0.25f;
  p.echoDepth = 0.0f;
  p.modulationTime = 0.25f;
  p.modulationDepth = 0.0f;
  p.airAbsorptionHF = -5.0f;
  p.hfReference = 5000.0f;
  p.lfReference = 250.0f;
  p.roomRolloffFactor = 0.0f;
  p.diffusion = 100.0f;
  p.density = 100.0f;
  p.flags = 63;
  // Fields not set here, such as room, keep the hall's values.
  if (zone == 2) {  // the stone corridor
    p.environment = 13;
    p.environmentSize = 13.5f;
    p.roomHF = -237;
    p.decayTime = 2.7f;
    p.decayHFRatio = 0.79f;
    p.reflections = -1214;
    p.reflectionsDelay = 0.013f;
    p.reverb = 395;
    p.reverbDelay = 0.02f;
  }
  return p;
}

void LibraryReverb::SetZoneReverb(int zone) {
  // The check matters because ZoneRecord returns the hall's record for any zone other than 2.
  if (zone == 1 || zone == 2) library_.ReverbSetProperties(ZoneRecord(zone));
}

void LibraryReverb::SetTrackReverb(int type) {
  if (type < 0 || type > kReverbTypes) return;
  platform::AudioReverbProperties p;  // off
  // Type 22 becomes preset 21 while type 23 stays 23, which skips preset 22.
  if (type > 0) platform::AudioReverbPreset(type <= kUnderwaterEnvironment ? type - 1 : type, &p);
  library_.ReverbSetProperties(p);
}

}  // namespace vv

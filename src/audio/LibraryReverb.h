#pragma once

// The hardware-sound path of the reverb zones: the library's environmental
// reverb, set to a fixed record inside a zone and to the track's preset
// outside.

#include "audio/ReverbZones.h"
#include "platform/AudioLibrary.h"

namespace vv {

class LibraryReverb : public ReverbOutput {
 public:
  explicit LibraryReverb(platform::AudioLibrary& library) : library_(library) {}

  // Zone 1 the concert hall, zone 2 the stone corridor; others nothing.
  void SetZoneReverb(int zone) override;
  // Type 0 is off, types 1-22 are the environments 0-21 and types 23-25
  // the environments of the same numbers (the underwater one is never a
  // track's); another type changes nothing.
  void SetTrackReverb(int type) override;

  // The records of the two zones (zone 1 or 2).
  static platform::AudioReverbProperties ZoneRecord(int zone);

 private:
  platform::AudioLibrary& library_;
};

}  // namespace vv

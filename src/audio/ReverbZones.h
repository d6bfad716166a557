#pragma once

// Which reverb zone of the track the listener is in, and what that does to
// the sound: with hardware sound the output's environmental reverb (the
// track's preset outside the zones, a fixed one inside each), without it
// the software echo's presets. Zones come from the track's effect map: 1
// for bit 0 only, 2 for bit 1 only, 3 for both (treated as no zone).

#include "core/Vector3.h"

namespace vv {

class CollisionMesh;
class EchoTaps;
class EffectMap;

// Where the hardware path sends its reverb: a fixed zone record or the
// track's preset by reverb type (0 off, 1-25 the environments).
class ReverbOutput {
 public:
  virtual ~ReverbOutput() = default;
  virtual void SetZoneReverb(int zone) = 0;  // 1 concert hall, 2 stone corridor
  virtual void SetTrackReverb(int type) = 0;
};

class ReverbZones {
 public:
  // One of the two is used: `hardware` non-null for hardware sound, else
  // the echo (which may be null when there is no sound at all).
  ReverbZones(ReverbOutput* hardware, EchoTaps* echo) : hardware_(hardware), echo_(echo) {}

  // Every frame: the effect map under the single listener (raised by 1.0,
  // a 6.0 ray). Several listeners or none count as no zone.
  void Update(const EffectMap& map, const CollisionMesh& mesh, const Vector3* listeners, int listenerCount);
  // The same from an effect code already looked up.
  void UpdateWithCode(int listenerCount, int code);

  void SetZone(int zone);
  void ApplyTrackPreset();
  void Reset() { SetZone(0); }
  // An overlay stores the zone and suspends the updates; resuming
  // re-applies the stored zone.
  void Suspend() { suspended_ = true; }
  void ApplyPending();

  // A menu over the race: the track's reverb type is saved (once, however
  // often the menu is shown) and switched off, the zone saved and left.
  // Release puts both back; a release without a hold changes nothing.
  void Hold();
  void Release();
  bool Held() const { return held_; }

  void SetReverbType(int type) { reverbType_ = type; }
  int ReverbType() const { return reverbType_; }
  int Zone() const { return zone_; }
  int EchoZone() const { return echoZone_; }
  bool Suspended() const { return suspended_; }

 private:
  void Leave(int zone);

  ReverbOutput* hardware_;
  EchoTaps* echo_;
  int zone_ = 0;
  int echoZone_ = 0;
  int storedZone_ = 0;
  int reverbType_ = 0;
  bool suspended_ = false;
  bool held_ = false, typeSaved_ = false;
  int savedType_ = 0, savedZone_ = 0;
};

}  // namespace vv

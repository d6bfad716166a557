/*
 * Turns the effect code under a single listener into a reverb zone and passes changes on to the
 * hardware output or, without one, to the echo. Update looks the code up and UpdateWithCode acts
 * only when the zone differs, so an unchanged zone sends nothing. Hold and Release bracket a menu,
 * while ApplyPending ends a suspension.
 */
#include "audio/ReverbZones.h"

#include "audio/EchoTaps.h"
#include "world/EffectMap.h"

namespace vv {

void ReverbZones::Update(const EffectMap& map, const CollisionMesh& mesh, const Vector3* listeners,
                         int listenerCount) {
  if (suspended_) return;
  int code = 0;
  if (listenerCount == 1) code = map.Lookup(mesh, listeners[0] + Vector3{0.0f, 1.0f, 0.0f}, 6.0f);
  UpdateWithCode(listenerCount, code);
}

void ReverbZones::Leave(int zone) {
  if (zone_ == zone) return;
  zone_ = zone;
  if (hardware_) {
    ApplyTrackPreset();
  } else {
    echoZone_ = zone;
    if (echo_) echo_->SetPreset(0, false);
  }
}

void ReverbZones::UpdateWithCode(int listenerCount, int code) {
  if (suspended_) return;
  if (listenerCount != 1) code = 0;
  // Only the low two bits count, so code 6 gives 6 & 3 = 2 and selects zone 2.
  switch (code & 3) {
    case 3:
      Leave(3);
      break;
    case 1:
    case 2:
      if (zone_ != (code & 3)) SetZone(code & 3);
      break;
    default:
      Leave(0);
      break;
  }
}

void ReverbZones::SetZone(int zone) {
  storedZone_ = zone;
  if (hardware_) {
    zone_ = zone;
    if (zone == 1 || zone == 2)
      hardware_->SetZoneReverb(zone);
    else
      ApplyTrackPreset();
    return;
  }
  if (zone < 0 || zone > 3) return;
  zone_ = zone;
  // The echo fades in only when coming from no zone: 0 to 1 fades, 1 to 2 switches without it.
  const bool fadeIn = echoZone_ == 0 && zone != 0;
  echoZone_ = zone;
  if (echo_) echo_->SetPreset(zone == 3 ? 0 : zone, fadeIn);
}

void ReverbZones::ApplyTrackPreset() {
  if (hardware_) hardware_->SetTrackReverb(reverbType_);
}

void ReverbZones::Hold() {
  if (!typeSaved_) {
    savedType_ = reverbType_;
    reverbType_ = 0;
    typeSaved_ = true;
  }
  // A second hold keeps the zone of the first: the one the listener is
  // in is 0 by then.
  if (!held_) savedZone_ = zone_;
  zone_ = 0;
  if (hardware_) {
    ApplyTrackPreset();
  } else {
    echoZone_ = 0;
    if (echo_) echo_->SetPreset(0, false);
  }
  held_ = true;
}

void ReverbZones::Release() {
  if (!held_) return;
  // The type goes back before SetZone, which may send it to the hardware as the track preset.
  if (typeSaved_) reverbType_ = savedType_;
  typeSaved_ = false;
  held_ = false;
  const int zone = savedZone_;
  savedZone_ = 0;
  SetZone(zone);
}

void ReverbZones::ApplyPending() {
  suspended_ = false;
  SetZone(storedZone_);
}

}  // namespace vv

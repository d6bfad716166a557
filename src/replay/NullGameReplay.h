#pragma once

// Stand-in: the replay files and the cars' recordings; nothing is read or
// written. The car state for the network is packed.

#include "game/GameReplay.h"
#include "replay/CarStateRecord.h"

namespace vv {

class NullGameReplay : public GameReplay {
 public:
  bool LoadReplay(const std::string&, bool) override { return false; }
  bool SaveReplay(const std::string&) override { return false; }
  bool LoadCarRecording(int, const std::string&) override { return false; }
  bool SaveCarRecording(int, const std::string&) override { return false; }
  void PackCarState(Car& car, const CarStateFlags& flags, uint8_t out[kCarStateBytes]) override {
    CarStateRecord::Pack(car, flags, out);
  }
};

}  // namespace vv

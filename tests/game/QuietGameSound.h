#pragma once

// A sound system that does nothing: fakes override only what they record.

#include <string>
#include <vector>

#include "game/GameSound.h"

namespace vv::test {

class QuietGameSound : public GameSound {
 public:
  void HandleMessage(const Message&) override {}
  void Update() override {}
  void LoadSampleBanks() override {}
  void FreeSampleBanks() override {}
  void MuteEffects(bool) override {}
  bool CurrentSong(std::u16string*, std::u16string*) override { return false; }
};

// A quiet sound system that notes the menu sounds played, in order.
class MenuSounds : public QuietGameSound {
 public:
  void PlayMenuSound(int n) override { played.push_back(n); }
  std::vector<int> played;
};

}  // namespace vv::test

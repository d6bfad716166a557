#pragma once

// The race's factory of car sound sets over the program's sound system and
// collision sounds.

#include <memory>

#include "audio/CarSoundSet.h"
#include "audio/CollisionSounds.h"
#include "game/GameCarSounds.h"

namespace vv {

class CarSoundSets : public GameCarSounds {
 public:
  std::unique_ptr<RaceCarSound> MakeCarSound() override {
    SoundSystem* sound = SoundSystem::Instance();
    return sound ? std::make_unique<CarSoundSet>(*sound) : nullptr;
  }
  int FindSoundType(const char* name) override {
    const CollisionSounds* sounds = CollisionSounds::Instance();
    return sounds ? sounds->FindType(name) : 0;
  }
};

}  // namespace vv

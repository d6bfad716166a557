#pragma once

// The program's race sound services over a sound system of a test or a
// benchmark: the collision sounds and the car sound sets' factory, with
// the game's sound interface pointed at it; all taken down again.

#include <memory>

#include "audio/CarSoundSet.h"
#include "audio/CarSoundSets.h"
#include "audio/CollisionSoundPlayer.h"
#include "game/GameSound.h"

namespace vv::test {

class RaceSoundServices {
 public:
  explicit RaceSoundServices(SoundSystem& sound) {
    Sound() = &sound;
    gameSound = &sound;
    CollisionSounds::Install<CollisionSoundPlayer>();
    CollisionSounds::Acquire();
    GameCarSounds::Install<Factory>();
    GameCarSounds::Acquire();
  }
  ~RaceSoundServices() {
    GameCarSounds::Release();
    GameCarSounds::Install(nullptr);
    CollisionSounds::Release();
    CollisionSounds::Install(nullptr);
    gameSound = nullptr;
    Sound() = nullptr;
  }
  RaceSoundServices(const RaceSoundServices&) = delete;
  RaceSoundServices& operator=(const RaceSoundServices&) = delete;

 private:
  static SoundSystem*& Sound() {
    static SoundSystem* sound = nullptr;
    return sound;
  }
  // The program's factory, over this sound system rather than the
  // program's own.
  class Factory : public CarSoundSets {
   public:
    std::unique_ptr<RaceCarSound> MakeCarSound() override { return std::make_unique<CarSoundSet>(*Sound()); }
  };
};

}  // namespace vv::test

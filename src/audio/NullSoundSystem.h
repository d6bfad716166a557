#pragma once

#include "audio/SoundSystem.h"

namespace vv {

// Plays nothing: keeps what it was told, so that the output's place in the
// start-up and shutdown order holds.
// Stand-in: the audio output on the platform's sound device.
class NullSoundSystem : public SoundSystem {
 public:
  void InitDevice(int outputType, int driver, int speakerMode, int mixingRate, bool hardware3D) override {
    outputType_ = outputType;
    driver_ = driver;
    speakerMode_ = speakerMode;
    mixingRate_ = mixingRate;
    hardware3D_ = hardware3D;
    open_ = !disabled_;
  }
  void LoadDefinitions() override { definitions_ = open_; }
  void Close() override { open_ = definitions_ = false; }

  bool IsOpen() const override { return open_; }
  int MixingRate() const override { return mixingRate_; }
  int SpeakerMode() const override { return speakerMode_; }
  bool DefinitionsLoaded() const override { return definitions_; }
  bool Disabled() const override { return disabled_; }
  void SetDisabled(bool disabled) override { disabled_ = disabled; }
  void SetDopplerEffects(int value) override { doppler_ = value; }
  int DopplerEffects() const override { return doppler_; }

 private:
  bool open_ = false;
  bool disabled_ = false;
  bool definitions_ = false;
  int outputType_ = 0;
  int driver_ = 0;
  int speakerMode_ = 0;
  int mixingRate_ = 0;
  bool hardware3D_ = false;
  int doppler_ = 0;
};

}  // namespace vv

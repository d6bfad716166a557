#pragma once

// The arena's crowd and announcer: a murmur, cheer and boo loops, a wind
// loop high above the ground and the tannoy calls. Each cue is a short scene
// of crowd levels and timed calls; every level fades with the listener's
// height, and so does the stunt music (`AltitudeFactor`).

#include <array>

#include "audio/ArenaSounds.h"

namespace vv {

class ArenaCrowd : public ArenaSounds {
 public:
  static constexpr int kTannoyCount = 9;
  static constexpr int kDefaultBaseLevel = 192;

  bool IsActive() const override { return active_; }
  void PlayCue(int cue) override;
  void StopChannels() override;
  float AltitudeFactor() const override { return altitude_; }
  void Load(SoundSystem& sound) override;
  void Deactivate() override { active_ = false; }
  void Start() override;
  void SetBaseLevel(int level) override { baseLevel_ = level; }
  void SetListenerHeight(float height) override { height_ = height; }
  void Update(float ms) override;
  void Stop() override;

  int Cue() const { return cue_; }
  int CrowdLevel() const { return crowd_.level; }
  int CheerLevel() const { return cheer_.level; }
  int BooLevel() const { return boo_.level; }
  int CrowdChannel() const { return crowd_.channel; }
  int CheerChannel() const { return cheer_.channel; }
  int BooChannel() const { return boo_.channel; }
  int WindChannel() const { return windChannel_; }
  int TannoyChannel() const { return tannoyChannel_; }

 private:
  struct Loop {
    int sample = 0;
    int channel = -1;
    int level = 0;
  };
  void StartLoop(Loop& loop, int volume);
  void StartLoop(int sample, int* channel, int volume);
  void Call(int tannoy, int volume);
  bool TannoyPlaying() const;
  void EndCue();

  SoundSystem* sound_ = nullptr;
  bool active_ = false;
  int cue_ = 0;
  float timer_ = 0.0f;
  bool oneShot_ = false;
  Loop crowd_, cheer_, boo_;
  int windSample_ = 0;
  int windChannel_ = -1;
  std::array<int, kTannoyCount> tannoy_{};
  int tannoyChannel_ = -1;
  int baseLevel_ = kDefaultBaseLevel;
  float height_ = 0.0f;
  float altitude_ = 1.0f;
};

}  // namespace vv

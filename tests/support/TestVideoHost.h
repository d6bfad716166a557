#pragma once

// The video player's surroundings for tests: a renderer and an audio
// library of the test's choosing (either may be null), a screen of a set
// size, skip keys and a closing window at the test's word, and a clock that
// only moves when the player sleeps or the test moves it (install it with
// `UseClock`).

#include <cstdint>

#include "core/Timer.h"
#include "gui/VideoPlayer.h"

namespace vv::test {

class TestVideoHost : public VideoHost {
 public:
  // The milliseconds the timers read.
  static uint32_t& Now() {
    static uint32_t now = 0;
    return now;
  }
  static void UseClock(bool on) {
    static const TimerClock clock{0, [] { return uint64_t(Now()); }};
    SetTimerClock(on ? &clock : nullptr);
  }

  Renderer* VideoRenderer() override { return renderer; }
  platform::AudioLibrary* VideoAudio() override { return audio; }
  void ScreenSize(int* w, int* h) override {
    *w = screenWidth;
    *h = screenHeight;
  }
  bool PumpMessages() override { return !windowClosing; }
  void PollInput() override {}
  void DiscardInput() override {}
  bool SkipPressed() override { return skip; }
  void SoundUpkeep() override { ++upkeeps; }
  int MusicVolume() override { return musicVolume; }
  void Sleep(int ms) override { Now() += uint32_t(ms); }

  Renderer* renderer = nullptr;
  platform::AudioLibrary* audio = nullptr;
  int screenWidth = 640;
  int screenHeight = 480;
  bool skip = false;
  bool windowClosing = false;
  int musicVolume = 100;
  int upkeeps = 0;
};

}  // namespace vv::test

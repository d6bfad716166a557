#pragma once

// What the front end owns but later work fills in: the menu backgrounds
// and videos (no background: always settled), the attract video (never
// plays), the menu scene and its car (never asked for a car) and the
// credits roll (never plays). The front end calls these where the finished work will sit, so the menu
// switching already waits on them in the right places.
// Stand-in: the menu backgrounds and videos, the menu scene and menu car,
// the credits roll.

#include <string>

namespace vv {

class FrontEndStandIns {
 public:
  // Backgrounds and videos.
  bool BackgroundSettled() const { return true; }
  bool BackgroundShowsVideo() const { return false; }
  bool BackgroundReading() const { return false; }
  void HideBackgroundVideoForSwitch() {}
  void UpdateBackground(int /*ms*/) {}
  void DrawBackground(float /*alpha*/) {}
  void CancelBackgroundRead() {}
  // Waits for the menu car's and the background's loads under way.
  void FinishLoads() {}
  void SetBackground(const char* /*name*/) {}
  void SetBackgroundVideo(const char* /*name*/) {}
  void PlayVideo(const char* /*name*/, bool /*keepMusicStopped*/) {}
  bool AttractPlaying() const { return false; }
  void StartAttract() {}
  void EndAttract() {}

  // The menu scene and its car.
  bool CarAsked() const { return false; }
  int CarState() const { return 0; }
  bool CarLoading() const { return false; }
  float CarCoverAlpha() const { return 0; }
  void UpdateCar(int /*ms*/) {}
  void DrawScene() {}
  void HideCar() {}
  void LoadCar(int /*car*/, int /*skin*/) {}
  void LoadCarSkin(int /*skin*/) {}
  void SetCarRotate(bool /*on*/) {}
  void AllowCarRotate(bool /*on*/) {}
  void SetCarPose(int /*pose*/) {}

  // The credits.
  void PlayCredits() {}
};

}  // namespace vv

#pragma once

// What the front end owns but later work fills in: the menu scene and its
// car (never asked for a car) and the credits roll (never plays). The
// front end calls these where the finished work will sit, so the menu
// switching already waits on them in the right places.
// Stand-in: the menu scene and menu car, the credits roll.

namespace vv {

class FrontEndStandIns {
 public:
  // The menu scene and its car.
  bool CarAsked() const { return false; }
  int CarState() const { return 0; }
  bool CarLoading() const { return false; }
  float CarCoverAlpha() const { return 0; }
  // Waits for the menu car's load under way.
  void FinishCarLoad() {}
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

/*
 * Stands in for the game's cameras in tests: commands are dropped without storing anything, and
 * queries give fixed answers, so no call affects a later one.
 */
#pragma once

// A camera manager with one view that does nothing: fakes override only
// what they record or answer.

#include <string>

#include "game/GameCameras.h"

namespace vv::test {

class QuietGameCameras : public GameCameras {
 public:
  void CreatePlayerViews(int) override {}
  int ViewCount() const override { return 1; }
  void LoadCarCameras(Player&) override {}
  void LoadTrackCameras(const std::string&) override {}
  void Update(float) override {}
  void SetViewParticipant(int, Player*) override {}
  void SetAutomaticDirector(int, bool) override {}
  void SelectCamera(int, int) override {}
  int NextCamera(int) override { return 0; }
  // Stays 0 whatever was selected: after SelectCamera(0, 3) it still answers 0, so a fake that
  // checks selection must override both.
  int SelectedCamera(int) const override { return 0; }
  void SetFollowDriver(int, bool) override {}
  void ApplyView(int) override {}
  void ApplyPlayerViews() override {}
  void SelectReplayCamera() override {}
  void SelectRememberedCamera() override {}
  // Null even for view 0, which ViewCount reports as present, so callers must check the pointer
  // before using it.
  CameraNode* ViewCamera(int) override { return nullptr; }
  bool ViewSpeedEffect(int) const override { return false; }
  void ArmGoalCamera(Ragdoll*, const Vector3&, int32_t) override {}
  void SetStuntSide(int, bool) override {}
};

}  // namespace vv::test

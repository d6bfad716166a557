#pragma once

// What the race needs of the camera manager: its player views (one per
// viewport, each following one participant through a car-camera director
// and an automatic track-camera director), the cameras of every car and of
// the track, the step that advances them, and what the stunt rules set on
// the driver-out cameras. The mode switch acquires it when a race loads
// and releases it at the race's teardown; the camera subsystem implements
// it and start-up installs it.

#include <cstdint>
#include <string>

#include "core/RefCounted.h"
#include "core/Vector3.h"

namespace vv {

class CameraNode;
class Car;
class Player;
class Ragdoll;

class GameCameras : public RefCounted<GameCameras> {
 public:
  virtual ~GameCameras() = default;

  // Replaces every view with `count` new ones, bound to no participant
  // (the number of local players, or 1 in party games).
  virtual void CreatePlayerViews(int count) = 0;
  virtual int ViewCount() const = 0;
  // Reads the participant's car cameras into the participant (right after
  // its car is made); a missing camera file, or one without a camera, is
  // fatal.
  virtual void LoadCarCameras(Player& participant) = 0;
  // The track's camera files under its folder; a missing one gives none,
  // and says so once.
  virtual void LoadTrackCameras(const std::string& trackFolder) = 0;
  // One race step, in seconds.
  virtual void Update(float dt) = 0;

  // View set-up and the camera input. A view index outside the views does
  // nothing (queries give 0 or null).
  // The view follows the participant from now on.
  virtual void SetViewParticipant(int view, Player* participant) = 0;
  // Shows the automatic director (true) or the player's car camera.
  virtual void SetAutomaticDirector(int view, bool automatic) = 0;
  // The car camera the player director shows: the index clamped to the
  // participant's set; the next one, wrapping to 0 (its index returned).
  virtual void SelectCamera(int view, int index) = 0;
  virtual int NextCamera(int view) = 0;
  virtual int SelectedCamera(int view) const = 0;
  // Whether the view leaves the car for the driver when he is thrown out.
  virtual void SetFollowDriver(int view, bool follow) = 0;
  // Seats both directors' cameras on their targets as they stand and lets
  // each choose its camera afresh at the next update: one view, or every
  // view (the race session's start and restart).
  virtual void ApplyView(int view) = 0;
  virtual void ApplyPlayerViews() = 0;
  // A replay starts on view 0's first car camera; the camera shown before
  // is remembered and taken back afterwards (message 1018).
  virtual void SelectReplayCamera() = 0;
  virtual void SelectRememberedCamera() = 0;
  // The camera node the view shows, and whether its camera takes the
  // renderer's speed zoom.
  virtual CameraNode* ViewCamera(int view) = 0;
  virtual bool ViewSpeedEffect(int view) const = 0;
  // Whether the view shows its automatic director (the track cameras)
  // rather than the player's car cameras.
  virtual bool AutomaticDirectorShown(int /*view*/) const { return false; }
  // How the view shows the car: 0 from inside (the view's own car seen
  // from a camera in it), 2 not at all (looking back from such a camera
  // without speed zoom), 1 whole: every other car, and a car whose driver
  // has been thrown out.
  virtual int CarViewMode(int /*view*/, const Car& /*car*/) const { return 1; }

  // The stunt rules: the goal camera follows the thrown driver's segment 2
  // (the ball) from where it stands now, with the basketball eye and the
  // soccer location (0 to 3); the flying driver is seen from the other side.
  virtual void ArmGoalCamera(Ragdoll* ball, const Vector3& goalPosition, int32_t soccerSpot) = 0;
  virtual void SetStuntSide(int view, bool otherSide) = 0;
};

}  // namespace vv

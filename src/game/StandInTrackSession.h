#pragma once

// A level's track loaded for a look at its world (VELVANE_TRACK=N): the
// stage with its start points, textures and dynamic objects, drawn every
// frame by the race views from the first start point, and the physics world
// that holds the track's collision mesh, surfaces and objects, stepped in
// 10 ms sub-steps.
// Stand-in: the race session's level load and physics sub-steps.

#include <cstdint>
#include <memory>

namespace vv {

class PhysicsWorld;
class RaceTrack;
class Renderer;

class StandInTrackSession {
 public:
  // Loads level `level`'s first stage in the first weather and hands it to
  // the race views.
  explicit StandInTrackSession(int level);
  // Takes the track from the race views before it goes.
  ~StandInTrackSession();
  StandInTrackSession(const StandInTrackSession&) = delete;
  StandInTrackSession& operator=(const StandInTrackSession&) = delete;

  // Advances the physics by the frame's game time in whole 10 ms sub-steps;
  // the rest carries to the next frame.
  void Update(int32_t gameStepMs);
  void Draw(Renderer& renderer);
  RaceTrack& Track() { return *track_; }
  PhysicsWorld& World() { return *world_; }
  long SubSteps() const { return subSteps_; }

 private:
  // The world goes before the track whose mesh it holds.
  std::unique_ptr<RaceTrack> track_;
  std::unique_ptr<PhysicsWorld> world_;
  int32_t pendingMs_ = 0;
  long subSteps_ = 0;
};

}  // namespace vv

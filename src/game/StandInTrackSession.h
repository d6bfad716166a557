#pragma once

// A level's track loaded for a look at its world (VELVANE_TRACK=N): the
// stage with its start points and textures, drawn every frame by the race
// views from the first start point.
// Stand-in: the race session's level load.

#include <memory>

namespace vv {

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

  void Draw(Renderer& renderer);
  RaceTrack& Track() { return *track_; }

 private:
  std::unique_ptr<RaceTrack> track_;
};

}  // namespace vv

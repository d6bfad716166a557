#pragma once

// What the game object needs of the replays: whole replay files by name and
// one participant's car recording. The replay subsystem makes the paths
// ("Replays/" + name + ".rep", a tutorial's "data/Tutorials/" + name +
// ".rep"); the game object checks the names first (GameFlow::
// ReplayNameAllowed). The replay subsystem implements it; start-up
// installs it.

#include <cstdint>
#include <string>

#include "core/RefCounted.h"

namespace vv {

class Car;

class GameReplay : public RefCounted<GameReplay> {
 public:
  static constexpr int kCarStateBytes = 51;

  virtual ~GameReplay() = default;
  // A file that is missing or does not load whole changes nothing and
  // gives false; a loaded one posts the replay's (or tutorial's) start.
  virtual bool LoadReplay(const std::string& name, bool tutorial) = 0;
  virtual bool SaveReplay(const std::string& name) = 0;
  // The car recording of the race session's participant at a position of
  // its list (from 0), as a single-car file.
  virtual bool LoadCarRecording(int position, const std::string& name) = 0;
  virtual bool SaveCarRecording(int position, const std::string& name) = 0;
  // What the car state carries of its participant besides the car.
  struct CarStateFlags {
    bool reversing = false;
    bool alternateLook = false;
    bool resetting = false;  // a reset of the participant under way
  };
  // The car's state packed as it goes to the other machines; the first four
  // bytes are the time stamp's place.
  virtual void PackCarState(Car& /*car*/, const CarStateFlags& /*flags*/, uint8_t /*out*/[kCarStateBytes]) {}
  // While a replay plays: some participant's recording ends before the
  // race time (ms). None is played back until the replays are.
  virtual bool RecordingEndsBefore(int32_t /*raceMs*/) const { return false; }
  // The race's recorder pools: `large` and `small` recorders shared by the
  // participants' cars, made when a race loads and freed when it unloads.
  virtual void CreateRecorderPools(int /*large*/, int /*small*/, int /*participants*/) {}
  virtual void FreeRecorderPools() {}
  // The replay player's state when the stunt tutorial's replay starts, and
  // when its driver lands.
  virtual void StartTutorialReplay() {}
  virtual void OnTutorialDriverLanded() {}
};

}  // namespace vv

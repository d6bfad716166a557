#pragma once

// The game's view of the race's recordings: the recorder pools made when a
// race loads and freed when it unloads, whether a replay has played a
// recording to its end, the replay files and single-car files, and the
// tutorial replay's state. The car state for the network is packed.

#include <vector>

#include "game/GameReplay.h"

namespace vv {

class Player;

class RaceRecordings : public GameReplay {
 public:
  // "Replays/<name>.rep", or "data/Tutorials/<name>.rep" for a tutorial
  // (through the archives when they are mounted). Read whole and checked
  // against the running race before anything is installed; on failure
  // standard error says "Velvane 2: the replay <path> cannot be loaded
  // (<reason>)" and nothing is posted.
  bool LoadReplay(const std::string& name, bool tutorial) override;
  // Only while a race is on; written whole or not at all.
  bool SaveReplay(const std::string& name) override;
  bool LoadCarRecording(int position, const std::string& name) override;
  bool SaveCarRecording(int position, const std::string& name) override;
  void PackCarState(Car& car, const CarStateFlags& flags, uint8_t out[kCarStateBytes]) override;
  // Some participant's car plays a recording whose last keyframe lies
  // before the race time.
  bool RecordingEndsBefore(int32_t raceMs) const override;
  // Car buffers of `large` seconds and driver buffers of `small` seconds,
  // one of each per participant.
  void CreateRecorderPools(int large, int small, int participants) override;
  void FreeRecorderPools() override;
  void StartTutorialReplay() override;
  void OnTutorialDriverLanded() override;

  static std::string ReplayPath(const std::string& name, bool tutorial);
  // The participants a file holds: all of the running race's, or only the
  // focused one while the race focuses on one (none when none is).
  static std::vector<Player*> FileParticipants();
};

}  // namespace vv

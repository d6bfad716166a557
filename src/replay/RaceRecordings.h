#pragma once

// The game's view of the race's recordings: the recorder pools made when a
// race loads and freed when it unloads, and whether a replay has played a
// recording to its end. The car state for the network is packed.
// Stand-in: the replay files; nothing is read or written.

#include "game/GameReplay.h"

namespace vv {

class RaceRecordings : public GameReplay {
 public:
  bool LoadReplay(const std::string&, bool) override { return false; }
  bool SaveReplay(const std::string&) override { return false; }
  bool LoadCarRecording(int, const std::string&) override { return false; }
  bool SaveCarRecording(int, const std::string&) override { return false; }
  void PackCarState(Car& car, const CarStateFlags& flags, uint8_t out[kCarStateBytes]) override;
  // Some participant's car plays a recording whose last keyframe lies
  // before the race time.
  bool RecordingEndsBefore(int32_t raceMs) const override;
  // Car buffers of `large` seconds and driver buffers of `small` seconds,
  // one of each per participant.
  void CreateRecorderPools(int large, int small, int participants) override;
  void FreeRecorderPools() override;
};

}  // namespace vv

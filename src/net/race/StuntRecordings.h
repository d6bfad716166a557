#pragma once

// What the stunt streams carry between machines: the performer's car and
// driver keyframes, the props' frames and the race events, read from this
// machine's recorders one at a time while it performs, and appended to the
// watchers' recorders as they arrive. `ReplayStuntRecordings` serves them
// from the replay recorders; tests give their own.

#include <cstdint>

namespace vv {

class BitStream;
class Player;

class StuntRecordings {
 public:
  static constexpr int kEventBytes = 36;

  virtual ~StuntRecordings() = default;

  // The participant's car records (its machine performs).
  virtual bool Recording(Player& participant) = 0;
  // The next keyframe or frame not yet sent, written into `out` (empty on
  // entry); false when none is left.
  virtual bool NextDriverKeyframe(Player& participant, BitStream& out) = 0;
  virtual bool NextObjectFrame(BitStream& out) = 0;
  virtual bool NextRaceEvent(uint8_t out[kEventBytes]) = 0;
  virtual bool NextCarKeyframe(Player& participant, BitStream& out) = 0;

  // What a performer's machine sent, appended to the recordings played
  // here. Bytes that do not read as one keyframe, frame or race event
  // append nothing. A car keyframe appended gives the time the car's
  // recording now reaches.
  virtual bool AppendCarKeyframe(Player& participant, BitStream& in, int32_t& carTimeMs) = 0;
  virtual void AppendDriverKeyframe(Player& participant, BitStream& in) = 0;
  virtual void AppendObjectFrame(BitStream& in) = 0;
  // False when the watcher's event log refused the event.
  virtual bool AppendRaceEvent(const uint8_t event[kEventBytes]) = 0;
};

// Over the participant's car and driver recorders, the props' recorder and
// the race event log.
class ReplayStuntRecordings : public StuntRecordings {
 public:
  bool Recording(Player& participant) override;
  bool NextDriverKeyframe(Player& participant, BitStream& out) override;
  bool NextObjectFrame(BitStream& out) override;
  bool NextRaceEvent(uint8_t out[kEventBytes]) override;
  bool NextCarKeyframe(Player& participant, BitStream& out) override;
  bool AppendCarKeyframe(Player& participant, BitStream& in, int32_t& carTimeMs) override;
  void AppendDriverKeyframe(Player& participant, BitStream& in) override;
  void AppendObjectFrame(BitStream& in) override;
  bool AppendRaceEvent(const uint8_t event[kEventBytes]) override;
};

}  // namespace vv

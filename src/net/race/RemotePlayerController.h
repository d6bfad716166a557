#pragma once

// The participant that stands for a player on another machine. It has no
// input and no view: it drives its car from the car-state records the other
// machine sends (the newest packed state, stamped with that player's time,
// and the controls of that moment). It keeps a short time-ordered queue of
// records, applies their controls as their time comes, and from time to
// time corrects the whole car to a received state, re-simulating the car
// alone from the record's time to the present so that the correction lands
// where the remote car really is now.

#include <array>
#include <cstdint>

#include "game/race/Player.h"
#include "game/race/PlayerNetworkRecord.h"

namespace vv {

class RemotePlayerLink;

class RemotePlayerController : public Player {
 public:
  using Record = PlayerNetworkRecord::Payload;
  static constexpr int32_t kNoTime = -999999;
  static constexpr int kQueueRoom = 3;
  // Records further ahead of the own time than this are dropped.
  static constexpr int32_t kMaxAheadMs = 1000;
  // Corrections at most this often, unless the car touched something since.
  static constexpr int32_t kCorrectionIntervalMs = 300;
  // A state older than this is applied as it stands, without re-simulation.
  static constexpr int32_t kSnapAgeMs = 500;
  static constexpr int32_t kSliceMs = 10;
  // How long a player never yet found among the session's replicated
  // players is taken to be still joining, in this machine's own race
  // frames: as long as a machine may take to synchronise before it gives up
  // its own start, after which a machine that never showed its player is
  // as good as gone.
  static constexpr int32_t kJoiningWaitMs = 20000;
  static constexpr float kMaxSteeringRate = 2.764f;
  // Byte offsets in the record.
  static constexpr int kTimeAt = 3, kThrottleAt = 7, kBrakeAt = 8, kHandbrakeAt = 9, kFlagsAt = 53,
                       kSteeringRateAt = 54, kSteeringAt = 55;
  static constexpr uint8_t kSwapBit = 0x10;

  RemotePlayerController(int32_t playerNumber, RemotePlayerLink& link);
  ~RemotePlayerController() override;

  void ComputeControls(float stepSeconds) override;
  void ResetAfterRespawn() override;
  void Update(int32_t raceTime, int32_t frameMs) override;
  void UpdateAfterStep() override;
  // `record` is one whole record of PlayerNetworkRecord::kPayloadBytes.
  void ReceiveState(const void* record) override;
  bool IsDisconnected() const override;
  bool IsSynchronised() const override { return synchronised; }

  static int32_t RecordTime(const Record& record);
  // The controls a record carries, as the controller takes them.
  struct RecordControls {
    float steeringRate, steering, throttle, brake, handbrake;
  };
  static RecordControls DecodeControls(const Record& record);

  int32_t OwnTime() const { return lastRaceTime; }
  void SetOwnTime(int32_t ms) { lastRaceTime = ms; }
  int QueuedCount() const { return queued_; }
  const Record& Queued(int i) const { return queue_[size_t(i)]; }
  bool HasPendingState() const { return RecordTime(pending_) != kNoTime; }
  const Record& PendingState() const { return pending_; }
  bool Snap() const { return snap_; }

  // ---- Data (the order of the record) ----
  int32_t newestAppliedTime = kNoTime;
  int32_t lastCorrectionTime = kNoTime;
  int32_t step = 0;
  bool disconnected = false;
  bool synchronised = false;
  // Its player was seen with a status of the race (loading or in it).
  bool seenInRace = false;
  // Its replicated player was found at least once; until then a missing
  // one is still joining, and counts its own frames towards the wait.
  bool found = false;
  int32_t joiningMs = 0;

 protected:
  // The car work, kept apart so that the queue and correction rules can be
  // exercised without a loaded car.
  // Into the world at the participant's start-grid slot.
  virtual void PlaceAtStartSlot();
  virtual void TakeCarOutOfWorld();
  virtual int32_t CarLastContactTime() const;
  // The car is seated with its driver: a correction may apply.
  virtual bool CanCorrect() const;
  virtual bool DriverThrown() const;
  virtual void ApplyCarControls(int32_t raceTime, int32_t frameMs);
  virtual void ApplyState(const Record& record);
  // One slice of the car stepped alone, outside the world step.
  virtual void StepCarAlone(float seconds);
  // The step settings set again and the body handed back to the world.
  virtual void FinishResimulation();

 private:
  void CheckConnection(int32_t frameMs);
  void ApplyDueRecords();
  void TakeRecord(const Record& record);
  void Correct();
  void Resimulate();
  void ClearTimes();
  static void SetStepSettings(PhysicsWorld& world);

  RemotePlayerLink& link_;
  Record pending_{};
  bool snap_ = true;
  std::array<Record, kQueueRoom> queue_{};
  int queued_ = 0;
};

}  // namespace vv

#pragma once

// The time line all machines of a session share. On the host it runs from
// the local timer; elsewhere it is pulled towards the host's network time
// by the time echoes the host sends back: their round trips pick which
// samples are trusted, and the trusted offsets correct both the clock's
// offset and its rate. Thread-safe: the game thread, the network update
// thread and the transport thread all read it.

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/Timer.h"

namespace vv::net {

class NetworkClock {
 public:
  static constexpr int kRoundTrips = 64;
  static constexpr int kOffsets = 10;
  // Round trips above this are not samples at all.
  static constexpr int32_t kLongestRoundTrip = 2000;
  static constexpr int32_t kStableStep = 50;
  // The rate is fitted over the last kFitSamples trusted samples (at least
  // kFitLeast, over kFitSpan ms) once the fit is sure of it; until then it
  // stays.
  static constexpr int kFitSamples = 64;
  static constexpr int kFitLeast = 10;
  static constexpr uint32_t kFitSpan = 5000;
  static constexpr double kSureRate = 0.00025;

  // Where the local milliseconds come from; empty means the engine's timer.
  // Tests give each simulated machine its own offset and drift.
  using LocalSource = std::function<uint32_t()>;
  explicit NetworkClock(LocalSource source = {});

  // Advances the local time and the network time with it.
  void Update();
  // The local time in ms (the transport's clock), after an update.
  uint32_t LocalTime();
  // Base plus correction, after an update.
  uint32_t NetworkTime();
  // Forgets the round trips and offsets (not the time or the rate): called
  // when this machine starts joining a session.
  void Reset();
  // A time echo [13][10][echoed send time][hold, 16-bit][host network
  // time] from the host. False when the record is not one, or the sample
  // is not used at all (a round trip below 0 or above 2 s).
  bool Sync(const unsigned char* record);

  float Rate() const;
  bool Stable() const;
  int32_t Threshold() const;
  int32_t LastStep() const;
  int OffsetSamples() const;
  int RoundTripSamples() const;

 private:
  void UpdateLocked();
  void RecomputeThreshold();
  void PushOffset(int32_t sample);
  void Correct();
  void EmptyFilter();
  void PushFitSample(int32_t hostAhead);
  bool FittedRate(float* rate) const;

  mutable std::mutex lock_;
  LocalSource source_;
  Timer timer_;
  uint32_t local_ = 0;
  uint32_t base_ = 0;
  int32_t correction_ = 0;
  float rate_ = 0.0f;
  uint32_t reference_ = 0;

  int32_t roundTrips_[kRoundTrips] = {};
  int roundTripCount_ = 0;
  int roundTripNext_ = 0;
  int32_t threshold_ = -1;
  int countdown_ = 0;

  int32_t offsets_[kOffsets] = {};
  int64_t offsetSum_ = 0;
  int64_t carry_ = 0;
  int offsetIndex_ = 0;
  int32_t average_ = 0;
  int offsetCount_ = 0;

  // Trusted samples for the rate: the local time of each and how far the
  // host's network time was ahead of it then.
  uint32_t fitTimes_[kFitSamples] = {};
  int32_t fitAhead_[kFitSamples] = {};
  int fitCount_ = 0;
  int fitNext_ = 0;

  int stableCount_ = 0;
  bool stable_ = false;
  int32_t lastStep_ = 0;
};

// A timer of the engine's interface that measures network time (in network
// mode) or the clock's local time. In network mode it never steps back: a
// network time behind the last one gives a delta of 0.
class NetworkTimer : public Timer {
 public:
  NetworkTimer(NetworkClock& clock, bool networkMode);

  void Restart();
  int32_t Update() override;
  void Reset() override { Restart(); }
  void SetTotal(int32_t ms) override { current_ = start_ + uint32_t(ms); }
  int32_t GetTotal() const override { return int32_t(current_ - start_); }
  float GetDeltaSeconds() const override { return deltaSeconds_; }
  int32_t GetDeltaMs() const override { return deltaMs_; }
  bool NetworkMode() const { return networkMode_; }

 private:
  NetworkClock* clock_;
  bool networkMode_;
  uint32_t start_ = 0;
  uint32_t current_ = 0;
  int32_t deltaMs_ = 0;
  float deltaSeconds_ = 0.0f;
  uint32_t lastNetworkTime_ = 0;
};

}  // namespace vv::net

#include "net/transport/NetworkClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/LittleEndian.h"
#include "core/SafeFloat.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

constexpr int kRecountAfter = 5;
constexpr int kStableAfter = 20;
constexpr int32_t kLargeError = 49;

}  // namespace

NetworkClock::NetworkClock(LocalSource source) : source_(std::move(source)) {
  local_ = source_ ? source_() : uint32_t(timer_.GetTotal());
  reference_ = local_;
}

void NetworkClock::UpdateLocked() {
  uint32_t now;
  if (source_) {
    now = source_();
  } else {
    timer_.Update();
    now = uint32_t(timer_.GetTotal());
  }
  base_ += now - local_;
  local_ = now;
  const float drift = std::floor(rate_ * float(local_ - reference_) + 0.5f);
  correction_ = ClampToInt(drift, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

void NetworkClock::Update() {
  std::lock_guard<std::mutex> hold(lock_);
  UpdateLocked();
}

uint32_t NetworkClock::LocalTime() {
  std::lock_guard<std::mutex> hold(lock_);
  UpdateLocked();
  return local_;
}

uint32_t NetworkClock::NetworkTime() {
  std::lock_guard<std::mutex> hold(lock_);
  UpdateLocked();
  return base_ + uint32_t(correction_);
}

void NetworkClock::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  countdown_ = kRecountAfter;
  threshold_ = -1;
  roundTripCount_ = roundTripNext_ = 0;
  EmptyFilter();
  stableCount_ = 0;
  stable_ = false;
}

void NetworkClock::EmptyFilter() {
  std::fill(std::begin(offsets_), std::end(offsets_), 0);
  offsetSum_ = carry_ = 0;
  offsetIndex_ = offsetCount_ = 0;
  average_ = 0;
  slope_ = 0.0f;
  previousOffset_ = 0;
}

bool NetworkClock::Sync(const unsigned char* record) {
  if (record[0] != kRecordTimeEcho || record[1] != 10) return false;
  const uint32_t echoed = LoadLE32(record + 2);
  const uint32_t held = LoadLE16(record + 6);
  const uint32_t hostTime = LoadLE32(record + 8);
  std::lock_guard<std::mutex> hold(lock_);
  UpdateLocked();
  const int64_t d = int64_t(int32_t(local_ - echoed)) - int64_t(held);
  if (d < 0 || d > kLongestRoundTrip) return false;
  const int32_t roundTrip = int32_t(d);

  roundTrips_[roundTripNext_] = roundTrip;
  roundTripNext_ = (roundTripNext_ + 1) % kRoundTrips;
  roundTripCount_ = std::min(roundTripCount_ + 1, kRoundTrips);
  if (countdown_ > 0) {
    --countdown_;
  } else {
    RecomputeThreshold();
  }

  // Only quick round trips say much about the offset, and only echoes of
  // datagrams sent since the last correction.
  if (roundTrip > threshold_ || int32_t(echoed - reference_) <= 0) return true;
  PushOffset(int32_t(hostTime + uint32_t(roundTrip / 2) + held - base_ - uint32_t(correction_)));
  const int32_t h = offsetCount_ > kOffsets ? std::abs(average_) : 0;
  if (h > kLargeError) {
    stableCount_ = 0;
  } else {
    ++stableCount_;
  }
  if (h > 0) Correct();
  stable_ = stableCount_ > kStableAfter;
  return true;
}

void NetworkClock::RecomputeThreshold() {
  // The k-th smallest of the ring, k a fifth of the samples.
  int32_t sorted[kRoundTrips];
  std::copy(roundTrips_, roundTrips_ + roundTripCount_, sorted);
  const int k = std::max(1, int(std::lround(float(roundTripCount_) * 0.2f)));
  std::nth_element(sorted, sorted + (k - 1), sorted + roundTripCount_);
  threshold_ = sorted[k - 1];
  countdown_ = kRecountAfter;
}

void NetworkClock::PushOffset(int32_t sample) {
  offsetSum_ += int64_t(sample) - offsets_[offsetIndex_];
  offsets_[offsetIndex_] = sample;
  offsetIndex_ = (offsetIndex_ + 1) % kOffsets;
  ++offsetCount_;
  const int64_t total = offsetSum_ + carry_;
  average_ = int32_t(total / kOffsets);
  carry_ = total % kOffsets;
  if (offsetCount_ > 1) {
    const float delta = float(int64_t(sample) - previousOffset_) * 0.1f;
    slope_ = offsetCount_ <= kOffsets ? slope_ + delta : 0.9f * slope_ + delta;
  }
  previousOffset_ = sample;
}

void NetworkClock::Correct() {
  const uint32_t elapsed = local_ - reference_;
  float drift = elapsed ? slope_ * float(offsetCount_ - 1) / float(elapsed) : 0.0f;
  drift = std::clamp(drift, -1.0f, 1.0f);
  rate_ += drift;
  const int32_t oldCorrection = correction_;
  correction_ = 0;
  // A stable clock moves in small steps; one that is far off jumps.
  int32_t step = average_;
  if (stable_) step = std::clamp(step, -kStableStep, kStableStep);
  base_ += uint32_t(oldCorrection) + uint32_t(step);
  EmptyFilter();
  reference_ = local_;
  lastStep_ = step;
}

float NetworkClock::Rate() const {
  std::lock_guard<std::mutex> hold(lock_);
  return rate_;
}
bool NetworkClock::Stable() const {
  std::lock_guard<std::mutex> hold(lock_);
  return stable_;
}
int32_t NetworkClock::Threshold() const {
  std::lock_guard<std::mutex> hold(lock_);
  return threshold_;
}
int32_t NetworkClock::LastStep() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lastStep_;
}
int NetworkClock::OffsetSamples() const {
  std::lock_guard<std::mutex> hold(lock_);
  return offsetCount_;
}
int NetworkClock::RoundTripSamples() const {
  std::lock_guard<std::mutex> hold(lock_);
  return roundTripCount_;
}

NetworkTimer::NetworkTimer(NetworkClock& clock, bool networkMode) : clock_(&clock), networkMode_(networkMode) {
  Restart();
}

void NetworkTimer::Restart() {
  const uint32_t network = clock_->NetworkTime();
  // Both ends of the total are read on the timer's own time line, so a
  // local-mode timer starts at 0 as well.
  current_ = networkMode_ ? network : clock_->LocalTime();
  start_ = current_;
  lastNetworkTime_ = network;
  deltaMs_ = 0;
  deltaSeconds_ = 0.0f;
}

int32_t NetworkTimer::Update() {
  const uint32_t network = clock_->NetworkTime();
  const uint32_t now = networkMode_ ? network : clock_->LocalTime();
  deltaMs_ = int32_t(now - current_);
  if (deltaMs_ < 0 && networkMode_) deltaMs_ = 0;
  deltaSeconds_ = float(deltaMs_) * 0.001f;
  current_ += uint32_t(deltaMs_);
  lastNetworkTime_ = network;
  return deltaMs_;
}

}  // namespace vv::net

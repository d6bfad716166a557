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
  fitCount_ = fitNext_ = 0;
  EmptyFilter();
  stableCount_ = 0;
  stable_ = false;
}

void NetworkClock::EmptyFilter() {
  std::fill(std::begin(offsets_), std::end(offsets_), 0);
  offsetSum_ = carry_ = 0;
  offsetIndex_ = offsetCount_ = 0;
  average_ = 0;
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
  const uint32_t hostNow = hostTime + uint32_t(roundTrip / 2) + held;
  PushFitSample(int32_t(hostNow - local_));
  PushOffset(int32_t(hostNow - base_ - uint32_t(correction_)));
  const int32_t h = offsetCount_ > kOffsets ? std::abs(average_) : 0;
  if (h > kLargeError) {
    stableCount_ = 0;
    // The host's time line moved: the lead measured before says nothing
    // of the rate any more.
    fitCount_ = fitNext_ = 0;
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
}

void NetworkClock::PushFitSample(int32_t hostAhead) {
  fitTimes_[fitNext_] = local_;
  fitAhead_[fitNext_] = hostAhead;
  fitNext_ = (fitNext_ + 1) % kFitSamples;
  fitCount_ = std::min(fitCount_ + 1, kFitSamples);
}

// The least-squares slope of the host's lead over the local time. Jitter
// puts several milliseconds of error on every sample; the slope between the
// ends of one filter (two to four seconds) turned that into a rate error of
// a few milliseconds a second, so the clock wandered past 10 ms between its
// corrections. The fit over the last 64 samples is taken once they span
// five seconds and it is sure: its standard error below kSureRate, or the
// slope three times its error.
bool NetworkClock::FittedRate(float* rate) const {
  if (fitCount_ < kFitLeast) return false;
  const int newest = (fitNext_ + kFitSamples - 1) % kFitSamples;
  const int oldest = fitCount_ < kFitSamples ? 0 : fitNext_;
  if (fitTimes_[newest] - fitTimes_[oldest] < kFitSpan) return false;
  auto time = [&](int i) { return double(int32_t(fitTimes_[i] - fitTimes_[newest])); };
  auto ahead = [&](int i) { return double(int32_t(uint32_t(fitAhead_[i]) - uint32_t(fitAhead_[newest]))); };
  double meanT = 0.0, meanA = 0.0;
  for (int i = 0; i < fitCount_; ++i) {
    meanT += time(i);
    meanA += ahead(i);
  }
  meanT /= fitCount_;
  meanA /= fitCount_;
  double tt = 0.0, ta = 0.0;
  for (int i = 0; i < fitCount_; ++i) {
    ta += (time(i) - meanT) * (ahead(i) - meanA);
    tt += (time(i) - meanT) * (time(i) - meanT);
  }
  if (tt <= 0.0) return false;
  const double slope = ta / tt;
  double squares = 0.0;
  for (int i = 0; i < fitCount_; ++i) {
    const double residual = ahead(i) - meanA - slope * (time(i) - meanT);
    squares += residual * residual;
  }
  const double error = std::sqrt(squares / double(fitCount_ - 2) / tt);
  if (error > kSureRate && std::abs(slope) < 3.0 * error) return false;
  *rate = float(std::clamp(slope, -1.0, 1.0));
  return true;
}

void NetworkClock::Correct() {
  float fitted = 0.0f;
  if (FittedRate(&fitted)) rate_ = fitted;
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

/*
 * Runs both halves of one connection's rate control, and a separate estimate of the machine's
 * capacity. In the receiving half OnPacketReceived fills a small ring of arrivals, DetectLoss
 * turns its gaps into loss intervals, UpdateLossRate makes p_ of them, and FeedbackTimer makes a
 * report due for TakeFeedback. In the sending half OnFeedback sets the rate x_ from such a report,
 * and PacketInterval, OnSend and BytesAllowed pace by it. Both halves share the round trip from
 * OnRttSample, which also serves as loss threshold and feedback period.
 */
#include "net/transport/FlowControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/LittleEndian.h"
#include "core/SafeFloat.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

// Loss interval weights for eight intervals (RFC 3448, 5.4).
constexpr float kWeights[FlowControl::kIntervals] = {1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f};
constexpr float kMinInterval = 0.03f;
constexpr float kMaxInterval = 0.15f;
// One datagram per 0.15 s at the least.
constexpr float kMinRateFactor = 6.6666665f;
// Bytes of record headers the budget leaves for the feedback record.
constexpr float kBudgetReserve = 6.0f;
// A missing run longer than this is looked at only in its last part.
constexpr int64_t kLongestRun = 4096;

int32_t RoundToInt(float x) {
  return ClampToInt(std::round(x), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

float LoadFloat(const unsigned char* p) {
  const uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

void FlowControl::OnRttSample(uint32_t ms) {
  const float r = float(ms);
  latestRtt_ = std::max(r, 1.0f);
  if (rtt_ == 0.0f) {
    rtt_ = r;
    sqrtRtt_ = std::sqrt(latestRtt_);
  } else {
    // With an average of 100 ms, a sample of 200 gives 110.
    rtt_ = 0.9f * rtt_ + 0.1f * r;
    sqrtRtt_ = 0.9f * sqrtRtt_ + 0.1f * std::sqrt(latestRtt_);
  }
  rtt_ = std::max(rtt_, 1.0f);
  // A lower sample counts at once, a higher one pulls the minimum up by only 1%: from 50, a sample
  // of 150 gives 51. A lasting rise is thus accepted slowly.
  minRtt_ = r < minRtt_ ? r : 0.99f * minRtt_ + 0.01f * r;
  rttSeconds_ = rtt_ * 0.001f;
  // Only a rate worked out as exactly 0 gets here; unset is -1.
  if (x_ == 0.0f) x_ = 4096.0f / rttSeconds_;
}

bool FlowControl::OnFeedback(const unsigned char* record, uint32_t now) {
  if (record[0] != kRecordRateFeedback || record[1] != 6) return false;
  const float p = LoadFloat(record + 2);
  // Written as a negation because NaN fails both comparisons and must be refused too.
  if (!(p >= 0.0f && p <= 1.0f)) return false;
  const float xRecv = float(LoadLE16(record + 6));
  lastP_ = p;
  lastXRecv_ = xRecv;
  // The rate may not outgrow twice what the peer says it received, except where a floor below is
  // higher.
  const float limit = 2.0f * xRecv;
  if (p > 0.0f) {
    // The throughput equation with b = 1 and t_RTO = 4 R (RFC 3448, 3.1).
    const float r = rttSeconds_;
    const float tRto = 4.0f * r;
    const float denominator =
        r * std::sqrt(2.0f * p / 3.0f) + tRto * (3.0f * std::sqrt(3.0f * p / 8.0f)) * p * (1.0f + 32.0f * p * p);
    float xCalc = s_ / denominator;
    // A latest round trip above the average lowers the rate at once: an average root of 10 and a
    // latest trip of 144 ms scale it by 10/12.
    xCalc *= sqrtRtt_ / std::sqrt(latestRtt_);
    x_ = std::max(std::min(xCalc, limit), s_ * kMinRateFactor);
  } else if (!noFeedbackYet_ && float(now - lastDoubling_) >= rtt_) {
    // While x_ is still -1 the floor wins, so the rate starts at one average datagram per round
    // trip: 1000 bytes at 0.1 s give 10000 bytes per second.
    x_ = std::max(std::min(2.0f * x_, limit), s_ / rttSeconds_);
    lastDoubling_ = now;
  }
  // A round trip above the least one seen means queues are filling: cut.
  float cap = capacityCapMode_ ? float(capacityShare_) : x_;
  const float scale = capacityCapMode_ ? 200.0f : 1000.0f;
  const float q = std::max(latestRtt_, rtt_) - minRtt_;
  // The cut reaches 70% at most. At 100 ms above the minimum it is 7% on the scale of 1000, but
  // 35% on the scale of 200 in capacity-cap mode.
  if (q > 0.0f) cap *= 1.0f - std::min(q, scale) / scale * 0.7f;
  x_ = std::min(x_, cap);
  noFeedbackYet_ = false;
  return true;
}

float FlowControl::PacketInterval() const {
  if (!(x_ > 0.0f)) return kMinInterval;
  return std::clamp(lastSize_ / x_, kMinInterval, kMaxInterval);
}

// The next slot counts from the last slot, not from now, so small delays do not lower the rate.
// With an interval of 50 ms and a slot at 1000, a send at 1020 moves it to 1050; a send at 1100 is
// two intervals late and restarts the schedule there, which avoids a burst of catching up.
void FlowControl::OnSend(uint32_t now, uint32_t length, uint32_t trailingBytes) {
  const float interval = PacketInterval() * 1000.0f;
  if (nextSendTime_ == 0 || float(int32_t(now - nextSendTime_)) >= 2.0f * interval) {
    nextSendTime_ = now;
  } else {
    nextSendTime_ += uint32_t(RoundToInt(interval));
  }
  const float size = float(length + kWireOverhead);
  lastSize_ = size;
  lastTrailing_ = float(trailingBytes);
  if (s_ == 0.0f) {
    s_ = size;
  } else {
    // A next send time in the future wraps to a large number: g = 1.
    const float d = float(now - nextSendTime_);
    // The weight of the new size is the time past the slot as a share of the round trip: 20 ms of
    // 100 give 0.2. Right after a restart it is 0 and s_ stays.
    const float g = std::min(1.0f, d * 0.001f / rttSeconds_);
    s_ = (1.0f - g) * s_ + g * size;
  }
}

// At 20000 bytes per second, 50 ms allow 1000 bytes, less the reserve of 6, plus the trailing
// bytes of the last datagram.
int32_t FlowControl::BytesAllowed(uint32_t ms) const {
  return std::max(0, RoundToInt(x_ * float(ms) / 1000.0f - kBudgetReserve + lastTrailing_));
}

// Sequences 16 apart share a slot, so the range has to be checked before the slot means anything.
// ArrivalTime does not check it and is asked only after this.
bool FlowControl::Arrived(int64_t sequence) const {
  return sequence >= lowest_ && sequence <= highest_ && arrived_[sequence % kArrivalSlots];
}

uint32_t FlowControl::ArrivalTime(int64_t sequence) const { return arrivalTime_[sequence % kArrivalSlots]; }

void FlowControl::OnPacketReceived(uint32_t sequence, uint32_t length, uint32_t now) {
  const int64_t seq = sequence;
  // A datagram from before the ring is left out entirely, even from the receive rate.
  if (firstPacketSeen_ && seq < lowest_) return;
  ++packetsSince_;
  bytesSince_ += float(length + kWireOverhead);
  if (!firstPacketSeen_) {
    lowest_ = highest_ = seq;
    lastChecked_ = seq - 1;
    lastLossSequence_ = seq;
    firstPacketSeen_ = true;
  }
  // Slides the ring so that the new sequence is its last. With lowest_ at 100, sequence 118 moves
  // it to 103 and clears the slots of 100 to 102; otherwise 116 and 117 would seem to have
  // arrived. The second bound ends the loop after one turn of the ring, however far the jump.
  if (seq >= lowest_ + kArrivalSlots) {
    const int64_t newLowest = seq - (kArrivalSlots - 1);
    for (int64_t s = lowest_; s < newLowest && s < lowest_ + kArrivalSlots; ++s) arrived_[s % kArrivalSlots] = false;
    lowest_ = newLowest;
  }
  arrived_[seq % kArrivalSlots] = true;
  arrivalTime_[seq % kArrivalSlots] = now;
  highest_ = std::max(highest_, seq);

  const float before = p_;
  if (!DetectLoss(std::round(rtt_))) {
    interval_[0] = float(std::max<int64_t>(highest_ - lastLossSequence_, 1));
    if (intervalCount_ > 0) {
      // History discounting (RFC 3448, 5.5): a long loss-free run weighs the
      // old intervals down.
      float iTot0, wTot0, iTot1, wTot1;
      WeightedSums(iTot0, wTot0, iTot1, wTot1);
      // Discounting starts once the open interval is more than twice the mean of the closed ones:
      // with a mean of 100, an open interval of 250 gives 0.8, and one of 400 or more gives 0.5.
      const float ratio = 2.0f * (iTot1 / wTot1) / interval_[0];
      currentDiscount_ = ratio < 1.0f ? std::max(ratio, 0.5f) : 1.0f;
    }
  }
  UpdateLossRate();
  // A rise in loss is reported at once instead of at the next countdown.
  if (p_ > before) FeedbackTimer(now);
}

bool FlowControl::DetectLoss(float threshold) {
  bool event = false;
  int64_t s = std::max({lastChecked_ + 1, beforeGap_ + 1, lowest_});
  // The newest three sequences wait, so that a datagram merely overtaken on the way can still fill
  // its gap.
  for (; s <= highest_ - 3; ++s) {
    if (!Arrived(s)) continue;
    const uint32_t after = ArrivalTime(s);
    if (beforeGap_ >= 0 && s > beforeGap_ + 1) {
      // Each missing sequence is placed in time between the arrivals around
      // the gap; one more than R after the last loss event starts a new one.
      const float span = float(s - beforeGap_);
      const float elapsed = float(int32_t(after - beforeGapTime_));
      for (int64_t m = std::max(beforeGap_ + 1, s - kLongestRun); m < s; ++m) {
        // With 10 arriving at 1000 ms and 14 at 1040, the missing 11, 12 and 13 are placed at
        // 1010, 1020 and 1030. At a threshold of 100 ms they make one loss event, which starts at
        // 11.
        const uint32_t t = beforeGapTime_ + uint32_t(RoundToInt(elapsed * float(m - beforeGap_) / span));
        if (!lossSeen_ || float(int32_t(t - lastLossTime_)) > threshold) {
          CloseInterval(float(m - lastLossSequence_));
          lastLossSequence_ = m;
          lastLossTime_ = t;
          lossSeen_ = true;
          event = true;
        }
      }
    }
    beforeGap_ = s;
    beforeGapTime_ = after;
    lastChecked_ = s;
  }
  return event;
}

void FlowControl::CloseInterval(float length) {
  // The discount in force becomes a lasting part of the history before the shift, and the interval
  // being closed takes it along through discount_[0].
  for (int i = 0; i <= kIntervals; ++i) discount_[i] *= currentDiscount_;
  // Runs from the oldest down, so that no entry is overwritten before it is copied.
  for (int i = kIntervals; i >= 2; --i) {
    interval_[i] = interval_[i - 1];
    discount_[i] = discount_[i - 1];
  }
  interval_[1] = std::max(length, 1.0f);
  discount_[1] = discount_[0];
  interval_[0] = 1.0f;
  discount_[0] = 1.0f;
  currentDiscount_ = 1.0f;
  intervalCount_ = std::min(intervalCount_ + 1, kIntervals);
}

// The first pair of sums includes the open interval and drops the oldest closed one; the second
// holds closed intervals only.
void FlowControl::WeightedSums(float& iTot0, float& wTot0, float& iTot1, float& wTot1) const {
  iTot0 = interval_[0];
  wTot0 = 1.0f;
  iTot1 = wTot1 = 0.0f;
  for (int i = 1; i <= intervalCount_; ++i) {
    if (i < intervalCount_) {
      iTot0 += kWeights[i] * discount_[i] * currentDiscount_ * interval_[i];
      wTot0 += kWeights[i] * discount_[i] * currentDiscount_;
    }
    iTot1 += kWeights[i - 1] * discount_[i] * interval_[i];
    wTot1 += kWeights[i - 1] * discount_[i];
  }
}

void FlowControl::UpdateLossRate() {
  if (intervalCount_ == 0) {
    p_ = 0.0f;
    return;
  }
  float iTot0, wTot0, iTot1, wTot1;
  WeightedSums(iTot0, wTot0, iTot1, wTot1);
  // The smaller rate wins, so a short open interval just after a loss does not raise it. With
  // weights of 1, an open interval of 10 and closed ones of 20 and 40 give 2/30 and 2/60, and 2/60
  // is taken.
  p_ = std::min(wTot0 / iTot0, wTot1 / iTot1);
}

// Before the first round trip sample the period is 0, so each tick runs the timer.
void FlowControl::Tick(uint32_t now) {
  feedbackCountdown_ -= int32_t(now - lastTickTime_);
  lastTickTime_ = now;
  if (feedbackCountdown_ <= 0) FeedbackTimer(now);
}

void FlowControl::FeedbackTimer(uint32_t now) {
  // With nothing received no new report falls due, but the countdown starts again. 3000 bytes in
  // 100 ms give 30000 bytes per second.
  if (packetsSince_ > 0) {
    const uint32_t elapsed = std::max<uint32_t>(now - lastFeedbackTime_, 1);
    xRecv_ = bytesSince_ / (float(elapsed) * 0.001f);
    packetsSince_ = 0;
    bytesSince_ = 0.0f;
    lastFeedbackTime_ = now;
    feedbackDue_ = true;
  }
  feedbackCountdown_ = RoundToInt(rtt_);
}

bool FlowControl::TakeFeedback(unsigned char out[kFeedbackSize]) {
  if (!feedbackDue_) return false;
  feedbackDue_ = false;
  out[0] = kRecordRateFeedback;
  out[1] = 6;
  uint32_t bits;
  std::memcpy(&bits, &p_, 4);
  StoreLE32(out + 2, bits);
  // The field has 16 bits, so higher rates are reported as 65535.
  StoreLE16(out + 6, static_cast<uint16_t>(ClampToInt(std::round(xRecv_), 0, 0xFFFF)));
  return true;
}

void BandwidthEstimator::OnSend(uint32_t now, uint32_t length, uint32_t deliveredSum) {
  delivered_ = static_cast<uint16_t>(std::min<uint32_t>(deliveredSum / 10, 0xFFFF));
  if (!started_) {
    started_ = true;
    windowStart_ = lastSend_ = now;
  }
  // A window closes only on a send, and the datagram that closes it counts in the next one.
  if (now - windowStart_ > 1000) {
    windowRate_ = windowBytes_;
    smoothedRate_ = smoothedRate_ == 0.0f ? float(windowRate_) : 0.1f * float(windowRate_) + 0.9f * smoothedRate_;
    windowStart_ = now;
    windowBytes_ = 0;
  }
  windowBytes_ += length + FlowControl::kWireOverhead;
  // The probe runs down by the time between sends, so it can end only on a send or through
  // EndProbe.
  if (probeCountdown_ > 0) {
    probeCountdown_ -= int32_t(now - lastSend_);
    if (probeCountdown_ <= 0) {
      probeCountdown_ = -1;
      TakeDeliveredAsCapacity();
    }
  }
  lastSend_ = now;
}

void BandwidthEstimator::EndProbe(bool keep) {
  probeCountdown_ = -1;
  // Even a capacity to be kept gives way when this machine already sends faster than it.
  if (!keep || float(capacity_) < smoothedRate_) TakeDeliveredAsCapacity();
}

void BandwidthEstimator::TakeDeliveredAsCapacity() {
  capacity_ = std::max<uint32_t>(uint32_t(std::lround(float(delivered_) * 0.9f)), kMinCapacity);
}

}  // namespace vv::net

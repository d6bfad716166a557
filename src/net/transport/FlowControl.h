#pragma once

// Paces one connection's datagrams by TCP-friendly rate control (RFC 3448).
// The receiving side counts loss events and the receive rate and reports
// them in a rate feedback record [15][6][p, 32-bit float][X_recv, 16-bit];
// the sending side turns the reports and its round trip into an allowed
// rate X, capped further by a delay-based cut and, in capacity-cap mode, by
// the connection's share of this machine's measured capacity.
//
// Times are milliseconds of the local clock, rates bytes per second; the
// arithmetic stays in 32-bit floats. X is unset (-1) until the second
// feedback: until then datagrams go 0.03 s apart with no byte budget.

#include <cstddef>
#include <cstdint>

namespace vv::net {

class FlowControl {
 public:
  static constexpr size_t kFeedbackSize = 8;
  // Bytes a datagram costs on the wire beyond its own (IP and UDP headers).
  static constexpr uint32_t kWireOverhead = 28;
  static constexpr int kIntervals = 8;
  static constexpr int kArrivalSlots = 16;

  // Sender side.
  void OnRttSample(uint32_t ms);
  // A received [15][6] record. False (and nothing changes) when it is not
  // one, or when its p is not a number from 0 to 1: a peer could otherwise
  // set the rate to NaN.
  bool OnFeedback(const unsigned char* record, uint32_t now);
  void OnSend(uint32_t now, uint32_t length, uint32_t trailingBytes);
  // Seconds between datagrams: the last datagram's size / X, 0.03 to 0.15.
  float PacketInterval() const;
  uint32_t NextSendTime() const { return nextSendTime_; }
  // Bytes the next datagram may carry after `ms` milliseconds, never below 0.
  int32_t BytesAllowed(uint32_t ms) const;
  // Set by the transport's route computation.
  void SetCapacityCap(bool capMode, uint32_t shareBytesPerSecond) {
    capacityCapMode_ = capMode;
    capacityShare_ = shareBytesPerSecond;
  }

  // Receiver side. `sequence` is the datagram's widened sequence number.
  void OnPacketReceived(uint32_t sequence, uint32_t length, uint32_t now);
  void Tick(uint32_t now);
  void FeedbackTimer(uint32_t now);
  // Writes the feedback record when one is due; false otherwise.
  bool TakeFeedback(unsigned char out[kFeedbackSize]);
  bool FeedbackDue() const { return feedbackDue_; }

  float AllowedRate() const { return x_; }
  float LossEventRate() const { return p_; }
  float ReceiveRate() const { return xRecv_; }
  float SmoothedRtt() const { return rtt_; }
  float SmoothedSize() const { return s_; }

 private:
  bool Arrived(int64_t sequence) const;
  uint32_t ArrivalTime(int64_t sequence) const;
  bool DetectLoss(float threshold);
  void CloseInterval(float length);
  void WeightedSums(float& iTot0, float& wTot0, float& iTot1, float& wTot1) const;
  void UpdateLossRate();

  // Loss history; index 0 is the current interval.
  float interval_[kIntervals + 1] = {1.0f};
  float discount_[kIntervals + 1] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  float currentDiscount_ = 1.0f;
  int intervalCount_ = 0;
  float p_ = 0.0f;
  bool arrived_[kArrivalSlots] = {};
  uint32_t arrivalTime_[kArrivalSlots] = {};
  int64_t lowest_ = 0;
  int64_t lastChecked_ = -1;
  int64_t highest_ = 0;
  int64_t beforeGap_ = -1;
  uint32_t beforeGapTime_ = 0;
  bool lossSeen_ = false;
  uint32_t lastLossTime_ = 0;
  int64_t lastLossSequence_ = 0;
  bool firstPacketSeen_ = false;

  // Receive rate.
  uint32_t packetsSince_ = 0;
  float bytesSince_ = 0.0f;
  uint32_t lastFeedbackTime_ = 0;
  int32_t feedbackCountdown_ = 0;
  uint32_t lastTickTime_ = 0;
  float xRecv_ = 0.0f;
  bool feedbackDue_ = false;

  // Round trip.
  float latestRtt_ = 1.0f;
  float rtt_ = 0.0f;
  float rttSeconds_ = 0.001f;
  float sqrtRtt_ = 0.0f;
  float minRtt_ = 10000.0f;

  // Rate.
  float x_ = -1.0f;
  float s_ = 0.0f;
  float lastSize_ = 0.0f;
  float lastTrailing_ = 0.0f;
  uint32_t nextSendTime_ = 0;
  uint32_t lastDoubling_ = 0;
  bool noFeedbackYet_ = true;
  float lastP_ = 0.0f;
  float lastXRecv_ = 0.0f;
  uint32_t capacityShare_ = 0;
  bool capacityCapMode_ = false;
};

// What this machine sends, in one-second windows, and during a capacity
// probe an estimate of its upstream capacity from what the peers report
// having received. One per transport.
class BandwidthEstimator {
 public:
  static constexpr uint32_t kMinCapacity = 8192;
  static constexpr int32_t kProbeMs = 20000;

  // Every datagram sent; `deliveredSum` is the sum of the connections'
  // delivered rates.
  void OnSend(uint32_t now, uint32_t length, uint32_t deliveredSum);
  uint32_t Capacity() const { return capacity_ < kMinCapacity ? kMinCapacity : capacity_; }
  // A capacity known beforehand (a measured link in a test); the next
  // probe replaces it.
  void SetCapacity(uint32_t bytesPerSecond) { capacity_ = bytesPerSecond; }
  void StartProbe() { probeCountdown_ = kProbeMs; }
  void EndProbe(bool keep);
  bool Probing() const { return probeCountdown_ > 0; }
  float SmoothedRate() const { return smoothedRate_; }
  uint32_t WindowRate() const { return windowRate_; }

 private:
  void TakeDeliveredAsCapacity();

  bool started_ = false;
  uint32_t lastSend_ = 0;
  uint32_t windowStart_ = 0;
  uint32_t windowBytes_ = 0;
  uint32_t windowRate_ = 0;
  float smoothedRate_ = 0.0f;
  int32_t probeCountdown_ = -1;
  uint32_t capacity_ = kMinCapacity;
  uint16_t delivered_ = 0;
};

}  // namespace vv::net

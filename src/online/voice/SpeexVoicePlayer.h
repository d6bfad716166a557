#pragma once

// The voice player every player of a session gets: for a remote player,
// the ring of the frames its machine sent, a Speex narrowband decoder with
// perceptual enhancement, and the adaptive playout delay that holds its
// playback behind its frames' lateness.
//
// Threads: StoreBlock runs on the transport thread, the rest in the
// network tick; the ring's lock guards the ring between them.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "online/voice/VoicePlayer.h"
#include "online/voice/VoiceReceiveRing.h"

struct SpeexBits;

namespace vv {

// The jitter settings the estimate reads ("Network" section).
struct VoiceJitterSettings {
  int maxDelay = 10;
  int maxVariation = 10;
  int initialVariation = 2;
};

class SpeexVoicePlayer : public VoicePlayer {
 public:
  // Smoothing of the lateness estimate.
  static constexpr float kAlpha = 0.0019980073f;
  static constexpr float kBeta = 0.99800199f;
  // Ten missing frames are concealed; the eleventh ends the talking.
  static constexpr int kMaxConcealed = 10;

  SpeexVoicePlayer(uint64_t userId, int32_t controllerPort, bool local);
  ~SpeexVoicePlayer() override;
  SpeexVoicePlayer(const SpeexVoicePlayer&) = delete;
  SpeexVoicePlayer& operator=(const SpeexVoicePlayer&) = delete;

  // A change of the voice mode empties the ring.
  void OnVoiceInfoChanged() override;
  // The ring's storage, when the player is added as a remote player.
  bool PrepareReceiveRing(size_t slotSize, int slots, BinnedHeap& heap) override;

  // Stores a trailing voice block that ValidVoiceBlock accepted.
  void StoreBlock(const uint8_t* block, size_t length);
  void EstimateDelay(const VoiceJitterSettings& settings);
  // One frame of the decoder's frame size into out: decoded speech, the
  // decoder's concealment of a missing frame, or (while held back) zeros.
  void DecodeFrame(SpeexBits* bits, float* out);

  VoiceReceiveRing& Ring() { return ring_; }
  std::mutex& RingLock() { return ringLock_; }
  int FrameSize() const { return frameSize_; }
  int Clock() const { return clock_; }
  int NextFrameNumber() const { return next_; }
  int Delay() const { return delay_; }
  int MissingCount() const { return missing_; }
  float MeanLateness() const { return mean_; }
  float Variation() const { return variation_; }

 private:
  // The frame due now, or null (no speech, or missing); ringLock_ held.
  const uint8_t* NextFrame();
  int32_t WindowStart() const;

  VoiceReceiveRing ring_;
  std::mutex ringLock_;
  void* decoder_ = nullptr;
  int clock_ = 0;
  int next_ = 0;
  int newestAtLastEstimate_ = -1;
  int missing_ = 0;
  float mean_ = 0.0f;
  float variation_ = 0.0f;
  float previous_ = 0.0f;
  float trend_ = 0.0f;
  int delay_ = 0;
  int frameSize_ = 160;
};

// Whether a trailing voice block from a peer may be read: at least its
// six-byte header, at most 8 frames, mask bits only below the count, room
// for 20 bytes per set mask bit, and frame numbers in the range a sender
// can reach.
bool ValidVoiceBlock(const uint8_t* block, size_t length);

// Frame numbers a block may carry: a sender counts from 0, 50 a second.
inline constexpr int32_t kMaxVoiceFrameNumber = 1 << 30;

}  // namespace vv

/*
 * Checks and stores the voice frames a peer sends and plays them back one frame at a time.
 * StoreBlock files frames in the ring by number, EstimateDelay turns the newest number and the
 * playback clock into a delay, and DecodeFrame uses that delay to decide which frame is due. While
 * the player is silent, next_ is lined up anew; while it talks, next_ just steps on, so delay
 * changes take effect between bursts of speech. ringLock_ covers the ring, which is filled on
 * another thread.
 */
#include "online/voice/SpeexVoicePlayer.h"

#include <speex/speex.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "net/replication/ReplicatedVoiceInfo.h"

namespace vv {

namespace {

// Bytes of one encoded frame in a block (the codec's sub-mode 3).
constexpr size_t kFrameBytes = 20;
constexpr size_t kBlockHeader = 6;
constexpr int kMaxBlockFrames = 8;
// A peer that jumps its frame numbers far ahead would otherwise have the
// estimate smooth over every skipped frame in one tick; this many steps
// forget the old state to within e^-2 and cost a few microseconds.
constexpr int kMaxSmoothingSteps = 1024;

// The first frame number travels with its lowest byte first, whatever the machine's own byte
// order.
int32_t ReadFirst(const uint8_t* block) {
  return int32_t(uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24);
}

// Sums are made in 64 bits and saturated here, because signed overflow of an int is undefined.
int ClampToInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

bool ValidVoiceBlock(const uint8_t* block, size_t length) {
  if (!block || length < kBlockHeader) return false;
  int32_t first = ReadFirst(block);
  unsigned mask = block[4];
  int count = block[5];
  // The count is tested before the shift, since shifting by a count byte of 32 or more would be
  // undefined.
  if (count > kMaxBlockFrames || (mask >> count) != 0) return false;
  // Only set mask bits carry bytes: count 3 with mask binary 101 needs 6 + 2 * 20 = 46. A longer
  // block is accepted.
  if (kBlockHeader + kFrameBytes * size_t(std::popcount(mask)) > length) return false;
  // The upper bound leaves room for first + k to stay within the range for every frame of the
  // block.
  return first >= 0 && first <= kMaxVoiceFrameNumber - kMaxBlockFrames;
}

SpeexVoicePlayer::SpeexVoicePlayer(uint64_t userId, int32_t controllerPort, bool local)
    : VoicePlayer(userId, controllerPort, local) {
  decoder_ = speex_decoder_init(&speex_nb_mode);
  int enhancement = 1;
  speex_decoder_ctl(decoder_, SPEEX_SET_ENH, &enhancement);
  speex_decoder_ctl(decoder_, SPEEX_GET_FRAME_SIZE, &frameSize_);
}

SpeexVoicePlayer::~SpeexVoicePlayer() { speex_decoder_destroy(decoder_); }

void SpeexVoicePlayer::OnVoiceInfoChanged() {
  const ReplicatedVoiceInfo* info = VoiceInfo();
  if (!info || !info->Mode.Changed()) return;
  std::lock_guard lock(ringLock_);
  ring_.Clear();
}

bool SpeexVoicePlayer::PrepareReceiveRing(size_t slotSize, int slots, BinnedHeap& heap) {
  std::lock_guard lock(ringLock_);
  // The size is capped before it is narrowed to int.
  return ring_.Allocate(int(std::min<size_t>(slotSize, 4096)), slots, &heap);
}

void SpeexVoicePlayer::StoreBlock(const uint8_t* block, size_t length) {
  if (!ValidVoiceBlock(block, length)) return;
  int32_t first = ReadFirst(block);
  unsigned mask = block[4];
  int count = block[5];
  const uint8_t* frame = block + kBlockHeader;
  std::lock_guard lock(ringLock_);
  for (int k = 0; k < count; ++k) {
    if (mask & (1u << k)) {
      ring_.Store(first + k, frame);
      frame += kFrameBytes;
    } else {
      // A silent frame has a number but no bytes, so the read position stays put. Storing it as
      // empty lets NextFrame tell silence from a frame that never came.
      ring_.StoreEmpty(first + k);
    }
  }
}

void SpeexVoicePlayer::EstimateDelay(const VoiceJitterSettings& settings) {
  int32_t d;
  {
    std::lock_guard lock(ringLock_);
    d = ring_.Newest();
  }
  int32_t c = newestAtLastEstimate_;
  // Lateness is the playback clock less the newest frame's number, in frames.
  float x0 = float(int64_t(clock_) - d);
  // Seeds the estimate from a single measurement. While the ring has no frame, d is -1 too, so the
  // next call seeds again.
  if (c == -1) {
    mean_ = x0;
    previous_ = x0;
    variation_ = float(settings.initialVariation);
    trend_ = 0.0f;
  } else if (d > c) {
    int64_t n = int64_t(d) - c;
    // The change in lateness is spread evenly over the n frames that arrived since the last
    // estimate.
    float g = (x0 - previous_) / float(n);
    float x = x0;
    for (int64_t i = 0, steps = std::min<int64_t>(n, kMaxSmoothingSteps); i < steps; ++i) {
      trend_ = trend_ * kBeta + g * kAlpha;
      mean_ = x * kAlpha + mean_ * kBeta + trend_;
      variation_ = variation_ * kBeta + std::fabs(mean_ - x) * kAlpha;
      x += 1.0f;
    }
    // A mean that strays further than maxDelay from the current lateness is dropped for the
    // measured value, instead of creeping back at the slow smoothing rate.
    if (mean_ > x0 + float(settings.maxDelay) || mean_ < x0 - float(settings.maxDelay)) mean_ = x0;
    if (variation_ > float(settings.maxVariation)) variation_ = float(settings.initialVariation);
    previous_ = x0;
  }
  newestAtLastEstimate_ = d;
  // Four times the variation is the margin for late frames: a mean of 3 and a variation of 2 give
  // a delay of 11.
  float delay = std::round(mean_ + 4.0f * variation_);
  // Converting a float that is not finite or does not fit an int is undefined, hence the test and
  // the clamp.
  delay_ = int(std::isfinite(delay) ? std::clamp(delay, -float(kMaxVoiceFrameNumber), float(kMaxVoiceFrameNumber)) : 0.0f);
}

int32_t SpeexVoicePlayer::WindowStart() const {
  int32_t newest = ring_.Newest();
  // The oldest number the ring can still hold: newest 100 with 32 slots gives 69. An empty ring
  // gives -1.
  return newest == -1 ? -1 : std::max(0, newest - (ring_.SlotCount() - 1));
}

// Uses up one frame number per call, found or not, so that playback keeps its pace. A null result
// with talking still set means the frame is missing and is to be concealed.
const uint8_t* SpeexVoicePlayer::NextFrame() {
  const uint8_t* data = nullptr;
  int32_t lo = WindowStart();
  if (lo <= next_ && next_ <= ring_.Newest() && ring_.Present(next_)) {
    missing_ = 0;
    if (ring_.Empty(next_)) {
      talking = false;
    } else {
      if (!talking) {
        talking = true;
        // A new burst does not follow on from the last one, so the decoder's memory of it is
        // cleared.
        speex_decoder_ctl(decoder_, SPEEX_RESET_STATE, nullptr);
      }
      data = ring_.SlotData(next_);
    }
  } else {
    if (missing_ < std::numeric_limits<int>::max()) ++missing_;
    if (missing_ > kMaxConcealed) talking = false;
  }
  next_ = ClampToInt(int64_t(next_) + 1);
  return data;
}

void SpeexVoicePlayer::DecodeFrame(SpeexBits* bits, float* out) {
  bool withData = false;
  {
    std::lock_guard lock(ringLock_);
    if (!talking) {
      // Silent: line the next frame up with the clock less the delay,
      // never behind the ring's window.
      int32_t lo = WindowStart();
      if (next_ < lo) next_ = lo;
      // Skips ahead when playback has fallen behind: clock 100, delay 8 and next 80 move next to
      // 92.
      if (int64_t(clock_) > int64_t(next_) + delay_) next_ = ClampToInt(int64_t(clock_) - delay_);
      if (int64_t(clock_) < int64_t(next_) + delay_) {
        std::fill(out, out + frameSize_, 0.0f);
        return;
      }
    }
    const uint8_t* data = NextFrame();
    clock_ = ClampToInt(int64_t(clock_) + 1);
    if (!talking) return;
    if (data) {
      // The bits are copied out under the lock because data points into a ring slot that
      // StoreBlock may overwrite. The slower decoding below runs without it.
      speex_bits_read_from(bits, reinterpret_cast<const char*>(data), int(kFrameBytes));
      withData = true;
    }
  }
  // Without bits the decoder conceals the missing frame.
  speex_decode(decoder_, withData ? bits : nullptr, out);
  speex_bits_reset(bits);
}

}  // namespace vv

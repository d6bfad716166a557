// Voice mail: up to ten seconds of talking recorded into one buffer, burst
// by burst, and played back frame by frame through a decoder of its own.

#include <speex/speex.h>

#include <algorithm>
#include <cstring>

#include "online/voice/VoiceCodec.h"

namespace vv {

namespace {

struct MailHeader {
  int32_t start = 0;
  int32_t frames = 0;
  int32_t bytes = 0;
};

uint16_t Read16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

}  // namespace

void VoiceCodec::WriteMailHeader(size_t at, int32_t first, int32_t frames, int32_t bytes) {
  uint8_t* p = voiceMail_ + at;
  for (int32_t value : {first, frames, bytes}) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(uint32_t(value) >> 8);
    p += 2;
  }
}

void VoiceCodec::RecordVoiceMail(int32_t) {
  std::lock_guard guard(Lock());
  state_ = kMailRecording;
  voiceMailFrames_ = 0;
  burstStart_ = -1;
  speex_bits_reset(&encoderBits_);
  voiceMailPosition_ = 0;
}

void VoiceCodec::RecordFrame() {
  DetectTalking();
  if (talking_) {
    EncodeFrame();
    if (burstStart_ < 0) burstStart_ = voiceMailFrames_;
  } else {
    if (burstStart_ >= 0) {
      CloseBurst();
      burstStart_ = -1;
    }
    speex_bits_reset(&encoderBits_);
  }
  ++voiceMailFrames_;
  if (voiceMailFrames_ < voiceMailFrameLimit_) return;
  state_ = kMailIdle;
  if (burstStart_ >= 0) {
    CloseBurst();
    burstStart_ = -1;
  }
  speex_bits_reset(&encoderBits_);
  WriteMailHeader(voiceMailPosition_, voiceMailFrames_, 0, int32_t(kMailHeader));
  voiceMailPosition_ += kMailHeader;
}

void VoiceCodec::CloseBurst() {
  // Room is kept for the end header behind the burst: a player who talks
  // through all ten seconds would otherwise need six bytes more than the
  // buffer has. The burst then keeps the whole frames that fit.
  const size_t frameBytes = sendRing_.SlotSize();
  const size_t used = voiceMailPosition_ + 2 * kMailHeader;
  const size_t room = used < voiceMailSize_ ? (voiceMailSize_ - used) / frameBytes * frameBytes : 0;
  const int n = speex_bits_write_whole_bytes(&encoderBits_, reinterpret_cast<char*>(voiceMail_ + voiceMailPosition_ + kMailHeader),
                                             int(room));
  const int32_t frames = std::min<int32_t>(voiceMailFrames_ - burstStart_, int32_t(size_t(n) / frameBytes));
  WriteMailHeader(voiceMailPosition_, burstStart_, frames, n + int32_t(kMailHeader));
  voiceMailPosition_ += size_t(n) + kMailHeader;
}

void VoiceCodec::PlayVoiceMail(int32_t) {
  std::lock_guard guard(Lock());
  state_ = kMailPlaying;
  speex_bits_reset(&mailBits_);
  voiceMailFrames_ = 0;
  voiceMailPosition_ = 0;
  outputPosition_ = frameSize_;
}

void VoiceCodec::PlayMailFrame() {
  std::lock_guard guard(Lock());
  const size_t frameBytes = size_t(frameSize_) * sizeof(int16_t);
  // A header that does not lie wholly inside the buffer, or names more
  // bytes than the buffer has, ends the playback like the end header.
  auto headerAt = [&](size_t at, MailHeader& h) {
    if (at + kMailHeader > voiceMailSize_) return false;
    h.start = Read16(voiceMail_ + at);
    h.frames = Read16(voiceMail_ + at + 2);
    h.bytes = Read16(voiceMail_ + at + 4);
    return h.bytes >= int32_t(kMailHeader) && at + size_t(h.bytes) <= voiceMailSize_;
  };
  MailHeader h;
  bool valid = headerAt(voiceMailPosition_, h);
  if (valid && h.frames > 0) {
    MailHeader next;
    const size_t nextAt = voiceMailPosition_ + size_t(h.bytes);
    if (headerAt(nextAt, next) && voiceMailFrames_ == next.start) {
      voiceMailPosition_ = nextAt;
      h = next;
    }
  }
  if (!valid || h.frames == 0) {
    std::memcpy(outputFrame_, silence_, frameBytes);
    state_ = kMailIdle;
    outputPosition_ = 0;
    return;
  }
  if (voiceMailFrames_ == h.start)
    speex_bits_read_from(&mailBits_, reinterpret_cast<const char*>(voiceMail_ + voiceMailPosition_ + kMailHeader),
                         h.bytes - int32_t(kMailHeader));
  // Frames before a burst's start are silence too (the first burst may
  // start after some silent frames).
  if (voiceMailFrames_ >= h.start && voiceMailFrames_ < h.start + h.frames) {
    speex_decode_int(mailDecoder_, &mailBits_, outputFrame_);
  } else {
    speex_bits_reset(&mailBits_);
    std::memcpy(outputFrame_, silence_, frameBytes);
  }
  ++voiceMailFrames_;
  outputPosition_ = 0;
}

}  // namespace vv

#pragma once

// The speech side of voice chat. Sending: the captured samples are cut
// into frames of 20 ms, each cleaned by the preprocessor (noise suppression,
// automatic gain, voice activity), judged talking or not, and, when talking,
// encoded into 20 bytes of narrowband speech and kept in the send ring; each
// datagram to a peer carries the frames that peer has not had yet. Voice
// mail records the talking stretches of up to ten seconds into one buffer
// and plays them back. The local player's voice mode moves the codec
// between off, voice chat and voice mail.
//
// The receiving side (decoding, jitter, mixing) and the audio device build
// on this class. Voice is outside the simulation: nothing here draws random
// numbers or touches the race.
//
// Trailing voice block behind a datagram's records:
//   [first frame number, 32-bit LE][present mask][count][20 bytes a frame]
// count covers first .. first + count - 1; mask bit k says frame first + k
// is carried (clear: the sender was silent). Six bytes with count 0 say
// nothing new was captured.
//
// Voice mail: bursts of [first frame, 16-bit LE][frames, 16-bit LE]
// [bytes including this header, 16-bit LE][the burst's encoded frames],
// closed by [frame count][0][6].

#include <speex/speex_bits.h>

#include <atomic>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <vector>

#include "online/voice/VoiceManager.h"
#include "online/voice/VoiceSendRing.h"

struct SpeexPreprocessState_;

namespace vv {

class BinnedHeap;

class VoiceCodec : public VoiceManager {
 public:
  enum State : int32_t {
    kOff = 0,
    kVoiceChat = 2,
    kMailPlaying = 5,
    kMailRecording = 6,
    kMailIdle = 7,
  };
  static constexpr size_t kBlockHeader = 6;
  // Six header bytes and eight frames of 20 bytes.
  static constexpr size_t kMaxBlockBytes = kBlockHeader + VoiceSendRing::kSlots * 20;
  static constexpr size_t kMailHeader = 6;

  // The rings, frames and voice-mail buffer come from the voice heap.
  explicit VoiceCodec(BinnedHeap& voiceHeap);
  ~VoiceCodec() override;

  void Update(int32_t elapsedMs) override;
  void AddRemotePlayer(VoicePlayer* player) override;
  void RemoveRemotePlayer(VoicePlayer* player) override;
  size_t WriteVoiceBlock(unsigned char* out, size_t room, int32_t peerId) override;
  bool HasVoiceFor(int32_t peerId) override;
  void RecordVoiceMail(int32_t port) override;
  void PlayVoiceMail(int32_t port) override;
  float GetVoiceInputVolume() const override;

  // Captured 16-bit samples; each full frame is chatted, recorded or
  // dropped by state.
  void FeedSamples(const int16_t* samples, size_t count);
  // The next frame of voice-mail playback into the output frame (state 5).
  void PlayMailFrame();

  // The talking level (from 0 to 90) of the settings ("Network",
  // "VoiceTalkingLevel"), read for each frame; a test or the options may
  // set it here.
  void SetTalkingLevel(float level) { talkingLevel_ = level; hasTalkingLevel_ = true; }
  float TalkingLevel() const;
  // One frame's talking decision from its voice activity and loudness,
  // with the hang-over count of frames since speech began to fade (limit:
  // the frames it may fade before talking ends).
  static void NextTalking(bool voice, bool loud, int32_t limit, int32_t& hangOver, bool& talking);
  // The automatic gain's bound in whole decibels for a talking level.
  static int32_t GainCapDecibels(float talkingLevel);

  // The automatic gain's bound the preprocessor holds now (decibels).
  int32_t PreprocessorGainCap();
  int32_t CodecState() const { return state_; }
  bool Talking() const { return talking_; }
  int32_t HangOver() const { return hangOver_; }
  int32_t FrameSize() const { return frameSize_; }
  int32_t BitsPerFrame() const { return bitsPerFrame_; }
  int32_t BitRate() const { return bitRate_; }
  size_t FrameBytes() const { return sendRing_.SlotSize(); }
  int32_t SendNewest();
  uint32_t SendPresentBits();
  // The peer's last sent frame; -2 when the peer has no entry.
  int32_t LastSentTo(uint32_t peerId);
  size_t SendEntryCount();

  const uint8_t* VoiceMail() const { return voiceMail_; }
  size_t VoiceMailSize() const { return voiceMailSize_; }
  size_t VoiceMailPosition() const { return voiceMailPosition_; }
  int32_t VoiceMailFrameLimit() const { return voiceMailFrameLimit_; }
  int32_t VoiceMailFrames() const { return voiceMailFrames_; }
  const int16_t* OutputFrame() const { return outputFrame_; }
  int32_t OutputPosition() const { return outputPosition_; }

 protected:
  void SetState(int32_t state) { state_ = state; }
  int16_t* OutputFrameData() { return outputFrame_; }
  void SetOutputPosition(int32_t position) { outputPosition_ = position; }
  const int16_t* SilenceFrame() const { return silence_; }
  SpeexBits& DecoderBits() { return decoderBits_; }
  BinnedHeap& Heap() { return heap_; }

 private:
  struct SendEntry {
    int32_t lastSent;
    uint32_t peerId;
  };

  void DetectTalking();
  void EncodeFrame();
  void ChatFrame();
  void RecordFrame();
  void CloseBurst();
  void WriteMailHeader(size_t at, int32_t first, int32_t frames, int32_t bytes);
  void* HeapAlloc(size_t bytes);
  // After a send entry's last frame changed, or entries came or went.
  void UpdateLeastSent();

  BinnedHeap& heap_;
  int32_t hangOver_ = 0;
  bool talking_ = false;
  void* encoder_ = nullptr;
  SpeexPreprocessState_* preprocessor_ = nullptr;
  SpeexBits encoderBits_{};
  char* encoderBitsBuffer_ = nullptr;
  SpeexBits decoderBits_{};
  // Voice-mail playback's own decoder, so that it never disturbs a remote
  // player's.
  void* mailDecoder_ = nullptr;
  SpeexBits mailBits_{};
  int32_t captureFill_ = 0;
  int16_t* captureFrame_ = nullptr;
  int16_t* outputFrame_ = nullptr;
  int32_t outputPosition_ = 0;
  int32_t frameSize_ = 0;
  int32_t bitsPerFrame_ = 0;
  int32_t bitRate_ = 0;
  uint8_t* voiceMail_ = nullptr;
  size_t voiceMailSize_ = 0;
  size_t voiceMailPosition_ = 0;
  int32_t voiceMailFrameLimit_ = 0;
  int32_t voiceMailFrames_ = 0;
  int32_t burstStart_ = -1;
  float inputLevel_ = 0.0f;
  int32_t state_ = kVoiceChat;
  int16_t* silence_ = nullptr;
  VoiceSendRing sendRing_;
  std::vector<SendEntry> sendEntries_;
  // Read by HasVoiceFor without the lock, which the encoder holds for most
  // of each frame: the newest frame that holds talking, and the least last
  // frame sent to any peer. While the first is not above the second no peer
  // lacks a talking frame.
  std::atomic<int32_t> newestTalking_{-1};
  std::atomic<int32_t> leastSent_{INT32_MAX};
  float talkingLevel_ = 15.0f;
  bool hasTalkingLevel_ = false;
};

}  // namespace vv

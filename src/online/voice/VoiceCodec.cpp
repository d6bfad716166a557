/*
 * Turns captured samples into numbered voice frames and packs them for each peer. FeedSamples
 * gathers whole frames; in voice chat each one goes through DetectTalking and, if the player
 * talks, the encoder, into the send ring. The transport then asks HasVoiceFor and WriteVoiceBlock,
 * which use a send entry per peer to find the frames that peer has not been sent. Update follows
 * the single local player's mode and switches state_, which decides what becomes of captured
 * frames. Lock() guards the ring, the entries and the state; two atomics let HasVoiceFor answer
 * early without it.
 */
#include "online/voice/VoiceCodec.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/SettingsStore.h"
#include "core/BinnedHeap.h"
#include "core/FatalError.h"
#include "online/voice/VoicePlayer.h"

namespace vv {

namespace {

// Narrowband sub-mode of quality 3: 160 bits, 8000 bit/s.
constexpr int kSubMode = 3;
constexpr int kQuality = 3;
constexpr int kSampleRate = 8000;
constexpr float kGainLevel = 8000.0f;
constexpr int kReceiveSlots = 32;
// Voice mail holds ten seconds: the frame limit is this many samples over
// the frame size.
constexpr int kMailSamples = 80000;

}  // namespace

// The order matters: the encoder supplies the frame size and bit rate that the buffers, the ring
// and the preprocessor are sized by.
VoiceCodec::VoiceCodec(BinnedHeap& voiceHeap) : heap_(voiceHeap) {
  encoder_ = speex_encoder_init(&speex_nb_mode);
  int quality = kQuality;
  speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
  speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &frameSize_);
  speex_encoder_ctl(encoder_, SPEEX_GET_BITRATE, &bitRate_);

  // Ten seconds of encoded speech in bytes, plus the header: 8000 bit/s gives 10000.
  voiceMailSize_ = size_t(bitRate_) * 10 / 8 + kMailHeader;
  voiceMail_ = static_cast<uint8_t*>(HeapAlloc(voiceMailSize_));
  int modeFrameSize = 0;
  speex_mode_query(&speex_nb_mode, SPEEX_MODE_FRAME_SIZE, &modeFrameSize);
  voiceMailFrameLimit_ = modeFrameSize > 0 ? kMailSamples / modeFrameSize : 0;

  const size_t frameBytes = size_t(frameSize_) * sizeof(int16_t);
  silence_ = static_cast<int16_t*>(HeapAlloc(frameBytes));
  captureFrame_ = static_cast<int16_t*>(HeapAlloc(frameBytes));
  outputFrame_ = static_cast<int16_t*>(HeapAlloc(frameBytes));

  // The query reads the sub-mode from this variable and overwrites it with the bits per frame: 3
  // goes in and 160 comes out, so a ring slot is 20 bytes.
  bitsPerFrame_ = kSubMode;
  speex_mode_query(&speex_nb_mode, SPEEX_SUBMODE_BITS_PER_FRAME, &bitsPerFrame_);
  if (!sendRing_.Init(heap_, size_t(bitsPerFrame_ + 7) / 8)) FatalError("VoiceCodec: the voice heap is full");

  preprocessor_ = speex_preprocess_state_init(frameSize_, kSampleRate);
  int on = 1;
  float level = kGainLevel;
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_VAD, &on);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC, &on);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_DENOISE, &on);

  // The encoder's bits hold a whole voice-mail burst at most: their buffer
  // is the mail's size, from the voice heap, and never grows.
  encoderBitsBuffer_ = static_cast<char*>(HeapAlloc(voiceMailSize_));
  // Speex does not take ownership of a buffer passed this way, so the destructor returns it to the
  // voice heap itself.
  speex_bits_init_buffer(&encoderBits_, encoderBitsBuffer_, int(voiceMailSize_));
  speex_bits_init(&decoderBits_);
  speex_bits_init(&mailBits_);
  mailDecoder_ = speex_decoder_init(&speex_nb_mode);
  int enhance = 1;
  speex_decoder_ctl(mailDecoder_, SPEEX_SET_ENH, &enhance);
}

VoiceCodec::~VoiceCodec() {
  for (void* block : {static_cast<void*>(voiceMail_), static_cast<void*>(encoderBitsBuffer_), static_cast<void*>(silence_),
                      static_cast<void*>(captureFrame_), static_cast<void*>(outputFrame_)})
    if (block) heap_.FreeLocked(block);
  speex_encoder_destroy(encoder_);
  speex_decoder_destroy(mailDecoder_);
  speex_preprocess_state_destroy(preprocessor_);
  speex_bits_destroy(&encoderBits_);
  speex_bits_destroy(&decoderBits_);
  speex_bits_destroy(&mailBits_);
}

// The memory comes back zeroed. A full heap is fatal, so callers do not test the result.
void* VoiceCodec::HeapAlloc(size_t bytes) {
  void* block = heap_.AllocLocked(bytes);
  if (!block) FatalError("VoiceCodec: the voice heap is full");
  std::memset(block, 0, bytes);
  return block;
}

// A level set on this object wins over the settings store; without a store the member's own value
// serves.
float VoiceCodec::TalkingLevel() const {
  if (hasTalkingLevel_) return talkingLevel_;
  const SettingsStore* settings = SettingsStore::Instance();
  return settings ? settings->voiceTalkingLevel : talkingLevel_;
}

// The cap is the gain that lifts a signal lying right at the talking level to 8000. Level 30
// stands for an RMS of 1024, so the gain is about 7.8, or 18 dB. A result below 0 dB becomes 0.
int32_t VoiceCodec::GainCapDecibels(float talkingLevel) {
  // The bound is linear, 8000 / 2^((90 - level) / 6); the preprocessor takes
  // it in whole decibels.
  const double linear = kGainLevel / std::pow(2.0, (90.0 - double(talkingLevel)) / 6.0);
  const double decibels = std::round(20.0 * std::log10(linear));
  return decibels > 0.0 ? int32_t(decibels) : 0;
}

// Chunks may have any length: with frames of 160, a call with 200 samples completes one frame and
// keeps 40 for the next call. captureFrame_ and captureFill_ are touched outside the lock, so
// calls must not overlap.
void VoiceCodec::FeedSamples(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    captureFrame_[captureFill_++] = samples[i];
    if (captureFill_ < frameSize_) continue;
    captureFill_ = 0;
    // Taken per frame, not for the whole call, so the transport and the tick can get in between
    // frames. In any other state the full frame is simply dropped.
    std::lock_guard guard(Lock());
    if (state_ == kVoiceChat)
      ChatFrame();
    else if (state_ == kMailRecording)
      RecordFrame();
  }
}

void VoiceCodec::DetectTalking() {
  double sum = 0.0;
  // Measured first, because the preprocessor below rewrites captureFrame_ in place with gain and
  // noise reduction applied.
  for (int32_t i = 0; i < frameSize_; ++i) sum += double(captureFrame_[i]) * double(captureFrame_[i]);

  const float level = TalkingLevel();
  // Worked out for each frame, so a changed talking level takes effect at once.
  int32_t cap = GainCapDecibels(level);
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &cap);
  const bool voice = speex_preprocess_run(preprocessor_, captureFrame_) != 0;

  // The floor keeps the logarithm finite on digital silence.
  const double rms = std::max(std::sqrt(sum / double(frameSize_)), 0.01);
  // The scale runs downwards: an RMS of 1024 gives 30 and a quieter 32 gives 60, so loud means
  // below the talking level.
  inputLevel_ = float(90.0 - 6.0 * std::log2(rms));
  const bool loud = inputLevel_ < level;
  // The hang-over covers 1600 samples plus one frame, which is 11 frames of 160.
  const int32_t limit = 1600 / frameSize_ + 1;

  NextTalking(voice, loud, limit, hangOver_, talking_);
}

// Both signs together start talking at once and clear the count. A single sign keeps it going for
// up to limit frames. With neither, the count runs past the limit first: at limit 11 the 13th
// silent frame in a row after clear speech ends the talking.
void VoiceCodec::NextTalking(bool voice, bool loud, int32_t limit, int32_t& hangOver, bool& talking) {
  if (voice && loud) {
    hangOver = 0;
    talking = true;
  } else if (voice || loud) {
    ++hangOver;
    talking = hangOver <= limit;
  } else if (hangOver <= 0) {
    // Clean silence right after talking starts the count here, so that the
    // talker falls silent after the hang-over instead of never.
    if (talking) hangOver = 1;
  } else if (hangOver > limit) {
    talking = false;
    hangOver = 0;
  } else {
    ++hangOver;
  }
}

void VoiceCodec::EncodeFrame() {
  float samples[640];
  const int32_t n = std::min<int32_t>(frameSize_, int32_t(std::size(samples)));
  // Speex's float encoder expects samples at 16-bit scale, so they are converted without dividing.
  for (int32_t i = 0; i < n; ++i) samples[i] = float(captureFrame_[i]);
  speex_encode(encoder_, samples, &encoderBits_);
}

void VoiceCodec::ChatFrame() {
  DetectTalking();
  // Silent frames take a number as well, so that frame numbers keep time and the receiver can tell
  // a pause from a loss.
  const int32_t n = sendRing_.Advance();
  if (talking_) {
    EncodeFrame();
    sendRing_.SetPresent(n, true);
    speex_bits_write(&encoderBits_, reinterpret_cast<char*>(sendRing_.Slot(n)), int(sendRing_.SlotSize()));
    // Published last, once the slot is filled.
    newestTalking_.store(n, std::memory_order_release);
  } else {
    sendRing_.SetPresent(n, false);
  }
  // Empties the bits so that the next frame starts at the front of the fixed buffer.
  speex_bits_reset(&encoderBits_);
}

// The early test compares with the peer that is furthest behind, so passing it does not yet mean
// this peer lacks anything; the exact search under the lock decides. Frames that are all silent do
// not ask for a datagram.
bool VoiceCodec::HasVoiceFor(int32_t peerId) {
  // The transport asks for every connection not due for a send, several
  // times a pass: with voice off, or every talking frame sent, it answers
  // without waiting for a frame's encoding.
  if (newestTalking_.load(std::memory_order_acquire) <= leastSent_.load(std::memory_order_acquire)) return false;
  std::lock_guard guard(Lock());
  auto entry = std::find_if(sendEntries_.begin(), sendEntries_.end(),
                            [&](const SendEntry& e) { return e.peerId == uint32_t(peerId); });
  const int32_t newest = sendRing_.Newest();
  if (entry == sendEntries_.end() || newest < 0) return false;
  const int32_t first = std::max(entry->lastSent + 1, std::max(0, newest - (VoiceSendRing::kSlots - 1)));
  for (int32_t i = first; i <= newest; ++i)
    if (sendRing_.Present(i)) return true;
  return false;
}

size_t VoiceCodec::WriteVoiceBlock(unsigned char* out, size_t room, int32_t peerId) {
  std::lock_guard guard(Lock());
  size_t length = 0;
  auto entry = std::find_if(sendEntries_.begin(), sendEntries_.end(),
                            [&](const SendEntry& e) { return e.peerId == uint32_t(peerId); });
  const int32_t newest = sendRing_.Newest();
  if (entry != sendEntries_.end() && newest >= 0) {
    unsigned char block[kMaxBlockBytes];
    // Starts after the last frame sent, or at the oldest one the ring still holds if the peer is
    // further behind. The mask has eight bits, so kSlots must not exceed 8.
    const int32_t first = std::max(entry->lastSent + 1, std::max(0, newest - (VoiceSendRing::kSlots - 1)));
    uint8_t mask = 0;
    uint8_t count = 0;
    size_t at = kBlockHeader;
    // With lastSent 20, newest 23 and frame 22 silent, first is 21, count is 3 and the mask is
    // binary 101, followed by the bytes of frames 21 and 23.
    for (int32_t i = first; i <= newest; ++i, ++count) {
      if (!sendRing_.Present(i)) continue;
      mask = uint8_t(mask | (1u << (i - first)));
      std::memcpy(block + at, sendRing_.Slot(i), sendRing_.SlotSize());
      at += sendRing_.SlotSize();
    }
    // Lowest byte first, as ReadFirst on the receiving side puts it together.
    for (int b = 0; b < 4; ++b) block[b] = uint8_t(uint32_t(first) >> (8 * b));
    block[4] = mask;
    block[5] = count;
    // A block that does not fit is not sent, and its frames wait for the
    // next datagram.
    if (at <= room && out) {
      std::memcpy(out, block, at);
      length = at;
      // Counted as sent as soon as it is written, so a lost datagram's frames are not repeated;
      // the receiver conceals them.
      entry->lastSent = newest;
      UpdateLeastSent();
    }
  }
  inputLevel_ = 0.0f;
  return length;
}

void VoiceCodec::Update(int32_t elapsedMs) {
  VoiceManager::Update(elapsedMs);
  std::lock_guard guard(Lock());
  // The state follows a player only when there is exactly one local player; otherwise it stays as
  // it was.
  if (LocalList().size() != 1) return;
  VoicePlayer& player = *LocalList().front();
  const uint32_t mode = player.Mode();
  player.talking = mode == VoicePlayer::MODE_VOICE_CHAT && talking_;
  switch (mode) {
    case VoicePlayer::MODE_INACTIVE:
      state_ = kOff;
      break;
    case VoicePlayer::MODE_VOICE_CHAT:
      // A state already in the mode's range is kept, so that a tick does not restart work in
      // progress. On entry the present flags are cleared, which keeps frames from before the
      // switch from being sent.
      if (state_ < 1 || state_ > 3) {
        sendRing_.ClearPresent();
        state_ = kVoiceChat;
      }
      break;
    case VoicePlayer::MODE_VOICE_MAIL:
      if (state_ < 4 || state_ > 8) {
        sendRing_.ClearPresent();
        state_ = kMailIdle;
      }
      break;
    default:
      break;
  }
}

// Send entries belong to peers, not players: a second player on the same peer shares the first
// one's entry, or the frames would be tracked twice.
void VoiceCodec::AddRemotePlayer(VoicePlayer* player) {
  {
    std::lock_guard guard(Lock());
    player->PrepareReceiveRing(size_t(bitsPerFrame_ + 7) / 8, kReceiveSlots, heap_);
    VoiceManager::AddRemotePlayer(player);
    const bool known = std::any_of(sendEntries_.begin(), sendEntries_.end(),
                                   [&](const SendEntry& e) { return e.peerId == player->peerId; });
    // With -1 as last sent, the new peer is offered whatever frames the ring still holds.
    if (!known) sendEntries_.push_back({-1, player->peerId});
    UpdateLeastSent();
  }
  // Called after the lock is released, so its work does not hold up capture or the transport.
  OnPlayersChanged();
}

void VoiceCodec::RemoveRemotePlayer(VoicePlayer* player) {
  {
    std::lock_guard guard(Lock());
    VoiceManager::RemoveRemotePlayer(player);
    const uint32_t peerId = player->peerId;
    // Checked after the removal above, so the player itself is not found. The entry goes only with
    // the peer's last player; player must still be valid here because its peerId is read.
    const bool stillThere = std::any_of(RemoteList().begin(), RemoteList().end(),
                                        [&](const VoicePlayer* p) { return p->peerId == peerId; });
    if (!stillThere) {
      auto entry = std::find_if(sendEntries_.begin(), sendEntries_.end(),
                                [&](const SendEntry& e) { return e.peerId == peerId; });
      if (entry != sendEntries_.end()) sendEntries_.erase(entry);
      UpdateLeastSent();
    }
  }
  OnPlayersChanged();
}

void VoiceCodec::UpdateLeastSent() {
  // With no entries this value stands, so the early test in HasVoiceFor answers no. Call this
  // after every change to an entry, with the lock held.
  int32_t least = INT32_MAX;
  for (const SendEntry& e : sendEntries_) least = std::min(least, e.lastSent);
  leastSent_.store(least, std::memory_order_release);
}

float VoiceCodec::GetVoiceInputVolume() const {
  std::lock_guard guard(Lock());
  return inputLevel_;
}

int32_t VoiceCodec::PreprocessorGainCap() {
  std::lock_guard guard(Lock());
  int32_t cap = 0;
  speex_preprocess_ctl(preprocessor_, SPEEX_PREPROCESS_GET_AGC_MAX_GAIN, &cap);
  return cap;
}

int32_t VoiceCodec::SendNewest() {
  std::lock_guard guard(Lock());
  return sendRing_.Newest();
}

uint32_t VoiceCodec::SendPresentBits() {
  std::lock_guard guard(Lock());
  return sendRing_.PresentBits();
}

int32_t VoiceCodec::LastSentTo(uint32_t peerId) {
  std::lock_guard guard(Lock());
  for (const SendEntry& e : sendEntries_)
    if (e.peerId == peerId) return e.lastSent;
  // Distinct from -1, which an entry holds before anything was sent to its peer.
  return -2;
}

size_t VoiceCodec::SendEntryCount() {
  std::lock_guard guard(Lock());
  return sendEntries_.size();
}

}  // namespace vv

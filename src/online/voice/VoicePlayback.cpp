/*
 * Files incoming voice blocks with the remote players of the sending peer and turns them into
 * 16-bit samples on request. ReadOutput hands out the current frame sample by sample and, when it
 * is used up, gets the next from MixFrame or, for voice mail, from mailFrame. The position stays
 * in the frame, so a request may stop in mid-frame and the next one carries on there. The casts
 * require each remote player to be a SpeexVoicePlayer.
 */
#include "online/voice/VoicePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vv {

// A size of 0 or less becomes 1, so the scratch buffers are never empty.
VoicePlayback::VoicePlayback(int frameSize)
    : frameSize_(std::max(1, frameSize)), mix_(size_t(frameSize_), 0.0f), decoded_(size_t(frameSize_), 0.0f) {}

void VoicePlayback::ReadVoiceBlock(std::span<VoicePlayer* const> remotes, const VoicePlayer* firstLocal,
                                   const uint8_t* source, size_t length, uint32_t peerId) {
  if (length < 1 || !ValidVoiceBlock(source, length)) return;
  for (VoicePlayer* player : remotes) {
    if (!player || player->peerId != peerId) continue;
    if (firstLocal && firstLocal->PlayerIsMuted(player->userId)) continue;
    static_cast<SpeexVoicePlayer*>(player)->StoreBlock(source, length);
  }
}

void VoicePlayback::MixFrame(std::span<VoicePlayer* const> remotes, int outputVolume, VoiceOutputFrame& frame,
                             const VoicePlayer* firstLocal) {
  // Volume 80 gives a gain of 80 * 0.15 = 12.
  float gain = float(outputVolume) * kGainPerVolumeStep;
  bool anyTalking = false;
  for (VoicePlayer* base : remotes) {
    auto* player = static_cast<SpeexVoicePlayer*>(base);
    // decoded_ holds frameSize_ samples, so a player with another frame size is left out.
    if (!player || player->FrameSize() != frameSize_) continue;
    player->DecodeFrame(frame.decoderBits, decoded_.data());
    if (!player->talking || (firstLocal && firstLocal->PlayerIsMuted(player->userId))) continue;
    for (size_t i = 0; i < decoded_.size(); ++i) {
      float v = gain * decoded_[i];
      // The first talking player overwrites the last frame's mix, so mix_ needs no clearing.
      mix_[i] = anyTalking ? mix_[i] + v : v;
    }
    anyTalking = true;
  }
  for (size_t i = 0; i < mix_.size(); ++i)
    frame.samples[i] = anyTalking ? int16_t(std::lround(std::clamp(mix_[i], -32767.0f, 32767.0f))) : int16_t(0);
  frame.position = 0;
}

size_t VoicePlayback::ReadOutput(std::span<VoicePlayer* const> remotes, int state,
                                 const VoicePlaybackSettings& settings, VoiceOutputFrame& frame,
                                 uint8_t* destination, size_t bytes, const std::function<void()>& mailFrame,
                                 const VoicePlayer* firstLocal) {
  if (state != kStateVoiceChat && state != kStateVoiceMailPlaying) {
    // With 160 samples to a frame, a request for 1000 bytes gets 320, so the caller has to use the
    // returned count.
    size_t n = std::min(bytes, size_t(frameSize_) * 2);
    std::memset(destination, 0, n);
    return n;
  }
  for (VoicePlayer* player : remotes)
    if (player) static_cast<SpeexVoicePlayer*>(player)->EstimateDelay(settings.jitter);
  size_t samples = bytes / 2;
  for (size_t i = 0; i < samples; ++i) {
    if (frame.position < 0 || frame.position >= frameSize_) {
      if (state == kStateVoiceChat) {
        MixFrame(remotes, settings.outputVolume, frame, firstLocal);
      } else {
        frame.position = 0;
        if (mailFrame) mailFrame();
        else std::fill(frame.samples, frame.samples + frameSize_, int16_t(0));
      }
    }
    // The destination is a byte pointer and may not be aligned for int16_t.
    std::memcpy(destination + 2 * i, &frame.samples[frame.position++], 2);
  }
  return samples * 2;
}

}  // namespace vv

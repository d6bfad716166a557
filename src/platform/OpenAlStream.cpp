#include "platform/OpenAlStream.h"

#include <algorithm>
#include <cstdint>

namespace vv::platform {

namespace {

// A buffer is never shorter than this: tiny buffers would cost a refill
// every block.
constexpr long kMinBufferFrames = 1024;

}  // namespace

bool OpenAlStream::Init(OggDecoder decoder, bool loop, int bufferMs, unsigned mode) {
  decoder_ = std::move(decoder);
  loop_ = loop;
  alGetError();
  alGenBuffers(kBuffers, buffers_.data());
  if (alGetError() != AL_NO_ERROR) return false;
  haveBuffers_ = true;
  const int rate = decoder_.Rate();
  bufferFrames_ = std::max(kMinBufferFrames, long(int64_t(std::max(bufferMs, 1)) * rate / 1000 / (kBuffers - 1)));
  pcm_.resize(size_t(bufferFrames_) * size_t(decoder_.Channels()));
  descriptor_.rate = rate;
  descriptor_.frequency = rate;
  descriptor_.channels = decoder_.Channels();
  descriptor_.frames = int(std::min<int64_t>(decoder_.Frames(), INT32_MAX));
  descriptor_.mode = (mode & ~(kAudioHw3D | kAudioLoopNormal)) | kAudioHw2D | (loop ? unsigned(kAudioLoopNormal) : 0u);
  descriptor_.priority = kAudioStreamPriority;
  return true;
}

bool OpenAlStream::InitPcm(AudioStreamFillCallback callback, void* user, int blockBytes, int channels, int bits,
                           int rate, unsigned mode) {
  fill_ = callback;
  fillUser_ = user;
  alGetError();
  alGenBuffers(kBuffers, buffers_.data());
  if (alGetError() != AL_NO_ERROR) return false;
  haveBuffers_ = true;
  pcmFormat_ = channels == 2 ? (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                             : (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
  block_.assign(size_t(blockBytes), 0);
  // What is queued is heard that much later. Blocks of 50 ms or more are
  // double-buffered (the one playing and the next), as a live stream such
  // as voice chat wants; the pump refills far more often than that. Shorter
  // blocks (a video's sound, a block per picture) keep the whole queue.
  const int64_t blockMs = int64_t(blockBytes) * 1000 / (int64_t(rate) * channels * (bits / 8));
  pcmQueue_ = blockMs >= 50 ? 2 : kBuffers;
  descriptor_.rate = rate;
  descriptor_.frequency = rate;
  descriptor_.channels = channels;
  descriptor_.frames = 0;
  descriptor_.mode = (mode & ~(kAudioHw3D | kAudioLoopNormal)) | kAudioHw2D;
  descriptor_.priority = kAudioStreamPriority;
  return true;
}

bool OpenAlStream::InitSendBuffers() {
  alGetError();
  alGenBuffers(kBuffers, sendBuffers_.data());
  haveSendBuffers_ = alGetError() == AL_NO_ERROR;
  return haveSendBuffers_;
}

void OpenAlStream::DeleteBuffers(bool send) {
  bool& have = send ? haveSendBuffers_ : haveBuffers_;
  if (have) alDeleteBuffers(kBuffers, send ? sendBuffers_.data() : buffers_.data());
  have = false;
}

bool OpenAlStream::Fill(ALuint buffer) {
  if (decodedAll_) return false;
  if (fill_) {
    // The block the callback calls its last still plays.
    if (!fill_(this, block_.data(), int(block_.size()), fillUser_)) decodedAll_ = true;
    alBufferData(buffer, pcmFormat_, block_.data(), ALsizei(block_.size()), descriptor_.rate);
    return true;
  }
  long done = 0;
  bool restarted = false;
  while (done < bufferFrames_) {
    const long got = decoder_.Read(pcm_.data() + done * descriptor_.channels, bufferFrames_ - done);
    if (got > 0) {
      done += got;
      restarted = false;
      continue;
    }
    // At the end (or at corrupt data) a loop starts again, unless a whole
    // pass gave nothing.
    if (got == 0 && loop_ && !restarted && decoder_.Seek(0)) {
      restarted = true;
      continue;
    }
    decodedAll_ = true;
    break;
  }
  if (done == 0) return false;
  alBufferData(buffer, descriptor_.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm_.data(),
               ALsizei(done * descriptor_.channels * long(sizeof(int16_t))), descriptor_.rate);
  return true;
}

void OpenAlStream::Prime(ALuint on, bool send) {
  if (send && !haveSendBuffers_) return;
  // The game thread starts a PCM stream; its callback runs at the pump.
  if (fill_ && !primeAtPump_) {
    primeAtPump_ = true;
    return;
  }
  primeAtPump_ = false;
  const int queue = fill_ ? pcmQueue_ : kBuffers;
  for (int i = 0; i < queue; ++i) {
    ALuint buffer = (send ? sendBuffers_ : buffers_)[size_t(i)];
    if (!Fill(buffer)) break;
    alSourceQueueBuffers(on, 1, &buffer);
  }
}

bool OpenAlStream::Pump(ALuint on, bool isPaused) {
  if (primeAtPump_) Prime(on, onSend);
  ALint processed = 0;
  alGetSourcei(on, AL_BUFFERS_PROCESSED, &processed);
  for (; processed > 0; --processed) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(on, 1, &buffer);
    if (Fill(buffer)) alSourceQueueBuffers(on, 1, &buffer);
  }
  ALint queued = 0;
  alGetSourcei(on, AL_BUFFERS_QUEUED, &queued);
  if (queued == 0) return true;
  // A source that ran dry before its refill stops by itself: go on.
  ALint state = AL_PLAYING;
  alGetSourcei(on, AL_SOURCE_STATE, &state);
  if (state == AL_STOPPED && !isPaused) alSourcePlay(on);
  return false;
}

bool OpenAlStream::SeekMs(int ms) {
  if (ms < 0 || fill_) return false;
  const int64_t frame = int64_t(ms) * descriptor_.rate / 1000;
  if (!decoder_.Seek(frame)) return false;
  decodedAll_ = false;
  return true;
}

}  // namespace vv::platform

#pragma once

// A stream on OpenAL: the decoder of its image, or the fill callback of a
// PCM stream, and a queue of buffers on the channel's source. The mix's pump refills the queue before each block
// it renders, so the same calls always give the same mix, offline or live;
// the queue holds the buffer size ahead (at least two buffers). All of it
// runs under the library's stream lock.

#include <AL/al.h>

#include <array>
#include <cstdint>
#include <atomic>
#include <vector>

#include "platform/AudioLibrary.h"
#include "platform/OggDecoder.h"

namespace vv::platform {

// What a channel plays from: a sample's buffer, or a stream's queue.
struct OpenAlSample : AudioSample {
  ALuint buffer = 0;
  ALuint sendBuffer = 0;  // the same sound on the send bus's device (0: none)
};

class OpenAlStream final : public AudioStream {
 public:
  static constexpr int kBuffers = 4;

  // False when the library gives no buffers. The queue's buffers belong to
  // the device current now (the main mix's).
  bool Init(OggDecoder decoder, bool loop, int bufferMs, unsigned mode);
  // A PCM stream: each buffer is one block from the callback. Its queue is
  // first filled by the pump, so the callback only ever runs there.
  bool InitPcm(AudioStreamFillCallback callback, void* user, int blockBytes, int channels, int bits, int rate,
               unsigned mode);
  // A second set of buffers on the send bus's device, current now.
  bool InitSendBuffers();
  // Deletes one set; its device's context must be current.
  void DeleteBuffers(bool send);

  // How the channel sees it: a 2-D sound of the stream's rate and sides.
  OpenAlSample& Descriptor() { return descriptor_; }

  // Fills and queues the buffers of the main mix or the send bus on the
  // (stopped, emptied) source of that device.
  void Prime(ALuint source, bool send);
  // Before each block of the mix: refills what has played; true once the
  // last sample of an unlooped stream has played.
  bool Pump(ALuint source, bool paused);
  bool SeekMs(int ms);

  // The channel slot it plays on (-1: none) and the source there, which is
  // on the send bus's device when `onSend`.
  int slot = -1;
  ALuint source = 0;
  bool onSend = false;
  bool paused = false;
  std::atomic<bool> finished{false};
  bool endReported = false;
  AudioStreamEndCallback callback = nullptr;
  void* user = nullptr;

 private:
  // Decodes the next piece into the buffer; false when nothing is left.
  bool Fill(ALuint buffer);

  OggDecoder decoder_;
  AudioStreamFillCallback fill_ = nullptr;
  void* fillUser_ = nullptr;
  ALenum pcmFormat_ = 0;
  std::vector<uint8_t> block_;
  bool primeAtPump_ = false;
  // Blocks of a PCM stream kept queued (see InitPcm).
  int pcmQueue_ = kBuffers;
  OpenAlSample descriptor_;
  bool loop_ = false;
  bool decodedAll_ = false;
  long bufferFrames_ = 0;
  std::array<ALuint, kBuffers> buffers_{};
  std::array<ALuint, kBuffers> sendBuffers_{};
  bool haveBuffers_ = false;
  bool haveSendBuffers_ = false;
  std::vector<int16_t> pcm_;
};

}  // namespace vv::platform

#include "platform/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <vector>

namespace vv::platform {

struct VideoDecoder::State {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  int width = 0;
  int height = 0;
  // The packet's bytes with the zeroed padding the decoder may read past
  // the end of a frame.
  std::vector<uint8_t> padded;

  void Free() {
    sws_freeContext(scale);
    scale = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    width = height = 0;
  }
};

VideoDecoder::VideoDecoder() : s_(std::make_unique<State>()) {}

VideoDecoder::~VideoDecoder() { Close(); }

bool VideoDecoder::Open(uint32_t fourcc, int width, int height) {
  Close();
  if (fourcc != FourCc('V', 'P', '3', '1') && fourcc != FourCc('v', 'p', '3', '1')) return false;
  if (width <= 0 || height <= 0) return false;
  // A damaged frame is the caller's to drop; the library need not say so.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP3);
  if (!codec) return false;
  State& s = *s_;
  s.context = avcodec_alloc_context3(codec);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.context || !s.frame || !s.packet) {
    s.Free();
    return false;
  }
  s.context->width = width;
  s.context->height = height;
  s.context->codec_tag = FourCc('V', 'P', '3', '1');
  // One thread: each frame's picture comes out of the call that gave it,
  // with no frame of delay.
  s.context->thread_count = 1;
  if (avcodec_open2(s.context, codec, nullptr) < 0) {
    s.Free();
    return false;
  }
  s.width = width;
  s.height = height;
  return true;
}

void VideoDecoder::Close() { s_->Free(); }

bool VideoDecoder::IsOpen() const { return s_->context != nullptr; }

int VideoDecoder::Width() const { return s_->width; }

int VideoDecoder::Height() const { return s_->height; }

bool VideoDecoder::Decode(const uint8_t* data, size_t size, uint8_t* out, int pitch) {
  State& s = *s_;
  if (!s.context || !data || size == 0 || size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  s.padded.assign(data, data + size);
  s.padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av_packet_unref(s.packet);
  s.packet->data = s.padded.data();
  s.packet->size = int(size);
  if (avcodec_send_packet(s.context, s.packet) < 0) return false;
  bool got = false;
  // Take every picture the packet gave; the last one counts.
  while (avcodec_receive_frame(s.context, s.frame) == 0) {
    const AVFrame& f = *s.frame;
    if (f.width == s.width && f.height == s.height) {
      s.scale = sws_getCachedContext(s.scale, f.width, f.height, AVPixelFormat(f.format), s.width, s.height,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (s.scale) {
        uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int pitches[4] = {pitch, 0, 0, 0};
        got = sws_scale(s.scale, f.data, f.linesize, 0, f.height, planes, pitches) == f.height;
      }
    }
    av_frame_unref(s.frame);
  }
  return got;
}

}  // namespace vv::platform

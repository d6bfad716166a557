#include "platform/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SharedLibrary.h"

namespace vv::platform {

namespace {

// FFmpeg's entry points, opened when a video first plays.
struct LibAv {
  decltype(&av_log_set_level) logSetLevel;
  decltype(&av_frame_alloc) frameAlloc;
  decltype(&av_frame_free) frameFree;
  decltype(&av_frame_unref) frameUnref;
  decltype(&avcodec_find_decoder) findDecoder;
  decltype(&avcodec_alloc_context3) allocContext;
  decltype(&avcodec_free_context) freeContext;
  decltype(&avcodec_open2) open;
  decltype(&avcodec_send_packet) sendPacket;
  decltype(&avcodec_receive_frame) receiveFrame;
  decltype(&av_packet_alloc) packetAlloc;
  decltype(&av_packet_free) packetFree;
  decltype(&av_packet_unref) packetUnref;
  decltype(&sws_getCachedContext) getCachedContext;
  decltype(&sws_scale) scale;
  decltype(&sws_freeContext) freeScale;
  bool loaded = false;
};

// Null when a library or one of its entry points is missing: no video
// then, and the game goes on without it.
const LibAv* Av() {
  static const LibAv* av = [] {
    static SharedLibrary util(VELVANE_AVUTIL_SONAME), codec(VELVANE_AVCODEC_SONAME), scale(VELVANE_SWSCALE_SONAME);
    static LibAv f;
    f.loaded = util.Bind(f.logSetLevel, "av_log_set_level") && util.Bind(f.frameAlloc, "av_frame_alloc") &&
               util.Bind(f.frameFree, "av_frame_free") && util.Bind(f.frameUnref, "av_frame_unref") &&
               codec.Bind(f.findDecoder, "avcodec_find_decoder") &&
               codec.Bind(f.allocContext, "avcodec_alloc_context3") &&
               codec.Bind(f.freeContext, "avcodec_free_context") && codec.Bind(f.open, "avcodec_open2") &&
               codec.Bind(f.sendPacket, "avcodec_send_packet") &&
               codec.Bind(f.receiveFrame, "avcodec_receive_frame") && codec.Bind(f.packetAlloc, "av_packet_alloc") &&
               codec.Bind(f.packetFree, "av_packet_free") && codec.Bind(f.packetUnref, "av_packet_unref") &&
               scale.Bind(f.getCachedContext, "sws_getCachedContext") && scale.Bind(f.scale, "sws_scale") &&
               scale.Bind(f.freeScale, "sws_freeContext");
    return f.loaded ? &f : nullptr;
  }();
  return av;
}

}  // namespace

void VideoDecoder::LoadLibrariesAhead() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the loader's work, which is thread-safe: Open binds the entry
    // points later from libraries already mapped. The thread is not joined
    // (an exit meanwhile waits for the loader's lock and ends it).
    std::thread([] {
      for (const char* soname : {VELVANE_AVUTIL_SONAME, VELVANE_AVCODEC_SONAME, VELVANE_SWSCALE_SONAME})
        dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    }).detach();
  });
}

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
    // Nothing was made without the libraries: a decoder never opened does
    // not load them to close.
    if (const LibAv* av = context || frame || packet || scale ? Av() : nullptr) {
      av->freeScale(scale);
      av->packetFree(&packet);
      av->frameFree(&frame);
      av->freeContext(&context);
    }
    scale = nullptr;
    packet = nullptr;
    frame = nullptr;
    context = nullptr;
    width = height = 0;
  }
};

VideoDecoder::VideoDecoder() : s_(std::make_unique<State>()) {}

VideoDecoder::~VideoDecoder() { Close(); }

bool VideoDecoder::Open(uint32_t fourcc, int width, int height) {
  Close();
  if (fourcc != FourCc('V', 'P', '3', '1') && fourcc != FourCc('v', 'p', '3', '1')) return false;
  if (width <= 0 || height <= 0) return false;
  const LibAv* av = Av();
  if (!av) return false;
  // A damaged frame is the caller's to drop; the library need not say so.
  av->logSetLevel(AV_LOG_QUIET);
  const AVCodec* codec = av->findDecoder(AV_CODEC_ID_VP3);
  if (!codec) return false;
  State& s = *s_;
  s.context = av->allocContext(codec);
  s.frame = av->frameAlloc();
  s.packet = av->packetAlloc();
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
  if (av->open(s.context, codec, nullptr) < 0) {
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
  const LibAv* av = Av();
  if (!av || !s.context || !data || size == 0 || size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  s.padded.assign(data, data + size);
  s.padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av->packetUnref(s.packet);
  s.packet->data = s.padded.data();
  s.packet->size = int(size);
  if (av->sendPacket(s.context, s.packet) < 0) return false;
  bool got = false;
  // Take every picture the packet gave; the last one counts.
  while (av->receiveFrame(s.context, s.frame) == 0) {
    const AVFrame& f = *s.frame;
    if (f.width == s.width && f.height == s.height) {
      s.scale = av->getCachedContext(s.scale, f.width, f.height, AVPixelFormat(f.format), s.width, s.height,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (s.scale) {
        uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int pitches[4] = {pitch, 0, 0, 0};
        got = av->scale(s.scale, f.data, f.linesize, 0, f.height, planes, pitches) == f.height;
      }
    }
    av->frameUnref(s.frame);
  }
  return got;
}

}  // namespace vv::platform

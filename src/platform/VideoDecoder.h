#pragma once

// The video codec of the game's AVI files, behind the platform layer:
// VP3.1 frames (codec tag "VP31") decoded by FFmpeg's libavcodec and
// converted by libswscale into 24-bit pictures, three bytes per pixel with
// blue first (the layout of an uncompressed bitmap), the top row first.
// Frames come out upright; the caller never mirrors them.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vv::platform {

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Makes a decoder for frames of the fourcc ("VP31" or "vp31", as the
  // bytes of the file read little-endian) and the picture's size. False
  // when the fourcc is another codec's, a side is not positive, or the
  // library has no decoder for it.
  bool Open(uint32_t fourcc, int width, int height);
  void Close();
  bool IsOpen() const;

  // Decodes one frame's bytes into `out` (rows `pitch` bytes apart, at least
  // width x 3). False when the decoder rejects the frame or gives no
  // picture for it (for instance an inter frame before the first key
  // frame); `out` keeps the previous picture then.
  bool Decode(const uint8_t* data, size_t size, uint8_t* out, int pitch);

  int Width() const;
  int Height() const;

  // Starts loading FFmpeg's libraries on a thread of their own, so that the
  // first video (the intro, the start's first frame) finds them loaded
  // instead of waiting for them; the thread leaves them loaded for the life
  // of the process. Once per process; what it cannot load is left for the
  // first Open to report.
  static void LoadLibrariesAhead();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The fourcc of four characters as a file stores it.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

}  // namespace vv::platform

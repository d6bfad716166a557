#pragma once

// An Ogg Vorbis image decoded piece by piece from memory, as streams play
// it: the reader's reads and seeks never leave the image, chained links
// must keep the first link's format, and a corrupt image ends the decoding
// instead of reading past it. The image is the caller's and must outlive
// the decoder.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vv::platform {

class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(OggDecoder&&) noexcept;
  OggDecoder& operator=(OggDecoder&&) noexcept;

  // False for an image that is not Ogg Vorbis of one or two channels at a
  // rate the mixer takes.
  bool Open(const uint8_t* data, size_t size);
  bool IsOpen() const;
  int Rate() const;
  int Channels() const;
  // Whole length in frames; 0 when unknown.
  int64_t Frames() const;

  // Up to `frames` interleaved 16-bit frames at the read position; 0 at the
  // end, -1 for corrupt data (the decoder stays at the end after that).
  long Read(int16_t* out, long frames);
  // Moves the read position to the frame; false (nothing moved) beyond the
  // end or on an image that cannot seek.
  bool Seek(int64_t frame);

  // Whether the image is a run of whole Ogg pages from its first byte to
  // its last, the last one ending its stream: false for an image cut short
  // (which still decodes up to the cut) or with bytes that are no page.
  // Only the page framing is looked at, not the checksums.
  static bool IsWhole(const uint8_t* data, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vv::platform

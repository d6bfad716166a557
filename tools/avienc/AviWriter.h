#pragma once

// Writes AVI files in memory: a RIFF "AVI " form with the header list
// ("hdrl": "avih" and one "strl" per stream with its "strh" and "strf"),
// the "movi" list of chunks ("00dc" for a video stream numbered 0, "01wb"
// for an audio stream numbered 1, ...) and an "idx1" index. The writer
// takes any stream headers it is given, so tests can also make files the
// player must refuse.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv::avi {

constexpr uint32_t FourCc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// A suggested buffer size of the stream's largest chunk.
inline constexpr uint32_t kLargestChunk = 0xffffffffu;

// One stream's "strh" fields and its "strf" bytes. A length of 0 is filled
// in at the end: the chunk count of a video stream, the blocks of an audio
// one (its bytes / its sample size).
struct AviStream {
  uint32_t type = FourCc("vids");
  uint32_t handler = 0;
  uint32_t scale = 1;
  uint32_t rate = 25;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = kLargestChunk;
  uint32_t sampleSize = 0;
  std::vector<uint8_t> format;
};

// The 40-byte bitmap header of a video stream (24 bits, one plane).
std::vector<uint8_t> VideoFormat(int width, int height, uint32_t compression);
// The 16-byte wave format of an audio stream.
std::vector<uint8_t> AudioFormat(int formatTag, int channels, int rate, int bits);

// A VP3.1 video stream of frames per second, and a PCM audio stream whose
// chunks hold one frame's samples each.
AviStream Vp3VideoStream(int width, int height, int fps);
AviStream PcmAudioStream(int channels, int rate, int bits, int fps);

class AviWriter {
 public:
  AviWriter(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}

  // Streams are numbered in the order they are added (at most 10).
  int AddStream(const AviStream& stream);
  // A chunk of the stream's data, in file order.
  void AddChunk(int stream, const uint8_t* data, size_t size);
  void AddChunk(int stream, const std::vector<uint8_t>& data) { AddChunk(stream, data.data(), data.size()); }
  // The whole file.
  std::vector<uint8_t> Finish() const;

 private:
  struct Chunk {
    int stream = 0;
    std::vector<uint8_t> data;
  };
  int width_, height_, fps_;
  std::vector<AviStream> streams_;
  std::vector<Chunk> chunks_;
};

}  // namespace vv::avi

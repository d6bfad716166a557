#pragma once

// Sample images as the data files hold them, decoded whole into 16-bit PCM:
// RIFF/WAVE with 8-bit unsigned or 16-bit signed PCM, mono or stereo, at any
// rate, and Ogg Vorbis streams ("OggS"). Images come from data files, so
// every chunk size and count is checked against the image; a bad image
// decodes to nothing, never past its end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vv::platform {

// Decoded sound: interleaved signed 16-bit frames.
struct PcmSound {
  int rate = 0;
  int channels = 0;  // 1 or 2
  std::vector<int16_t> samples;  // frames x channels

  size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
  // The same sound with both sides averaged into one.
  PcmSound ToMono() const;
};

// Rates the reader accepts: what a buffer of the mixer can take.
inline constexpr int kMinSampleRate = 1;
inline constexpr int kMaxSampleRate = 768000;
// A decoded sample holds at most this many frames (about 25 minutes at
// 44,100 Hz): a small compressed image cannot ask for unbounded memory.
inline constexpr size_t kMaxSampleFrames = size_t(1) << 26;

// A WAV or Ogg Vorbis image told apart by its first bytes; nothing for
// another kind or a bad image, and for an image without a single frame.
std::optional<PcmSound> DecodeSampleImage(const uint8_t* data, size_t size);
std::optional<PcmSound> DecodeWav(const uint8_t* data, size_t size);
// The same, with the reason for refusing the image in `why` (when given):
// a header whose sizes do not match the data after it, a format other than
// 8- or 16-bit PCM with one or two channels, or no sound at all.
std::optional<PcmSound> DecodeWav(const uint8_t* data, size_t size, std::string* why);
// Why an image does not decode (empty when it does), for the message that
// names the file.
std::string SampleImageProblem(const uint8_t* data, size_t size);
std::optional<PcmSound> DecodeOggVorbis(const uint8_t* data, size_t size);

// A RIFF/WAVE PCM image of the sound with 8 or 16 bits per sample, as the
// data tools and tests write them.
std::vector<uint8_t> EncodeWav(const PcmSound& sound, int bits);

}  // namespace vv::platform

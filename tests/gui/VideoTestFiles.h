#pragma once

// AVI files for the video tests, made in memory by the project's writer:
// moving colour bands in VP3.1 and, when asked, a PCM sine tone, one chunk
// of each per frame.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AviWriter.h"
#include "Vp3Encoder.h"

namespace vv::test {

struct VideoSpec {
  int width = 64;
  int height = 48;
  int fps = 25;
  int frames = 10;
  // Encoded pictures, or one placeholder byte per frame when only the
  // headers matter.
  bool encode = true;
  uint32_t compression = avi::FourCc("VP31");
  // The frame count the header claims (0: the frames written).
  uint32_t claimedFrames = 0;
  // Sound streams after the video: each a tone of its frequency.
  std::vector<double> tones;
  int audioChannels = 1;
  int audioRate = 22050;
  int audioBits = 16;
  int audioTag = 1;
  uint32_t audioHandler = 0;
  // The sound stream's suggested buffer size (0 as it stands; -1: one frame's bytes).
  long audioSuggested = -1;
};

// The colour of a picture's pixel: three vertical bands (red, green, blue)
// moved right by two pixels a frame.
inline void BandColour(int x, int frame, int width, uint8_t rgb[3]) {
  const int band = (((x + 2 * frame) % width) * 3) / width;
  rgb[0] = band == 0 ? 220 : 20;
  rgb[1] = band == 1 ? 220 : 20;
  rgb[2] = band == 2 ? 220 : 20;
}

inline std::vector<uint8_t> MakeVideo(const VideoSpec& spec) {
  avi::AviWriter writer(spec.width, spec.height, spec.fps);
  avi::AviStream video = avi::Vp3VideoStream(spec.width, spec.height, spec.fps);
  video.format = avi::VideoFormat(spec.width, spec.height, spec.compression);
  video.length = spec.claimedFrames;
  writer.AddStream(video);
  for (size_t i = 0; i < spec.tones.size(); ++i) {
    avi::AviStream audio = avi::PcmAudioStream(spec.audioChannels, spec.audioRate, spec.audioBits, spec.fps);
    audio.handler = spec.audioHandler;
    audio.format = avi::AudioFormat(spec.audioTag, spec.audioChannels, spec.audioRate, spec.audioBits);
    if (spec.audioSuggested >= 0) audio.suggestedBufferSize = uint32_t(spec.audioSuggested);
    writer.AddStream(audio);
  }
  avi::Vp3Encoder encoder;
  std::string error;
  if (spec.encode && !encoder.Open(spec.width, spec.height, spec.fps, 60, 30, error)) return {};
  const int samplesPerFrame = spec.audioRate / spec.fps;
  std::vector<uint8_t> rgb(size_t(spec.width) * size_t(spec.height) * 3);
  for (int f = 0; f < spec.frames; ++f) {
    std::vector<uint8_t> frame{0};
    if (spec.encode) {
      for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) BandColour(x, f, spec.width, &rgb[(size_t(y) * size_t(spec.width) + size_t(x)) * 3]);
      if (!encoder.Encode(rgb.data(), &frame, error)) return {};
    }
    writer.AddChunk(0, frame);
    for (size_t s = 0; s < spec.tones.size(); ++s) {
      std::vector<uint8_t> pcm;
      for (int i = 0; i < samplesPerFrame; ++i) {
        const double t = double(f * samplesPerFrame + i) / spec.audioRate;
        const double v = 0.5 * std::sin(2.0 * M_PI * spec.tones[s] * t);
        for (int c = 0; c < spec.audioChannels; ++c) {
          if (spec.audioBits == 16) {
            const int16_t sample = int16_t(std::lround(v * 32767.0));
            pcm.push_back(uint8_t(sample & 0xff));
            pcm.push_back(uint8_t((sample >> 8) & 0xff));
          } else {
            pcm.push_back(uint8_t(std::lround(128.0 + v * 127.0)));
          }
        }
      }
      writer.AddChunk(int(1 + s), pcm);
    }
  }
  return writer.Finish();
}

inline std::string Bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

}  // namespace vv::test

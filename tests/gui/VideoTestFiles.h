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

struct VideoRecipe {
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

inline std::vector<uint8_t> MakeVideo(const VideoRecipe& recipe) {
  avi::AviWriter writer(recipe.width, recipe.height, recipe.fps);
  avi::AviStream video = avi::Vp3VideoStream(recipe.width, recipe.height, recipe.fps);
  video.format = avi::VideoFormat(recipe.width, recipe.height, recipe.compression);
  video.length = recipe.claimedFrames;
  writer.AddStream(video);
  for (size_t i = 0; i < recipe.tones.size(); ++i) {
    avi::AviStream audio = avi::PcmAudioStream(recipe.audioChannels, recipe.audioRate, recipe.audioBits, recipe.fps);
    audio.handler = recipe.audioHandler;
    audio.format = avi::AudioFormat(recipe.audioTag, recipe.audioChannels, recipe.audioRate, recipe.audioBits);
    if (recipe.audioSuggested >= 0) audio.suggestedBufferSize = uint32_t(recipe.audioSuggested);
    writer.AddStream(audio);
  }
  avi::Vp3Encoder encoder;
  std::string error;
  if (recipe.encode && !encoder.Open(recipe.width, recipe.height, recipe.fps, 60, 30, error)) return {};
  const int samplesPerFrame = recipe.audioRate / recipe.fps;
  std::vector<uint8_t> rgb(size_t(recipe.width) * size_t(recipe.height) * 3);
  for (int f = 0; f < recipe.frames; ++f) {
    std::vector<uint8_t> frame{0};
    if (recipe.encode) {
      for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x) BandColour(x, f, recipe.width, &rgb[(size_t(y) * size_t(recipe.width) + size_t(x)) * 3]);
      if (!encoder.Encode(rgb.data(), &frame, error)) return {};
    }
    writer.AddChunk(0, frame);
    for (size_t s = 0; s < recipe.tones.size(); ++s) {
      std::vector<uint8_t> pcm;
      for (int i = 0; i < samplesPerFrame; ++i) {
        const double t = double(f * samplesPerFrame + i) / recipe.audioRate;
        const double v = 0.5 * std::sin(2.0 * M_PI * recipe.tones[s] * t);
        for (int c = 0; c < recipe.audioChannels; ++c) {
          if (recipe.audioBits == 16) {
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

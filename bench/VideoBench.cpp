// A 640 x 480 video frame decoded (VP3.1 through the platform's codec, into
// the 24-bit picture) and converted into a 32-bit tile, as the video player
// does once a frame; and the conversion alone for the share it takes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Vp3Encoder.h"
#include "gui/VideoPixels.h"
#include "platform/VideoDecoder.h"
#include "render/TextureFormat.h"

namespace {

constexpr int kW = 640, kH = 480, kGroup = 8;

// A key frame and seven inter frames of moving bands, as the demo videos.
std::vector<std::vector<uint8_t>> Frames() {
  vv::avi::Vp3Encoder encoder;
  std::string error;
  encoder.Open(kW, kH, 25, 44, kGroup, error);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (int f = 0; f < kGroup; ++f) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &rgb[(size_t(y) * kW + size_t(x)) * 3];
        const int band = ((x + y / 2 + f * 6) / 40) % 5;
        p[0] = uint8_t(60 + band * 40);
        p[1] = uint8_t(200 - band * 30);
        p[2] = uint8_t((x * 255) / kW);
      }
    std::vector<uint8_t> frame;
    encoder.Encode(rgb.data(), &frame, error);
    frames.push_back(frame);
  }
  return frames;
}

void BM_VideoDecodeAndConvert640x480(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> frames = Frames();
  vv::platform::VideoDecoder decoder;
  decoder.Open(vv::platform::FourCc('V', 'P', '3', '1'), kW, kH);
  std::vector<uint8_t> picture(size_t(kW) * kH * 3), tile(size_t(kW) * kH * 4);
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& frame = frames[i++ % frames.size()];
    decoder.Decode(frame.data(), frame.size(), picture.data(), kW * 3);
    vv::ConvertVideoPixels(vv::kFormatX8R8G8B8, picture.data(), kW * 3, kW, kH, tile.data(), kW * 4);
    benchmark::DoNotOptimize(tile.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoDecodeAndConvert640x480)->Unit(benchmark::kMillisecond);

void BM_VideoConvert640x480(benchmark::State& state) {
  std::vector<uint8_t> picture(size_t(kW) * kH * 3, 0x80), tile(size_t(kW) * kH * 4);
  for (auto _ : state) {
    vv::ConvertVideoPixels(vv::kFormatX8R8G8B8, picture.data(), kW * 3, kW, kH, tile.data(), kW * 4);
    benchmark::DoNotOptimize(tile.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoConvert640x480)->Unit(benchmark::kMillisecond);

}  // namespace

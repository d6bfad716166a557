/*
 * Paints moving colour bands with an optional title, and turns such frames into an AVI film or a
 * single TGA backdrop. DrawDemoVideoFrame depends only on the recipe and the frame number, so the
 * same input gives the same picture. BuildDemoVideo encodes the frames one after another and
 * follows each with its share of the sound when the recipe asks for it; BuildDemoBackdrop takes
 * one frame, darkens it and reorders its channels.
 */
#include "DemoVideo.h"

#include <algorithm>
#include <cmath>

#include "AviWriter.h"
#include "DemoMusic.h"
#include "PixelFont.h"
#include "Vp3Encoder.h"
#include "render/Image.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv::demo {

namespace {

// A good picture at a moderate size for the demo archive.
constexpr int kQuality = 44;
constexpr int kKeyInterval = 50;
// Both the bands across the picture's width and the steps in a full turn of hue, so neighbouring
// bands differ by a fifth of a turn.
constexpr int kBands = 5;

// Does no bounds check: x and y must lie inside the frame, so the title's code clips before
// calling.
void Put(std::vector<uint8_t>& rgb, int width, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

}  // namespace

std::vector<uint8_t> DrawDemoVideoFrame(const DemoVideoRecipe& recipe, int frame) {
  const int w = recipe.width, h = recipe.height;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  const double t = double(frame) / double(recipe.fps);
  const double hueShift = double(recipe.seed % 97) / 97.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Diagonal bands that sweep to the right, their hue turning slowly.
      const double u = (double(x) + 0.5 * double(y)) / double(w) * kBands - t * 0.8;
      const double band = u - std::floor(u);
      // The cosines below repeat with every whole turn, so a hue that comes out negative late in a
      // long film still gives the right colour.
      const double hue = std::fmod(std::floor(u) / kBands + hueShift + t * 0.05 + 10.0, 1.0);
      // Rises from 0.25 at a band's edge to 0.75 in its middle, so a channel reaches at most 40 +
      // 180 * 0.75 = 175 and fits a byte.
      const double light = band < 0.5 ? 0.25 + band : 1.25 - band;
      const double r = 0.5 + 0.5 * std::cos(6.2831853 * hue);
      const double g = 0.5 + 0.5 * std::cos(6.2831853 * (hue - 1.0 / 3.0));
      const double b = 0.5 + 0.5 * std::cos(6.2831853 * (hue - 2.0 / 3.0));
      const double dim = std::clamp(recipe.brightness, 0, 100) / 100.0;
      Put(rgb, w, x, y, uint8_t((40 + 180 * r * light) * dim), uint8_t((40 + 180 * g * light) * dim),
          uint8_t((40 + 180 * b * light) * dim));
    }
  // The title, white on a dark bar, each glyph pixel a block.
  if (recipe.title.empty()) return rgb;
  // One glyph pixel is 4 picture pixels at a width of 320, and never less than 2.
  const int scale = std::max(2, w / 80);
  const int textW = int(recipe.title.size()) * (kGlyphWidth + 1) * scale;
  const int x0 = (w - textW) / 2, y0 = (h - kGlyphHeight * scale) / 2;
  for (int y = std::max(0, y0 - scale * 2); y < std::min(h, y0 + (kGlyphHeight + 2) * scale); ++y)
    for (int x = 0; x < w; ++x) Put(rgb, w, x, y, 16, 16, 24);
  for (size_t i = 0; i < recipe.title.size(); ++i) {
    const uint8_t* rows = GlyphRows(recipe.title[i]);
    // A character without a glyph leaves a blank of its full width, as places are counted by
    // index.
    if (!rows) continue;
    for (int gy = 0; gy < kGlyphHeight; ++gy)
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        // Bit 4 of a row is the glyph's leftmost column.
        if (!(rows[gy] & (0x10 >> gx))) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int x = x0 + (int(i) * (kGlyphWidth + 1) + gx) * scale + dx, y = y0 + gy * scale + dy;
            if (x >= 0 && x < w && y >= 0 && y < h) Put(rgb, w, x, y, 240, 240, 240);
          }
      }
  }
  return rgb;
}

std::vector<uint8_t> BuildDemoVideo(const DemoVideoRecipe& recipe, std::string& error) {
  // Written as a negated range so that a NaN length is refused too.
  if (!(recipe.seconds > 0.0 && recipe.seconds <= 120.0)) {
    error = "the length must be more than 0 and at most 120 seconds";
    return {};
  }
  avi::Vp3Encoder encoder;
  if (!encoder.Open(recipe.width, recipe.height, recipe.fps, kQuality, kKeyInterval, error)) return {};
  const int frames = std::max(1, int(std::lround(recipe.seconds * recipe.fps)));
  avi::AviWriter writer(recipe.width, recipe.height, recipe.fps);
  // The order of adding gives the stream numbers used for the chunks below: 0 is the picture, 1
  // the sound.
  writer.AddStream(avi::Vp3VideoStream(recipe.width, recipe.height, recipe.fps));
  std::vector<int16_t> sound;
  const int samplesPerFrame = kDemoVideoSoundRate / recipe.fps;
  if (recipe.sound) {
    writer.AddStream(avi::PcmAudioStream(1, kDemoVideoSoundRate, 16, recipe.fps));
    // The synthesiser's stereo at 44,100 Hz, both sides and each pair of
    // frames averaged.
    const double songSeconds = std::max(kMinDemoMusicSeconds, double(frames) / recipe.fps + 0.1);
    const platform::PcmSound song = SynthesiseDemoMusic(songSeconds, 120.0, recipe.seed);
    const size_t pairs = song.Frames() / 2;
    sound.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i) {
      int sum = 0;
      // For stereo, four samples are summed as int and divided by 4, so the mean always fits 16
      // bits.
      for (size_t k = 0; k < 2; ++k)
        for (int c = 0; c < song.channels; ++c) sum += song.samples[(2 * i + k) * size_t(song.channels) + size_t(c)];
      sound.push_back(int16_t(sum / (2 * song.channels)));
    }
  }
  std::vector<uint8_t> frame;
  for (int f = 0; f < frames; ++f) {
    const std::vector<uint8_t> rgb = DrawDemoVideoFrame(recipe, f);
    if (!encoder.Encode(rgb.data(), &frame, error)) return {};
    writer.AddChunk(0, frame);
    if (!recipe.sound) continue;
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(samplesPerFrame) * 2);
    for (int i = 0; i < samplesPerFrame; ++i) {
      const size_t at = size_t(f) * size_t(samplesPerFrame) + size_t(i);
      // Silence past the song's end keeps the sound chunks equally long.
      const int16_t v = at < sound.size() ? sound[at] : 0;
      // Low byte first; going through uint16_t splits negative samples correctly, -2 (0xFFFE) into
      // FE and FF.
      pcm.push_back(uint8_t(uint16_t(v) & 0xff));
      pcm.push_back(uint8_t(uint16_t(v) >> 8));
    }
    writer.AddChunk(1, pcm);
  }
  return writer.Finish();
}

std::vector<uint8_t> BuildDemoBackdrop(int width, int height, uint32_t seed) {
  DemoVideoRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.seed = seed;
  // Bands turned by the seed, dimmed so the menus stand out on them.
  const std::vector<uint8_t> rgb = DrawDemoVideoFrame(recipe, int(seed % 50));
  Image image;
  image.Create(uint32_t(width), uint32_t(height), kFormatR8G8B8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* in = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      uint8_t* out = &image.pixels[size_t(y) * image.pitch + size_t(x) * 3];
      // The image keeps blue first, so red and blue change places, and each channel drops to three
      // fifths: 175 becomes 105.
      out[0] = uint8_t(in[2] * 3 / 5);
      out[1] = uint8_t(in[1] * 3 / 5);
      out[2] = uint8_t(in[0] * 3 / 5);
    }
  return WriteTga(image);
}

}  // namespace vv::demo

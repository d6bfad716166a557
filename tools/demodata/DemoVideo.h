#pragma once

// The demo videos: no recorded video exists here, so each one is drawn
// frame by frame (colour bands sweeping across a dark ground, the title, when
// there is one, in the built-in block font on a dark bar in the middle) and encoded as VP3.1 in an AVI
// file, with the demo music's synthesiser as its sound when asked: 16-bit
// mono PCM at 22,050 Hz, one chunk a frame. The same numbers give the same
// bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace vv::demo {

inline constexpr int kDemoVideoSoundRate = 22050;

struct DemoVideoRecipe {
  double seconds = 2.0;
  int fps = 25;
  int width = 320;   // a multiple of 16
  int height = 240;  // a multiple of 16
  std::string title;
  bool sound = false;
  uint32_t seed = 1;
  // Percent of the bands' full light: a video behind the menus is dimmed
  // so that their text stands out.
  int brightness = 100;
};

// The picture of one frame: width x height pixels of red, green, blue.
std::vector<uint8_t> DrawDemoVideoFrame(const DemoVideoRecipe& recipe, int frame);
// The whole AVI file; empty, with the reason, when refused.
std::vector<uint8_t> BuildDemoVideo(const DemoVideoRecipe& recipe, std::string& error);
// A still of the same bands without a title, for the menus' background
// pictures: a 24-bit TGA file.
std::vector<uint8_t> BuildDemoBackdrop(int width, int height, uint32_t seed);

}  // namespace vv::demo

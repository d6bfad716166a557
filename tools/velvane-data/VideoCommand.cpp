// velvane-data video: one demo video (see tools/demodata/DemoVideo.h), an
// AVI file of VP3.1 pictures with an optional PCM tune.

#include <cstdio>
#include <cstdlib>

#include "DemoVideo.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

// Turns command lines into generated media files. Two static Subcommand objects put their run
// functions on the tool's list; each function checks its text arguments, has the demo builders
// make the bytes in memory, then writes them to the path in args[0]. Argument errors go back
// through BadArguments, which leads to a usage message, while a failed write prints its own
// message and returns 1.
bool ParseWhole(const std::string& text, long low, long high, long* value) {
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it can't use, so "12x" leaves end on the x and is refused.
  // Empty text would pass that test, hence its own check. *value is written even on failure, so
  // callers use it only after true.
  return !text.empty() && end && *end == '\0' && *value >= low && *value <= high;
}

int RunVideo(const Args& args) {
  if (args.empty()) return BadArguments();
  demo::DemoVideoRecipe recipe;
  // args[0] is the output path, so options start at 1. A repeated option overwrites the earlier
  // value.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Handled before the value check because this option stands alone and may come last.
    if (option == "--sound") {
      recipe.sound = true;
      continue;
    }
    if (i + 1 >= args.size()) return BadArguments(option + " takes a value");
    // Steps past the value too, so a title that starts with dashes isn't read as an option.
    const std::string& value = args[++i];
    long number = 0;
    if (option == "--seconds") {
      char* end = nullptr;
      recipe.seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || !end || *end) return BadArguments("--seconds takes a number, not " + value);
    } else if (option == "--fps") {
      if (!ParseWhole(value, 1, 60, &number)) return BadArguments("--fps takes a whole number 1-60");
      recipe.fps = int(number);
    } else if (option == "--size") {
      long w = 0, h = 0;
      const size_t x = value.find('x');
      // "320x240" splits at index 3 and passes; "320x200" fails because 200 % 16 is 8. A missing
      // side gives ParseWhole empty text, and a second x stays in the height's text, so both are
      // refused.
      if (x == std::string::npos || !ParseWhole(value.substr(0, x), 16, 1024, &w) ||
          !ParseWhole(value.substr(x + 1), 16, 1024, &h) || w % 16 || h % 16)
        return BadArguments("--size takes WxH, sides multiples of 16 up to 1024");
      recipe.width = int(w);
      recipe.height = int(h);
    } else if (option == "--brightness") {
      if (!ParseWhole(value, 10, 100, &number)) return BadArguments("--brightness takes a whole number 10-100");
      recipe.brightness = int(number);
    } else if (option == "--title") {
      recipe.title = value;
    } else if (option == "--seed") {
      if (!ParseWhole(value, 0, 2147483647, &number)) return BadArguments("--seed takes a whole number");
      recipe.seed = uint32_t(number);
    } else {
      return BadArguments("unknown option " + option);
    }
  }
  std::string error;
  const std::vector<uint8_t> file = demo::BuildDemoVideo(recipe, error);
  // An empty result means the build failed; its error text is then shown with the usage line.
  if (file.empty()) return BadArguments(error);
  if (!WriteWholeFile(args[0], file)) {
    std::fprintf(stderr, "velvane-data video: cannot write %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", args[0].c_str(), file.size());
  return 0;
}

const Subcommand video("video", "OUT.avi [--seconds S] [--fps N] [--size WxH] [--title TEXT] [--sound] [--seed N] [--brightness PERCENT]",
                       "draw a demo video (sweeping colour bands and a title; a synthesised tune with --sound) as "
                       "VP3.1 in an AVI file",
                       &RunVideo);

int RunBackdrop(const Args& args) {
  long w = 0, h = 0, seed = 0;
  // The count is tested first, so the short-circuit keeps args[1] to args[3] from being read when
  // they don't exist.
  if (args.size() != 4 || !ParseWhole(args[1], 16, 2048, &w) || !ParseWhole(args[2], 16, 2048, &h) ||
      !ParseWhole(args[3], 0, 2147483647, &seed))
    return BadArguments();
  if (!WriteWholeFile(args[0], demo::BuildDemoBackdrop(int(w), int(h), uint32_t(seed)))) {
    std::fprintf(stderr, "velvane-data backdrop: cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

const Subcommand backdrop("backdrop", "OUT.tga W H SEED",
                          "draw a menu background picture: the demo videos' bands, dimmed, turned by the seed",
                          &RunBackdrop);

}  // namespace

}  // namespace vv::tool

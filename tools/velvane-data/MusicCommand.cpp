// velvane-data music: one demo song (see tools/demodata/DemoMusic.h), an
// Ogg Vorbis file.

#include <cstdio>
#include <cstdlib>

#include "DemoMusic.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

// strtod stops at the first character it can't use, so `end` must have reached the terminator:
// "120" passes, "120x" stops at the x and fails. Empty text ends there too, hence its own test.
bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

int RunMusic(const Args& args) {
  if (args.size() != 7) return BadArguments();
  double seconds = 0.0, bpm = 0.0, seed = -1.0;
  // Seven arguments are OUT.ogg and three option pairs, so i is 1, 3 and 5. A repeated option
  // keeps its last value.
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    double* target = args[i] == "--seconds" ? &seconds : args[i] == "--bpm" ? &bpm : args[i] == "--seed" ? &seed : nullptr;
    if (!target) return BadArguments("unknown option " + args[i]);
    if (!ParseNumber(args[i + 1], target)) return BadArguments(args[i] + " takes a number, not " + args[i + 1]);
  }
  // The negated range also refuses NaN, which strtod accepts, and an omitted --seed, still -1. It
  // must precede the cast, which is undefined outside uint32_t. 2.5 casts to 2 and is refused.
  if (!(seed >= 0.0 && seed <= 4294967295.0) || seed != double(uint32_t(seed)))
    return BadArguments("--seed takes a whole number 0-4294967295");
  std::string error;
  const std::vector<uint8_t> image = demo::BuildDemoMusic(seconds, bpm, uint32_t(seed), error);
  if (image.empty()) return BadArguments(error);
  if (!WriteWholeFile(args[0], image)) {
    std::fprintf(stderr, "velvane-data music: cannot write %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", args[0].c_str(), image.size());
  return 0;
}

const Subcommand music("music", "OUT.ogg --seconds S --bpm B --seed N",
                       "synthesise a demo song (bass, chord pad, hats; the seed picks key and pattern) as Ogg Vorbis",
                       &RunMusic);

}  // namespace

}  // namespace vv::tool

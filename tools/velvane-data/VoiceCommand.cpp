// velvane-data voice: the demo voice (see tools/demodata/DemoVoice.h), a
// WAV file of 8,000 Hz mono 16-bit samples.

#include <cstdio>

#include "DemoVoice.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunVoice(const Args& args) {
  if (args.size() != 1) return BadArguments();
  const std::vector<uint8_t> image = platform::EncodeWav(demo::BuildDemoVoice(), 16);
  if (!WriteWholeFile(args[0], image)) {
    std::fprintf(stderr, "velvane-data voice: cannot write %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", args[0].c_str(), image.size());
  return 0;
}

const Subcommand voice("voice", "OUT.wav",
                       "synthesise the demo voice (speech-like syllables and pauses, 8,000 Hz mono) as a WAV file",
                       &RunVoice);

}  // namespace

}  // namespace vv::tool

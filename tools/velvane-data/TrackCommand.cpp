// velvane-data track: a stage folder's files from a demo track description
// (see tools/demodata/DemoTrack.h for its keys).

#include <cstdio>
#include <filesystem>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "DemoTrack.h"

namespace vv::tool {

namespace {

int RunTrack(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::vector<uint8_t> text;
  if (!ReadWholeFile(args[0], &text)) {
    std::fprintf(stderr, "velvane-data track: cannot read %s\n", args[0].c_str());
    return 1;
  }
  demo::DemoTrackSource source;
  demo::DemoTrack track;
  std::vector<demo::DemoTrackFile> files;
  std::string error;
  if (!demo::ParseDemoTrackSource(std::string(text.begin(), text.end()), source, error) ||
      !demo::BuildDemoTrack(source, track, error) || !demo::WriteDemoTrackFiles(track, files, error)) {
    std::fprintf(stderr, "velvane-data track: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  for (const demo::DemoTrackFile& file : files) {
    const std::filesystem::path path = std::filesystem::path(args[1]) / file.first;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!WriteWholeFile(path.string(), file.second)) {
      std::fprintf(stderr, "velvane-data track: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%s: %zu triangles, %zu start points, %zu split lines\n", args[1].c_str(),
              track.collision.triangles.size(), track.startPoints.size(), track.splits.size());
  return 0;
}

const Subcommand track("track", "SOURCE OUTDIR",
                       "write a stage folder (collision mesh, reset map, start, split and AI border files) from a "
                       "demo track description",
                       &RunTrack);

}  // namespace

}  // namespace vv::tool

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
  if (args.size() < 2 || args.size() % 2 != 0) return BadArguments();
  // SOURCE, then the bases in the order they run before it.
  std::vector<std::string> paths{args[0]};
  for (size_t i = 2; i < args.size(); i += 2) {
    if (args[i] != "--base") return BadArguments();
    paths.push_back(args[i + 1]);
  }
  std::vector<uint8_t> text, base;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(paths[i], &bytes)) {
      std::fprintf(stderr, "velvane-data track: cannot read %s\n", paths[i].c_str());
      return 1;
    }
    std::vector<uint8_t>& to = i == 0 ? text : base;
    to.insert(to.end(), bytes.begin(), bytes.end());
    to.push_back('\n');
  }
  demo::DemoTrackSource source;
  demo::DemoTrack track;
  std::vector<demo::DemoTrackFile> files;
  std::string error;
  if (!demo::ParseDemoTrackSource(std::string(text.begin(), text.end()), source, error,
                                  std::string(base.begin(), base.end())) ||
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

const Subcommand track("track", "SOURCE OUTDIR [--base BASE]...",
                       "write a stage folder (collision mesh, reset map, start, split and AI border files) from a "
                       "demo track description (run after the shared descriptions BASE, in their order)",
                       &RunTrack);

}  // namespace

}  // namespace vv::tool

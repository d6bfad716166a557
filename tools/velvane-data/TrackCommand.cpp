// velvane-data track: a stage folder's files from a demo track description
// (see tools/demodata/DemoTrack.h for its keys).

#include <cstdio>
#include <filesystem>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "DemoTrack.h"
#include "DemoTrackMap.h"

namespace vv::tool {

namespace {

// Builds every output in memory first, then writes it all in one loop, so a bad description leaves
// the disk untouched.
int RunTrack(const Args& args) {
  // After SOURCE and OUTDIR come option and value pairs, so the count is even. This also
  // guarantees that args[i + 1] exists in the loop below.
  if (args.size() < 2 || args.size() % 2 != 0) return BadArguments();
  // SOURCE, then the bases in the order they run before it; the HUD's map
  // picture when asked.
  std::vector<std::string> paths{args[0]};
  std::string mapPath;
  for (size_t i = 2; i < args.size(); i += 2) {
    if (args[i] == "--map") mapPath = args[i + 1];
    else if (args[i] == "--base") paths.push_back(args[i + 1]);
    else return BadArguments();
  }
  std::vector<uint8_t> text, base;
  // Index 0 is SOURCE and goes to `text`. The bases are joined in `base` in command-line order.
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(paths[i], &bytes)) {
      std::fprintf(stderr, "velvane-data track: cannot read %s\n", paths[i].c_str());
      return 1;
    }
    std::vector<uint8_t>& to = i == 0 ? text : base;
    to.insert(to.end(), bytes.begin(), bytes.end());
    // Without this, a file with no final line break would run its last line into the first line of
    // the next base.
    to.push_back('\n');
  }
  demo::DemoTrackSource source;
  demo::DemoTrack track;
  std::vector<demo::DemoTrackFile> files;
  std::string error;
  // The steps run in order and stop at the first failure, whose reason is in `error`. The message
  // names SOURCE even when the fault lies in a base.
  if (!demo::ParseDemoTrackSource(std::string(text.begin(), text.end()), source, error,
                                  std::string(base.begin(), base.end())) ||
      !demo::BuildDemoTrack(source, track, error) || !demo::WriteDemoTrackFiles(track, files, error)) {
    std::fprintf(stderr, "velvane-data track: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  if (!mapPath.empty()) {
    const std::filesystem::path path(mapPath);
    // Made absolute because the loop below joins each name to OUTDIR, and joining an absolute path
    // replaces the left side. Run in /work, "--map map.tga" becomes /work/map.tga and stays there.
    // Left relative, it would land below OUTDIR.
    files.emplace_back(std::filesystem::absolute(path).string(), demo::DemoTrackMapTga(track));
    Vector3 topLeft, bottomRight;
    // The corners are printed, not stored in a file, and appear before the map picture is written.
    demo::DemoTrackMapCorners(track, topLeft, bottomRight);
    std::printf("%s: MapTopLeft = vector3(%g, 0, %g), MapBottomRight = vector3(%g, 0, %g)\n", mapPath.c_str(),
                double(topLeft.x), double(topLeft.z), double(bottomRight.x), double(bottomRight.z));
  }
  for (const demo::DemoTrackFile& file : files) {
    // A stage file lies below OUTDIR; the map picture where it was asked.
    const std::filesystem::path path = std::filesystem::path(args[1]) / file.first;
    // A folder that can't be made isn't reported here: the write that follows fails and names the
    // file.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!WriteWholeFile(path.string(), file.second)) {
      std::fprintf(stderr, "velvane-data track: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // Reached only when every file was written. The counts come from the built track, not from the
  // files.
  std::printf("%s: %zu triangles, %zu start points, %zu split lines\n", args[1].c_str(),
              track.collision.triangles.size(), track.startPoints.size(), track.splits.size());
  return 0;
}

const Subcommand track("track", "SOURCE OUTDIR [--base BASE]... [--map MAP.tga]",
                       "write a stage folder (collision mesh, reset map, start, split and AI border files) from a "
                       "demo track description (run after the shared descriptions BASE, in their order), and "
                       "the HUD's map picture of it seen from above",
                       &RunTrack);

}  // namespace

}  // namespace vv::tool

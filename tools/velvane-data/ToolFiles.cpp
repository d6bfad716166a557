/*
 * Moves whole files between memory and disk in layers. The single-file write reports success as a
 * bool, the tree writer adds folders and an error text around it, and the top layer prints that
 * text and turns it into an exit code. Writing stops at the first failure, and files already
 * written stay.
 */
#include "ToolFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vv::tool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Replaces whatever the vector held. An empty file gives an empty vector and still counts as
  // read.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state that shows here. The flush brings
  // out errors in buffered bytes, which the destructor could not report.
  return static_cast<bool>(out.flush());
}

bool WriteFileTree(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& dir,
                   std::string& error) {
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path full = std::filesystem::path(dir) / path;
    // The error code only keeps this call from throwing. If the folder is missing, the write below
    // fails and names the path.
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    if (!WriteWholeFile(full.string(), bytes)) {
      error = "cannot write " + full.string();
      return false;
    }
  }
  return true;
}

int WriteGeneratedFiles(const char* command, std::vector<std::pair<std::string, std::vector<uint8_t>>> files,
                        const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> tree;
  // The map puts the files in path order, and of two with the same path the later one wins.
  // `files` is a copy, so its buffers can be moved out.
  for (auto& [path, bytes] : files) tree[path] = std::move(bytes);
  std::string error;
  if (!WriteFileTree(tree, dir, error)) {
    std::fprintf(stderr, "velvane-data %s: %s\n", command, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vv::tool

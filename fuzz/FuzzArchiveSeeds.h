#pragma once

// Seeds for the archive targets: into an empty corpus folder, the given
// files as two archives that pass the header checks, one plain and one
// compressed with an enciphered directory, so that mutation starts past them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/QfsWriter.h"

namespace vv::fuzz {

inline void WriteArchiveSeeds(const std::string& corpus, const std::vector<QfsInputFile>& files) {
  std::error_code ec;
  if (!std::filesystem::is_directory(corpus, ec) || !std::filesystem::is_empty(corpus, ec)) return;
  int n = 0;
  for (QfsWriteOptions options : {QfsWriteOptions{false, false}, QfsWriteOptions{true, true}}) {
    std::string error;
    std::string bytes = BuildQfsArchive(files, options, error);
    std::ofstream(corpus + "/seed" + std::to_string(n++), std::ios::binary).write(bytes.data(), bytes.size());
  }
}

}  // namespace vv::fuzz

#pragma once

// The set-up the archive targets share: a fatal message ends one run, and
// the seeds are three small files as two archives that pass the header
// checks, one plain and one compressed with an enciphered directory, so
// that mutation starts past them.

#include <cstddef>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/QfsWriter.h"

namespace vv::fuzz {

inline std::vector<std::string> ArchiveSeeds() {
  std::string big(40000, 'v');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  const std::vector<QfsInputFile> files = {{"data/a.txt", "hello", 0}, {"data/sub/b.bin", big, 1}, {"x/e", "", 0}};
  std::vector<std::string> seeds;
  for (QfsWriteOptions options : {QfsWriteOptions{false, false}, QfsWriteOptions{true, true}}) {
    std::string error;
    seeds.push_back(BuildQfsArchive(files, options, error));
  }
  return seeds;
}

inline void InitArchiveTarget(int* argc, char*** argv) {
  ThrowOnFatal();
  WriteSeeds(*argc, *argv, ArchiveSeeds);
}

}  // namespace vv::fuzz

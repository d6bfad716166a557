// Any answer of the ladder page into the game's reading of it: a standing
// read is on the ladder at a place from 1 or not on it at all, and a page
// the lobby writes for a standing reads back as that standing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "online/LadderPositionQuery.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{"pid 7\nposition 3\npoints 40\nraces 2\nwins 1\npodiums 2\n",
                                    "pid 7\nno ladder entry for this profile\n", "the ladder cannot be read\n"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv;
  const std::string page(reinterpret_cast<const char*>(data), size);
  LadderStanding s;
  if (ParseLadderStanding(page, &s) && s.listed && s.position < 1) std::abort();
  // What the lobby writes reads back whole, whatever figures it holds.
  if (size >= 5) {
    const int64_t position = 1 + data[0] * 256 + data[1];
    const std::string written = "pid 9\nposition " + std::to_string(position) + "\npoints " +
                                std::to_string(data[2]) + "\nraces " + std::to_string(data[3]) + "\nwins " +
                                std::to_string(data[4]) + "\npodiums 0\n";
    LadderStanding back;
    if (!ParseLadderStanding(written, &back) || !back.listed || back.position != position || back.points != data[2] ||
        back.races != data[3] || back.wins != data[4])
      std::abort();
  }
  return 0;
}

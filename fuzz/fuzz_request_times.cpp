// Any stats file into the load tool's reading of a server's request
// times: refused whole or read, and what was read writes out and reads
// back to the same figures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "RequestTimes.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    vv::lobby::RequestTimes times;
    times.Add(vv::lobby::RequestTimes::kList, 350);
    times.Add(vv::lobby::RequestTimes::kHeartbeat, 12);
    return std::vector<std::string>{times.Serialize(), "list 1 3 3:1\nend\n", "heartbeat 2 5 5:1\nend\n"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vv::lobby::RequestTimes;
  const std::string text(reinterpret_cast<const char*>(data), size);
  RequestTimes times;
  const std::string empty = times.Serialize();
  if (!times.Merge(text)) {
    if (times.Serialize() != empty) std::abort();  // refused: nothing taken
    return 0;
  }
  RequestTimes again;
  if (!again.Merge(times.Serialize()) || again.Serialize() != times.Serialize()) std::abort();
  for (int k = 0; k < RequestTimes::kKinds; ++k) {
    const auto s = times.Of(RequestTimes::Kind(k));
    if (s.count && (s.p50Ms > s.p99Ms || s.p99Ms > s.maxMs)) std::abort();
  }
  return 0;
}

#include "LoadFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vv::lobby {

int LoadFigures::ErrorCount() const {
  int n = 0;
  for (const auto& [what, count] : errors) n += count;
  return n;
}

double LoadFigures::ListPercentile(double q) const {
  if (listMs.empty()) return 0;
  std::vector<double> sorted = listMs;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank: the smallest value with at least the share q at or below it.
  const size_t rank = size_t(std::ceil(q * double(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::string LoadFigures::Report(const std::string& title) const {
  auto rate = [](int count, double seconds) { return seconds > 0 ? count / seconds : 0.0; };
  char line[256];
  std::string out = title + "\n";
  std::snprintf(line, sizeof line, "  clients          %d (%d left mid-request on purpose), %d through every step\n",
                clients, vanished, finished);
  out += line;
  std::snprintf(line, sizeof line, "  logins           %d in %.2f s: %.1f per second\n", logins, loginSeconds,
                rate(logins, loginSeconds));
  out += line;
  std::snprintf(line, sizeof line, "  games listed     %d\n", listed);
  out += line;
  std::snprintf(line, sizeof line,
                "  heartbeats       %d sent in %.2f s (%.1f per second), %d answered (%.1f per second)\n",
                heartbeats, heartbeatSeconds, rate(heartbeats, heartbeatSeconds), answered,
                rate(answered, heartbeatSeconds));
  out += line;
  std::snprintf(line, sizeof line, "  list latency     %d listings: median %.1f ms, 99th percentile %.1f ms\n",
                int(listMs.size()), ListPercentile(0.5), ListPercentile(0.99));
  out += line;
  std::snprintf(line, sizeof line, "  results          %d accepted\n", results);
  out += line;
  std::snprintf(line, sizeof line, "  errors           %d\n", ErrorCount());
  out += line;
  for (const auto& [what, count] : errors) {
    std::snprintf(line, sizeof line, "    %-40s %d\n", what.c_str(), count);
    out += line;
  }
  std::snprintf(line, sizeof line, "  server           peak memory %.1f MiB, %s\n", serverPeakKb / 1024.0,
                serverSurvived ? "still serving at the end" : "NOT serving at the end");
  out += line;
  std::snprintf(line, sizeof line, "  run              %.2f s\n", runSeconds);
  out += line;
  return out;
}

}  // namespace vv::lobby

/*
 * Sums up a load run and carries its figures between processes as text. Serialize writes one
 * worker's counts, spans, listing times and errors in a fixed order, and Merge reads them back in
 * that same order, so the two must change together. Report prints the totals and judges the goal
 * from the raw listing times, which is why those travel whole: percentiles of separate workers
 * could not be combined.
 */
#include "LoadFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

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
  // With 150 listings and q 0.99 the rank is 149 (148.5 rounded up), so index 148 is taken. The
  // two guards keep the index inside the list: rank 0, from q = 0, gives the first value, and a
  // rank past the end gives the last.
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::string LoadFigures::Report(const std::string& title) const {
  // A span of zero, when nothing was timed, gives a rate of 0 and no division.
  auto rate = [](int count, double seconds) { return seconds > 0 ? count / seconds : 0.0; };
  char line[256];
  std::string out = title + "\n";
  std::snprintf(line, sizeof line, "  clients          %d (%d left mid-request on purpose), %d through every step\n",
                clients, vanished, finished);
  out += line;
  std::snprintf(line, sizeof line, "  logins           %d in %.2f s: %.1f per second\n", logins, loginSeconds,
                rate(logins, loginSeconds));
  out += line;
  std::snprintf(line, sizeof line, "  told to wait     %d times (tried again a second later)\n", retries);
  out += line;
  std::snprintf(line, sizeof line, "  games listed     %d\n", listed);
  out += line;
  std::snprintf(line, sizeof line,
                "  heartbeats       %d counted (sent a second or more before their client finished) in %.2f s "
                "(%.1f per second), %d answered (%.1f per second)\n",
                heartbeats, heartbeatSeconds, rate(heartbeats, heartbeatSeconds), answered,
                rate(answered, heartbeatSeconds));
  out += line;
  std::snprintf(line, sizeof line, "  answered share   %.2f %% of the heartbeats\n",
                heartbeats > 0 ? 100.0 * answered / heartbeats : 0.0);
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
  std::snprintf(line, sizeof line, "  server time      %.1f s on a processor, %.1f s waiting for one\n",
                serverCpuSeconds, serverWaitedSeconds);
  out += line;
  std::snprintf(line, sizeof line, "  run              %.2f s\n", runSeconds);
  out += line;
  out += serverTimesRead ? serverTimes.Report() : "  server's own    no request times came from the server\n";
  // The goal, judged on the clients' figures and on the server's own
  // (which a machine busy with other work, the load's clients among them,
  // does not stretch).
  const bool answeredEnough = heartbeats > 0 && answered >= 0.99 * heartbeats;
  // No data counts as a failed goal. ListPercentile gives 0 for an empty list, which would pass as
  // under 50 ms, so the emptiness and count checks have to stay in front. Of 150 heartbeats, 149
  // must be answered, since the bound is 148.5.
  std::snprintf(line, sizeof line,
                "  goal             heartbeats answered >= 99 %%: %s; list 99th percentile < 50 ms: clients %s, "
                "server's own %s\n",
                answeredEnough ? "yes" : "NO", !listMs.empty() && ListPercentile(0.99) < 50 ? "yes" : "NO",
                serverTimesRead && serverTimes.Of(RequestTimes::kList).count > 0 &&
                        serverTimes.PercentileMs(RequestTimes::kList, 0.99) < 50
                    ? "yes"
                    : "NO");
  out += line;
  return out;
}

// The client and vanished totals and all the server's figures are left out, so a merge does not
// touch them.
std::string LoadFigures::Serialize() const {
  std::ostringstream out;
  out << "counts " << logins << ' ' << listed << ' ' << heartbeats << ' ' << answered << ' ' << lists << ' '
      << results << ' ' << finished << ' ' << retries << '\n';
  out << "spans " << loginSeconds << ' ' << heartbeatSeconds << ' ' << runSeconds << '\n';
  out << "lists " << listMs.size();
  for (double ms : listMs) out << ' ' << ms;
  out << '\n';
  // The count goes before the text because the text may hold spaces and takes the rest of its
  // line.
  for (const auto& [what, count] : errors) out << "error " << count << ' ' << what << '\n';
  out << "end\n";
  return out.str();
}

bool LoadFigures::Merge(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int c[8];
  double spans[3];
  size_t n = 0;
  if (!(in >> word) || word != "counts") return false;
  // A number that does not read puts the stream in its failed state, so the check of the next word
  // returns false before these values are used.
  for (int& v : c) in >> v;
  if (!(in >> word) || word != "spans") return false;
  for (double& v : spans) in >> v;
  if (!(in >> word >> n) || word != "lists" || n > 1000000) return false;
  for (size_t i = 0; i < n; ++i) {
    double ms;
    if (!(in >> ms)) return false;
    listMs.push_back(ms);
  }
  logins += c[0];
  listed += c[1];
  heartbeats += c[2];
  answered += c[3];
  lists += c[4];
  results += c[5];
  finished += c[6];
  retries += c[7];
  // The longest span is kept and not the sum: workers of 10 s and 12 s give 12 s, and the rates
  // divide the summed counts by it.
  loginSeconds = std::max(loginSeconds, spans[0]);
  heartbeatSeconds = std::max(heartbeatSeconds, spans[1]);
  runSeconds = std::max(runSeconds, spans[2]);
  while (in >> word && word == "error") {
    int count;
    std::string what;
    in >> count;
    // Skips the blank after the count, then takes the whole line: "error 3 login: no answer" adds
    // 3 under "login: no answer".
    std::getline(in >> std::ws, what);
    errors[what] += count;
  }
  // Text cut short after its listings leaves some other word here, so it is refused.
  return word == "end";
}

}  // namespace vv::lobby

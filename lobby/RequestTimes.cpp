/*
 * Sorts durations into logarithmic buckets by kind and turns them into percentiles, a text form
 * and a report. Add picks a bucket by BucketOf, and PercentileMs walks the buckets and turns the
 * one it stops at back into a time by MiddleOf, so those two must change together. Serialize and
 * Merge must likewise agree on the text and on the bucket numbers. Nothing here locks, so calls on
 * one object from several threads need ordering outside.
 */
#include "RequestTimes.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace vv::lobby {

namespace {

// In the order of Kind, which indexes it. The names are also the keys of the text form: Merge
// skips a line whose name is not here.
constexpr const char* kNames[RequestTimes::kKinds] = {"new-account", "log-in", "presence-other", "list",
                                                      "browse-other", "heartbeat",  "loop-round", "loop-cpu"};

}  // namespace

int64_t RequestClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Only the difference of two readings on the same thread means anything.
int64_t ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

const char* RequestTimes::Name(Kind kind) { return kind >= 0 && kind < kKinds ? kNames[kind] : "?"; }

// Below 16 each microsecond has its own bucket. 100 µs has power 6 and sub (100 >> 2) & 15 = 9, so
// bucket 3 * 16 + 9 = 57, which holds 100 to 103; MiddleOf(57) gives 64 + 9 * 4 + 2 = 102.
int RequestTimes::BucketOf(int64_t us) {
  if (us < kSubBuckets) return int(std::max<int64_t>(us, 0));
  // The power of two, then which sixteenth of it.
  const int power = std::bit_width(uint64_t(us)) - 1;  // >= 4
  const int sub = int((uint64_t(us) >> (power - 4)) & (kSubBuckets - 1));
  // Power 42 fills the last sixteen buckets, 624 to 639; longer times are held at 639 to stay
  // inside the array.
  return std::min(kBuckets - 1, (power - 3) * kSubBuckets + sub);
}

double RequestTimes::MiddleOf(int bucket) {
  if (bucket < kSubBuckets) return bucket;
  const int power = bucket / kSubBuckets + 3;
  const int sub = bucket % kSubBuckets;
  const double width = std::ldexp(1.0, power - 4);
  return std::ldexp(1.0, power) + sub * width + width / 2;
}

void RequestTimes::Add(Kind kind, int64_t us) {
  if (kind < 0 || kind >= kKinds) return;
  Histogram& h = kinds_[kind];
  us = std::max<int64_t>(us, 0);
  ++h.buckets[size_t(BucketOf(us))];
  ++h.count;
  h.maxUs = std::max(h.maxUs, us);
}

double RequestTimes::PercentileMs(Kind kind, double q) const {
  const Histogram& h = kinds_[kind];
  if (h.count == 0) return 0;
  // Nearest rank, as the load tool's own percentiles; never past the
  // longest seen.
  const uint64_t rank = std::max<uint64_t>(1, uint64_t(std::ceil(q * double(h.count))));
  uint64_t seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += h.buckets[size_t(b)];
    // The middle can lie above every time seen: a lone 100 µs sits in a bucket whose middle is
    // 102, and the cap gives 0.1 ms.
    if (seen >= rank) return std::min(MiddleOf(b), double(h.maxUs)) / 1000.0;
  }
  return h.maxUs / 1000.0;
}

RequestTimes::Summary RequestTimes::Of(Kind kind) const {
  Summary s;
  s.count = kinds_[kind].count;
  s.p50Ms = PercentileMs(kind, 0.5);
  s.p99Ms = PercentileMs(kind, 0.99);
  s.maxMs = kinds_[kind].maxUs / 1000.0;
  return s;
}

std::string RequestTimes::Serialize() const {
  std::ostringstream out;
  for (int k = 0; k < kKinds; ++k) {
    const Histogram& h = kinds_[size_t(k)];
    out << kNames[k] << ' ' << h.count << ' ' << h.maxUs;
    // Empty buckets are left out: one heartbeat of 100 µs reads "heartbeat 1 100 57:1".
    for (int b = 0; b < kBuckets; ++b)
      if (h.buckets[size_t(b)]) out << ' ' << b << ':' << h.buckets[size_t(b)];
    out << '\n';
  }
  out << "end\n";
  return out.str();
}

bool RequestTimes::Merge(const std::string& text) {
  // Read into a copy first, so a bad line further down leaves kinds_ as it was.
  std::array<Histogram, kKinds> read{};
  std::array<bool, kKinds> seen{};
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    std::istringstream fields(line);
    std::string name;
    uint64_t count = 0;
    int64_t maxUs = 0;
    if (!(fields >> name >> count >> maxUs) || maxUs < 0) return false;
    const auto at = std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
    if (at == std::end(kNames)) continue;  // a kind of a later server: skipped
    const size_t kind = size_t(at - std::begin(kNames));
    if (seen[kind]) return false;  // one line a kind
    seen[kind] = true;
    Histogram& h = read[kind];
    h.maxUs = maxUs;
    uint64_t total = 0;
    std::string pair;
    while (fields >> pair) {
      int bucket = -1;
      unsigned long long n = 0;
      if (std::sscanf(pair.c_str(), "%d:%llu", &bucket, &n) != 2 || bucket < 0 || bucket >= kBuckets) return false;
      h.buckets[size_t(bucket)] += n;
      total += n;
    }
    // The buckets must hold what the count says, or percentiles mislead.
    if (total != count) return false;
    h.count = count;
  }
  // Without the closing line the text was cut short, even if each line before it reads.
  if (!ended) return false;
  for (int k = 0; k < kKinds; ++k) {
    Histogram& mine = kinds_[size_t(k)];
    const Histogram& theirs = read[size_t(k)];
    for (int b = 0; b < kBuckets; ++b) mine.buckets[size_t(b)] += theirs.buckets[size_t(b)];
    mine.count += theirs.count;
    mine.maxUs = std::max(mine.maxUs, theirs.maxUs);
  }
  return true;
}

std::string RequestTimes::Report() const {
  std::string out = "  server's own    from a request read to its answer queued (ms):\n";
  char line[160];
  for (int k = 0; k < kKinds; ++k) {
    const Summary s = Of(Kind(k));
    std::snprintf(line, sizeof line, "    %-16s %8llu  median %8.2f  99th %8.2f  longest %9.2f\n", kNames[k],
                  static_cast<unsigned long long>(s.count), s.p50Ms, s.p99Ms, s.maxMs);
    out += line;
  }
  return out;
}

}  // namespace vv::lobby

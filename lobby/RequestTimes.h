#pragma once

// How long the lobby takes over its own requests, as the server measures
// them: from a request's bytes read to its answer queued, by kind of
// request, and how long one round of its loop ran (what a request that
// came meanwhile waited before it was read). Measured inside the server,
// these figures do not depend on how busy the rest of the machine keeps
// the clients that ask, so a load run can be judged on any machine.
//
// Each kind keeps a histogram of microseconds in buckets a sixteenth of a
// power of two wide (a percentile is off by at most about 3 %), its count
// and its exact longest: constant memory and cost whatever the load. The
// text form carries the buckets, so the figures of several processes add
// up exactly.

#include <array>
#include <cstdint>
#include <string>

namespace vv::lobby {

class RequestTimes {
 public:
  enum Kind {
    kNewAccount,     // presence: a new account (its password hashed)
    kLogIn,          // presence: a log-in or a profile's names (its password checked)
    kPresenceOther,  // presence: every other request
    kList,           // browsing: a listing
    kBrowseOther,    // browsing: an update, a NAT cookie, an own address
    kHeartbeat,      // query and reporting: a datagram answered
    kLoopRound,      // one round of the loop, from its wake-up to its next wait
    kLoopCpu,        // of that, the time the loop's thread ran on a processor
    kKinds
  };
  static const char* Name(Kind kind);

  void Add(Kind kind, int64_t microseconds);

  struct Summary {
    uint64_t count = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
  };
  Summary Of(Kind kind) const;
  // The value below which the share `q` (0..1) of the kind's times fall,
  // in milliseconds (0 with none).
  double PercentileMs(Kind kind, double q) const;

  // One line a kind: "name count max bucket:count ...", then "end".
  std::string Serialize() const;
  // Adds the figures of a text Serialize wrote; false (nothing added)
  // when it does not read.
  bool Merge(const std::string& text);
  // The summary lines under a heading, for people.
  std::string Report() const;

  static constexpr int kSubBuckets = 16;
  static constexpr int kBuckets = kSubBuckets * 40;  // past 2^40 µs (12 days) all in the last
  static int BucketOf(int64_t microseconds);
  // The middle of a bucket's range, in microseconds.
  static double MiddleOf(int bucket);

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets> buckets{};
    uint64_t count = 0;
    int64_t maxUs = 0;
  };
  std::array<Histogram, kKinds> kinds_{};
};

// A steady clock in microseconds for the measurements above, and the
// calling thread's processor time.
int64_t RequestClockUs();
int64_t ThreadCpuUs();

}  // namespace vv::lobby

#pragma once

// What a load run counts and measures, and its summary lines.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "RequestTimes.h"

namespace vv::lobby {

struct LoadFigures {
  int clients = 0;
  int vanished = 0;      // left on purpose in the middle of a request
  int logins = 0;        // accounts made and logged in
  int listed = 0;        // hosted games the server listed
  int heartbeats = 0;    // heartbeat datagrams sent in the heartbeat phase, up to a second before its end
  int answered = 0;      // of them, answered by the server (its challenge)
  int lists = 0;         // browse listings completed
  int results = 0;       // race results accepted
  int finished = 0;      // clients through every step
  int retries = 0;       // steps the server said to try again later
  std::vector<double> listMs;          // each listing's latency
  std::map<std::string, int> errors;   // by what failed
  double loginSeconds = 0;             // from the start to the last log-in
  double heartbeatSeconds = 0;         // the span the heartbeats were sent in
  double runSeconds = 0;
  long serverPeakKb = 0;
  double serverCpuSeconds = 0;     // all server processes
  double serverWaitedSeconds = 0;  // ready but without a processor
  bool serverSurvived = true;
  // What the servers measured themselves (all processes together).
  RequestTimes serverTimes;
  bool serverTimesRead = false;

  // The heartbeat phase opens once every client is through its other
  // steps, so that its burst does not crowd out other clients' listings.
  bool heartbeatsOpen = false;

  void Error(const std::string& what) { ++errors[what]; }
  int ErrorCount() const;
  // The value below which the share `q` (0..1) of the listings fall.
  double ListPercentile(double q) const;
  // The summary, one figure per line, under a title line.
  std::string Report(const std::string& title) const;
  // A worker's figures as text, and added to these (counts summed, spans
  // the longest); false when the text does not read.
  std::string Serialize() const;
  bool Merge(const std::string& text);
};

}  // namespace vv::lobby

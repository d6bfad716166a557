/*
 * Splits off the list entries timed from the start wait and plays them on a clock of their own.
 * That clock stands still until a race first waits, and from then on runs for good. Keys are
 * delivered inside the step, while screenshots are handed out when asked for.
 */
#include "game/flow/StartWaitHooks.h"

#include <algorithm>
#include <cstdlib>

namespace vv {

std::string StartWaitHooks::TakeEntries(const std::string& list, std::string* taken) {
  std::string rest;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string entry = list.substr(at, end - at);
    at = end + 1;
    const size_t first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    // "s500:enter,200:up" puts "500:enter" into taken and returns "200:up".
    const bool afterWait = entry[first] == 's' || entry[first] == 'S';
    std::string& out = afterWait ? *taken : rest;
    if (!out.empty()) out += ',';
    out += afterWait ? entry.substr(first + 1) : entry;
  }
  return rest;
}

std::vector<std::pair<int64_t, std::string>> StartWaitHooks::ParseScreenshots(const std::string& list) {
  std::vector<std::pair<int64_t, std::string>> shots;
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string entry = list.substr(at, end - at);
    const size_t colon = entry.find(':');
    // Only the first colon divides the entry, so a file name may hold further colons but no comma.
    if (colon != std::string::npos && colon + 1 < entry.size())
      shots.push_back({std::strtoll(entry.c_str(), nullptr, 10), entry.substr(colon + 1)});
    at = end + 1;
  }
  return shots;
}

void StartWaitHooks::Step(bool raceWaits, int32_t gameStepMs) {
  // Once set it stays set, so later races do not restart the clock.
  begun_ = begun_ || raceWaits;
  if (!begun_) return;
  keys_.Step(gameStepMs);
  clockMs_ += std::max(gameStepMs, int32_t(0));
}

std::string StartWaitHooks::DueScreenshot() {
  // Each call gives at most one file; several due together come out over successive calls.
  if (!begun_ || nextShot_ >= shots_.size() || clockMs_ < shots_[nextShot_].first) return {};
  return shots_[nextShot_++].second;
}

}  // namespace vv

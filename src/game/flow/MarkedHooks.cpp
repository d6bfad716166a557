/*
 * Splits comma lists into entries tied to a mark's name and the rest, which goes back to the
 * caller. Each name has one record for its keys and screenshots, with a clock that stands at 0
 * until Mark sets begun. From then on Step advances that clock together with the record's keys,
 * and DueScreenshot compares it with the sorted screenshot times.
 */
#include "game/flow/MarkedHooks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "game/flow/StartWaitHooks.h"

namespace vv {

namespace {

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

MarkedHooks::Marked& MarkedHooks::Named(const std::string& name) {
  for (Marked& marked : marks_)
    if (marked.name == name) return marked;
  marks_.push_back({});
  marks_.back().name = name;
  return marks_.back();
}

std::string MarkedHooks::Take(const std::string& list, bool screenshots) {
  std::string rest;
  // The last piece ends at list.size(), so at lands one past it and the loop stops; an empty list
  // yields one blank piece, which is skipped.
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    const size_t first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    entry.erase(0, first);
    const size_t colon = entry.find(':');
    const size_t plus = entry.find('+');
    // Only a '+' before the first colon names a mark: "lobby+100:a" is taken, while "100:a+b" goes
    // back in rest.
    if (plus == std::string::npos || (colon != std::string::npos && plus > colon)) {
      rest += (rest.empty() ? "" : ",") + entry;
      continue;
    }
    const std::string name = entry.substr(0, plus);
    if (name.empty() || !std::all_of(name.begin(), name.end(), NameChar)) {
      std::fprintf(stderr, "VELVANE: \"%s\" has no mark's name before its '+'; left out\n", entry.c_str());
      continue;
    }
    Marked& marked = Named(name);
    const std::string timed = entry.substr(plus + 1);
    if (screenshots) {
      for (const auto& shot : StartWaitHooks::ParseScreenshots(timed)) marked.shots.push_back(shot);
      // DueScreenshot looks only at the shot under nextShot, so an early time behind a later one
      // would be held up; equal times keep their list order.
      std::stable_sort(marked.shots.begin(), marked.shots.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      marked.keyList += (marked.keyList.empty() ? "" : ",") + timed;
      // Parsing the joined list anew keeps the keys that earlier calls gave the same name.
      marked.keys = ScriptedKeys::Parse(marked.keyList);
    }
  }
  return rest;
}

void MarkedHooks::Mark(const std::string& name) {
  for (Marked& marked : marks_)
    if (marked.name == name) marked.begun = true;
}

void MarkedHooks::Step(int32_t gameStepMs, bool holdPresses) {
  for (Marked& marked : marks_) {
    if (!marked.begun) continue;
    marked.keys.Step(gameStepMs, holdPresses);
    marked.clockMs += std::max(gameStepMs, int32_t(0));
  }
}

// Hands out one file per call, so two shots due together come out on successive calls.
std::string MarkedHooks::DueScreenshot() {
  for (Marked& marked : marks_)
    if (marked.begun && marked.nextShot < marked.shots.size() &&
        marked.clockMs >= marked.shots[marked.nextShot].first)
      return marked.shots[marked.nextShot++].second;
  return {};
}

}  // namespace vv

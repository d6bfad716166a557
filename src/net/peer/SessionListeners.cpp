/*
 * Builds the session's listeners for the given peer group, the tally first.
 */
#include "net/peer/SessionListeners.h"

#include "app/CommandLine.h"

namespace vv::net {

std::vector<std::unique_ptr<SessionListener>> MakeSessionListeners(PeerGroup* group, const CommandLine* line,
                                                                   ResultsTallySource& tally, ResultsLogSource& log) {
  std::vector<std::unique_ptr<SessionListener>> listeners;
  listeners.push_back(std::make_unique<ResultsTally>(group, tally));
  // A missing command line counts as option -1, so the test below never dereferences a null line.
  int option = line == nullptr ? -1 : line->FindOption("-exportstats");
  if (option >= 0 && line->Value(option) != nullptr) {
    // When Create gives null, the tally stands alone.
    if (auto results = ResultsLog::Create(group, line->Value(option), log)) listeners.push_back(std::move(results));
  }
  return listeners;
}

}  // namespace vv::net

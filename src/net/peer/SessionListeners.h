#pragma once

// The listeners a session makes: the results tally always, and the results
// log when the command line has "-exportstats" with a value (a plain file
// name, written into the save folder "Savegame/").

#include <memory>
#include <vector>

#include "net/peer/ResultsLog.h"
#include "net/peer/ResultsTally.h"

namespace vv {
class CommandLine;
}

namespace vv::net {

std::vector<std::unique_ptr<SessionListener>> MakeSessionListeners(PeerGroup* group, const CommandLine* line,
                                                                   ResultsTallySource& tally, ResultsLogSource& log);

}  // namespace vv::net

#pragma once

// A network context of the test's own: an empty command line, no
// adapters, LAN traffic kept on the loopback.

#include "app/CommandLine.h"
#include "net/NetContext.h"
#include "platform/Sockets.h"

namespace vv::test {

struct OnlineTestContext {
  OnlineTestContext() {
    line.Parse("");
    context.commandLine = &line;
    context.adapters = [] { return platform::Adapters{}; };
    context.lanLoopbackOnly = true;
  }
  CommandLine line;
  NetContext context;
};

}  // namespace vv::test

#include "net/NetContext.h"

#include <cstdlib>
#include <cstring>

#include "app/CommandLine.h"
#include "app/SettingsStore.h"
#include "net/peer/SessionPlayer.h"

namespace vv {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

// The environment's choice is every context's default, so that a test run
// with VELVANE_LAN_LOOPBACK_ONLY=1 (every test of the test build) keeps
// each of its machines on the loopback without asking.
NetContext::NetContext() : lanLoopbackOnly(Set("VELVANE_LAN_LOOPBACK_ONLY")) { SessionPlayer::InstallClass(*this); }

NetContext& NetContext::Program() {
  static NetContext* program = [] {
    auto* context = new NetContext();
    context->commandLineAddressesOnly = Set("VELVANE_NET_COMMAND_LINE_ADDRESSES");
    return context;
  }();
  return *program;
}

uint16_t NetContext::GamePort() const {
  if (gamePort >= 0) return uint16_t(gamePort);
  SettingsStore* settings = SettingsStore::Instance();
  return uint16_t(settings ? settings->port : 23756);
}

uint16_t NetContext::BroadcastPort() const {
  if (broadcastPort >= 0) return uint16_t(broadcastPort);
  SettingsStore* settings = SettingsStore::Instance();
  return uint16_t(settings ? settings->broadcastPort : 23757);
}

const char* NetContext::Option(const char* name, bool* present) const {
  const CommandLine* line = commandLine ? commandLine : CommandLine::Instance();
  int index = line ? line->FindOption(name) : -1;
  if (present) *present = index >= 0;
  return index >= 0 ? line->Value(index) : nullptr;
}

}  // namespace vv

/*
 * Keeps one flag per thread, so queries need no lock.
 */
#include "net/peer/NetworkUpdateThread.h"

namespace vv::net {

namespace {
thread_local bool g_onUpdateThread = false;
}  // namespace

bool OnNetworkUpdateThread() { return g_onUpdateThread; }

NetworkUpdateThreadMark::NetworkUpdateThreadMark() { g_onUpdateThread = true; }

// Clears without counting, so marks must not nest.
NetworkUpdateThreadMark::~NetworkUpdateThreadMark() { g_onUpdateThread = false; }

}  // namespace vv::net

#pragma once

// Joining a hosted session in the session tests: machines ticked by the
// test's own loop.

#include <gtest/gtest.h>

#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"

namespace vv::test {

// Joins `joiner` (of `joinerContext`) to the session `host` serves, with
// the scripts' time-out, and makes its primary player ready. `tick(done,
// ms)` ticks every machine until done() or the time is up.
template <class Tick>
::testing::AssertionResult JoinReady(net::Session& joiner, NetContext& joinerContext, NetContext& host, Tick tick) {
  {
    ReplicationScope::Use joining(joinerContext.replication);
    joiner.Join(GetLocalAddressBlock(host), 0, net::Session::kScriptJoinTimeoutMs);
  }
  tick([&] { return joiner.GetProgress() != net::Session::JOINING; }, 8000);
  if (joiner.GetProgress() != net::Session::SUCCESS)
    return ::testing::AssertionFailure() << "the join ended in progress " << joiner.GetProgress();
  auto* mine = dynamic_cast<SessionPlayer*>(joiner.PrimaryPlayer());
  if (!mine) return ::testing::AssertionFailure() << "the joiner has no primary player";
  {
    ReplicationScope::Use joining(joinerContext.replication);
    mine->SetReady(true);
  }
  if (!tick([&] { return mine->IsReady() && !mine->IsReadyStatePending(); }, 5000))
    return ::testing::AssertionFailure() << "the joiner's ready state was not taken";
  return ::testing::AssertionSuccess();
}

}  // namespace vv::test

// A frame before the start of a race of eight participants without cars,
// once as a local race and once as the network race of a hosted session:
// the second's excess is what the start handshake costs a frame (the host
// step, the readiness of every participant's replicated player, the
// transport lock).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../tests/net/NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/race/NetworkRace.h"

namespace {

constexpr uint8_t kDigest[vv::SocketLayer::kDigestSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

class StandingPlayer : public vv::Player {
 public:
  using Player::Player;
  void Update(int32_t, int32_t) override {}
  void UpdateAfterStep() override {}
};

void BM_RaceFrameOfEight(benchmark::State& state) {
  const bool network = state.range(0) != 0;
  vv::CommandLine line;
  vv::NetContext context;
  vv::test::SetUpLoopbackMachine(context, line, vv::test::FreeUdpPort(), kDigest);
  vv::MessageQueue messages;
  auto session = std::make_unique<vv::net::LanSession>(context, &messages);
  if (!session->Host()) {
    state.SkipWithError("no session could be hosted");
    return;
  }
  vv::ReplicationScope::Use use(context.replication);
  vv::RaceData data{};
  std::vector<std::unique_ptr<StandingPlayer>> players;
  std::unique_ptr<vv::RaceSession> race;
  if (network)
    race = std::make_unique<vv::NetworkRace>(*session, vv::GM_ONLINE_MULTIPLAYER, vv::GR_RACE, &data, &messages);
  else
    race = std::make_unique<vv::LocalRaceSession>();
  for (int32_t n = 1; n <= vv::RaceSession::kMaxParticipants; ++n) {
    data.playerInfo[n - 1].PeerId = data.playerInfo[n - 1].NetworkId = n;
    players.push_back(std::make_unique<StandingPlayer>(n));
    race->AddParticipant(*players.back());
  }
  race->Start(0);
  for (auto _ : state) {
    race->Update(10);
    messages.Process(10);
  }
  race.reset();
  session.reset();
  messages.Shutdown();
}
BENCHMARK(BM_RaceFrameOfEight)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

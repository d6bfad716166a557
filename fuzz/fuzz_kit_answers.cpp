// Any bytes against the matchmaking kit's readers: the availability
// answer, an answer frame, and the datagrams that reach the kit through
// the game socket while a check runs.
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace {

vv::platform::MatchmakingKit& Kit() {
  static vv::platform::MatchmakingKit* kit = [] {
    vv::platform::KitSocketCalls calls;
    // No socket: nothing leaves the process.
    calls.socket = [](int, int, int) { return -1; };
    calls.closeSocket = [](int) { return 0; };
    calls.sendTo = [](int, const void*, int, int, const void*, int) { return -1; };
    calls.recvFrom = [](int, void*, int, int, void*, int*) { return -1; };
    auto* k = new vv::platform::MatchmakingKit(calls, nullptr, [] { return int64_t(0); });
    k->SetServiceAddress(vv::platform::MatchmakingKit::kAvailabilityHost, "127.0.0.1");
    return k;
  }();
  return *kit;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::vector<unsigned char>>{vv::lobby::WriteAvailabilityAnswer({0x12345678, 1})};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::lobby::AvailabilityAnswer answer;
  vv::lobby::ReadAvailabilityAnswer(data, size, &answer);
  vv::lobby::FrameView frame;
  uint8_t value;
  if (vv::lobby::ReadFrame(data, size, &frame) == vv::lobby::kFrameReady)
    vv::lobby::ReadAvailabilityAnswerFrame(frame, &value);
  vv::platform::MatchmakingKit& kit = Kit();
  kit.StartAvailabilityCheck("velvane2pc");
  const vv::platform::Ipv4Endpoint from{vv::platform::HostToNet32(0x7f000001u), vv::platform::HostToNet16(27900)};
  kit.ParseQueryReport(data, size, from);
  kit.ParseNatNegotiation(data, size, from);
  kit.PollAvailabilityCheck();
  kit.CancelAvailabilityCheck();
  return 0;
}

// Records 26 and 27 from peers, any bytes, against the NAT coordinator on
// a host and on a member, with a kit that ends negotiations now and then:
// the collections never pass twenty entries and only whole answers leave.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "net/peer/NatNegotiationCoordinator.h"

namespace {

namespace n = vv::net;
namespace p = vv::platform;

struct Link : n::NatCoordinatorLink {
  bool IsHostMachine() override { return host; }
  int32_t HostPeerId() override { return 1; }
  void SendReliable(int32_t, const unsigned char* record) override {
    if (record[0] != 26 && (record[0] != 27 || record[1] != 9)) std::abort();
  }
  void SetNatState(int32_t, n::NetConnection::NatState, const p::Ipv4Endpoint&) override {}
  p::SocketHandle NegotiationSocket() override { return 3; }
  bool host = false;
};

struct Sdk : n::NatNegotiationSdk {
  int StartNegotiation(p::SocketHandle, uint32_t, int, Completion done) override {
    running.push_back(std::move(done));
    return running.size() % 7 == 0 ? -1 : 0;
  }
  void NegotiationWork() override {
    // Ends the oldest now and then, as a kit would.
    if (!running.empty() && running.size() % 3 == 0) {
      Completion done = std::move(running.front());
      running.erase(running.begin());
      done(int(running.size() % 2), {});
    }
  }
  void CancelNegotiation(uint32_t) override {}
  std::vector<Completion> running;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Pieces as this target reads them: on the host, peer 2 asks for a
  // negotiation with peer 3 (record 26); on a member, the host's answer
  // (record 27: the other peer, the cookie, the role), then updates.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::vector<uint8_t>>{{0x21, 0, 8, 2, 0, 0, 0, 3, 0, 0, 0,
                                              0x12, 1, 9, 3, 0, 0, 0, 77, 0, 0, 0, 0,
                                              0x12, 1, 9, 2, 0, 0, 0, 78, 0, 0, 0, 1,
                                              0x02, 0, 0}};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Link link;
  Sdk sdk;
  n::NatNegotiationCoordinator coordinator(link);
  coordinator.SetSdk(&sdk);
  // Pieces: a control byte (sender, host or member, update), then a
  // record: type, length and that many payload bytes (the transport hands
  // over only whole records).
  size_t at = 0;
  unsigned char record[2 + 255];
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    record[0] = data[at + 1] & 1 ? 27 : 26;
    const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
    record[1] = uint8_t(length);
    std::copy(data + at + 3, data + at + 3 + length, record + 2);
    at += 3 + length;
    link.host = control & 1;
    n::NatNegotiationCoordinator::RecordListener(record, int32_t(control >> 4), vv::net::NetAddressBlock{},
                                                 &coordinator);
    if (control & 2) coordinator.Update();
    if (coordinator.RecentPairs().size() > 20 || coordinator.PendingAnswers().size() > 20 ||
        coordinator.ActiveNegotiations().size() > 20)
      std::abort();
  }
  coordinator.SetSdk(nullptr);
  return 0;
}

// velvane-netrelay: the impairment relay for tests that run game
// processes. Each peer is started with "-public_addr 127.0.0.1:<front
// port>" so that its traffic crosses the relay.
//
//   velvane-netrelay --peer 127.0.0.1:23756 --front 24756 --peer ... [--seed N]
//     [--drop P] [--duplicate P] [--reorder P] [--delay MIN-MAX] [--block A-B]
//     [--duration MS]
//
// Prints the counts when it stops.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NetRelay.h"

namespace {

// The 2 becomes the exit code, which tells a bad command line from front ports that cannot be
// bound (1).
int Usage() {
  std::fprintf(stderr,
               "usage: velvane-netrelay --peer ADDR:PORT --front PORT [--peer ... --front ...] [--seed N]\n"
               "  [--drop P] [--duplicate P] [--reorder P] [--delay MIN-MAX] [--block A-B] [--duration MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace p = vv::platform;
  // A peer's place in this list is its number in everything below: SetPeer, FrontPort, the printed
  // lines and the two ends of --block. The order of the --peer options therefore matters, and
  // counting starts at 0.
  std::vector<p::Ipv4Endpoint> peers;
  std::vector<uint16_t> fronts;
  std::vector<std::pair<int, int>> blocks;
  vv::tools::Impairment impairment;
  uint32_t seed = 1, duration = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Each option takes a value, so a name left last on the line ends here, before it is even
    // compared.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--peer") {
      p::Ipv4Endpoint e;
      bool hasPort = false;
      if (!p::ParseIpv4(value, &e, &hasPort) || !hasPort) return Usage();
      peers.push_back(e);
    } else if (option == "--front") {
      fronts.push_back(static_cast<uint16_t>(std::atoi(value)));
    } else if (option == "--seed") {
      seed = uint32_t(std::strtoul(value, nullptr, 10));
    } else if (option == "--drop") {
      impairment.drop = std::atof(value);
    } else if (option == "--duplicate") {
      impairment.duplicate = std::atof(value);
    } else if (option == "--reorder") {
      impairment.reorder = std::atof(value);
    } else if (option == "--delay") {
      unsigned lo = 0, hi = 0;
      // Both ends are required: 20-80 gives 20 and 80, while a plain 20 fills only one number and
      // is refused.
      if (std::sscanf(value, "%u-%u", &lo, &hi) != 2) return Usage();
      impairment.minDelayMs = lo;
      impairment.maxDelayMs = hi;
    } else if (option == "--block") {
      int a = 0, b = 0;
      if (std::sscanf(value, "%d-%d", &a, &b) != 2) return Usage();
      // Kept until the relay is open, because a --block may stand before the --peer options it
      // refers to.
      blocks.emplace_back(a, b);
    } else if (option == "--duration") {
      duration = uint32_t(std::strtoul(value, nullptr, 10));
    } else {
      return Usage();
    }
  }
  if (peers.empty() || peers.size() > size_t(vv::tools::NetRelay::kMaxPeers)) return Usage();
  vv::tools::NetRelay relay;
  if (!relay.Open(int(peers.size()), seed, fronts)) {
    std::fprintf(stderr, "velvane-netrelay: cannot bind the front ports\n");
    return 1;
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    relay.SetPeer(int(i), peers[i]);
    // The peer's port is held in network byte order and has to be converted to print as it was
    // typed.
    std::printf("peer %zu: %s:%u behind front port %u\n", i, p::FormatIpv4(peers[i].address).c_str(),
                unsigned(p::NetToHost16(peers[i].port)), unsigned(relay.FrontPort(int(i))));
  }
  relay.SetImpairment(impairment);
  for (auto [a, b] : blocks) {
    // Both signs are tested before the casts, since a negative number would turn into a huge
    // size_t. With two peers, 0-1 passes and 0-2 is refused.
    if (a < 0 || b < 0 || size_t(a) >= peers.size() || size_t(b) >= peers.size()) return Usage();
    relay.Block(a, b);
  }
  // Into a pipe or a file, standard output is held back in a buffer, so without the flush a
  // waiting test would not see the peer lines while Run is busy.
  std::fflush(stdout);
  relay.Run(duration);
  const vv::tools::RelayCounts c = relay.Counts();
  std::printf("received %llu forwarded %llu dropped %llu duplicated %llu delayed %llu reordered %llu blocked %llu "
              "unknown %llu\n",
              (unsigned long long)c.received, (unsigned long long)c.forwarded, (unsigned long long)c.dropped,
              (unsigned long long)c.duplicated, (unsigned long long)c.delayed, (unsigned long long)c.reordered,
              (unsigned long long)c.blocked, (unsigned long long)c.unknownSource);
  return 0;
}

// The address options of the command line ("-join", "-public_addr",
// "-private_addr"): any text either parses into an address (and a port)
// that prints back to the same address, or leaves its entry 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "app/CommandLine.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "platform/Sockets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{"10.0.0.5:23756", "127.0.0.1", "192.168.1.20:1"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = vv::platform;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  p::Ipv4Endpoint e{7, 7};
  bool hasPort = false;
  bool parsed = p::ParseIpv4(text.c_str(), &e, &hasPort);
  if (parsed) {
    // What parsed prints as an address that parses back to itself.
    p::Ipv4Endpoint again;
    if (!p::ParseIpv4(p::FormatIpv4(e.address).c_str(), &again, nullptr) || again.address != e.address) std::abort();
    if (!hasPort && e.port != 0) std::abort();
  } else if (e.address != 7 || e.port != 7) {
    std::abort();  // a refused text leaves the output alone
  }

  vv::CommandLine line;
  std::string options = "-join=\"" + text + "\" -public_addr=\"" + text + "\" -private_addr=\"" + text + "\"";
  line.Parse(options.c_str());
  vv::NetContext context;
  context.commandLine = &line;
  context.gamePort = 23756;
  context.commandLineAddressesOnly = true;
  context.adapters = [] { return p::Adapters{}; };
  vv::net::NetAddressBlock join = vv::GetJoinAddressBlock(context);
  vv::net::NetAddressBlock local = vv::GetLocalAddressBlock(context);
  auto unused = [](const vv::net::NetEndpoint& e) { return e.address == std::array<uint8_t, 4>{} && e.port == 0; };
  for (int i = 1; i < vv::net::NetAddressBlock::kEntries; ++i)
    if (!unused(join.entries[size_t(i)])) std::abort();
  if (!unused(local.entries[2]) || !unused(local.entries[3])) std::abort();
  // Without a parseable value the join entry stays 0 and the local block
  // falls back to loopback alone.
  const char* value = line.FindOption("-join") >= 0 ? line.Value(line.FindOption("-join")) : nullptr;
  bool plain = text.find_first_of(" \t\r\n\"=") == std::string::npos;
  if (plain && !p::ParseIpv4(value, &e, &hasPort)) {
    if (!unused(join.entries[0])) std::abort();
    if (vv::ToIpv4Endpoint(local.entries[0]).address != p::HostToNet32(0x7f000001u) || !unused(local.entries[1]))
      std::abort();
  }
  return 0;
}

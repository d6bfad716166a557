// One datagram of a race tick taken in by a transport, on a sealed and on
// an unsealed link: the sender's seal (its tag written under the next
// counter) and the receiver's check come on top of the datagram's usual
// path (header, sender, records handed up). Arguments: sealed (0 or 1)
// and the datagram's bytes before its tag; the ratio of the two runs of
// one size is the seal's cost.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"

namespace {

namespace p = vv::platform;
namespace n = vv::net;

struct Machine {
  explicit Machine(uint16_t port) {
    line.Parse(("-public_addr=127.0.0.1:" + std::to_string(port)).c_str());
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.gamePort = port;
    context.adapters = [] { return p::Adapters{}; };
    context.clock = std::make_unique<n::NetworkClock>([this] { return clock; });
    context.sockets.Startup();
    transport = std::make_unique<n::NetTransport>(context, &noSocket, nullptr);
    at = {p::HostToNet32(0x7f000001u), p::HostToNet16(port)};
  }
  ~Machine() {
    transport.reset();
    context.sockets.Shutdown();
  }

  uint32_t clock = 1000;
  vv::CommandLine line;
  vv::NetContext context;
  p::SocketHandle noSocket = p::kNoSocket;
  std::unique_ptr<n::NetTransport> transport;
  p::Ipv4Endpoint at;
};

void BM_DatagramReceivedOnALink(benchmark::State& state) {
  const bool sealed = state.range(0) != 0;
  const size_t size = size_t(state.range(1));
  Machine sender(41500), receiver(41501);
  sender.transport->SetOwnPeer(1, true);
  receiver.transport->SetOwnPeer(2, false);
  sender.transport->AddConnection(2000, GetLocalAddressBlock(receiver.context), 2, &receiver.at, nullptr,
                                  sealed ? receiver.transport->PublicKey() : nullptr);
  receiver.transport->AddConnection(2000, GetLocalAddressBlock(sender.context), 1, &sender.at, nullptr,
                                    sealed ? sender.transport->PublicKey() : nullptr);
  const unsigned char* sendKey = sender.transport->Find(2)->SendKey();

  // Unreliable records of 50 bytes up to the size, the rest voice.
  std::vector<unsigned char> bytes(n::kDatagramHeaderSize);
  while (bytes.size() + 52 <= size - 40) {
    unsigned char record[52] = {n::kRecordObjectChanges, 50};
    bytes.insert(bytes.end(), record, record + sizeof record);
  }
  const size_t h = bytes.size() - 2;
  bytes.resize(size, 0x33);
  n::DatagramHeader header;
  header.h = uint16_t(h);
  header.sender = sender.context.sockets.MachineId();
  header.receiver = receiver.context.sockets.MachineId();
  std::memcpy(header.magic, n::kProtocolMagic, 4);
  header.sendTime = 1000;
  n::WriteDatagramHeader(header, bytes.data());

  uint32_t counter = 0;
  uint64_t records = 0;
  for (auto _ : state) {
    n::PacketBuffer* d = receiver.transport->NewReceiveBuffer();
    unsigned char* data = d->Data();
    std::memcpy(data, bytes.data(), size);
    size_t length = size;
    if (sealed) {
      vv::StoreLE32(data + n::header::kSealCounter, ++counter);
      n::WriteSealTag(data, size, counter, sendKey, data + size);
      length += n::kSealTagSize;
    }
    if (!d->SetReceivedLength(length)) {
      state.SkipWithError("refused");
      break;
    }
    receiver.transport->Receive(d, sender.at);
    int32_t peer = 0;
    n::NetAddressBlock block;
    while (receiver.transport->PopReceived(&peer, &block)) ++records;
  }
  if (records == 0) state.SkipWithError("nothing was handed up");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_DatagramReceivedOnALink)->ArgsProduct({{0, 1}, {300, 1008}})->ArgNames({"sealed", "bytes"});

}  // namespace

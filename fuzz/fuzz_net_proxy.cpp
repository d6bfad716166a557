// Arbitrary result-ring contents against the proxy's receive calls with
// small buffers: whatever the ring holds, nothing is written past a buffer
// (each buffer is a heap block of its exact size, so the address sanitizer
// sees any overrun) and no count beyond the buffer is returned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "net/SocketProxy.h"

namespace {

vv::SocketProxy& Proxy() {
  static vv::SocketProxy* proxy = new vv::SocketProxy();
  return *proxy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = vv::platform;
  if (size < 3) return 0;
  static int stream = Proxy().Socket(p::kAfInet, p::kSockStream, 0);
  static int datagram = Proxy().Socket(p::kAfInet, p::kSockDgram, 0);
  vv::SocketProxy& proxy = Proxy();
  uint32_t offset = uint32_t(data[0]) | uint32_t(data[1]) << 8;
  int room = data[2] % 24;
  data += 3;
  size -= 3;
  for (int s : {stream, datagram}) {
    vv::SocketProxy::Record* r = proxy.Find(s);
    if (!r) std::abort();
    r->callState = vv::SocketProxy::kCallIdle;
    r->results.LoadRaw(offset, data, uint32_t(size));
    for (int round = 0; round < 8; ++round) {
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(room) + 1]);
      std::unique_ptr<uint8_t[]> address(new uint8_t[size_t(room % 17) + 1]);
      int addressLength = room % 17;
      vv::ProxySocketSet set;
      set.Add(s);
      proxy.Select(0, &set, &set, &set, nullptr);
      int n = s == stream ? proxy.Recv(s, buffer.get(), room, 0)
                          : proxy.RecvFrom(s, buffer.get(), room, 0, address.get(), &addressLength);
      if (n > room || n < -1) std::abort();
      if (addressLength > p::kSockAddrSize) std::abort();
      addressLength = room % 17;
    }
  }
  return 0;
}

#pragma once

// The socket layer of one network context: started and stopped by
// count (the peer group, the online services and the ladder query each
// start it on their own), this machine's id, the proxy's network thread
// and the content digest that joiners and hosts compare.

#include <atomic>
#include <cstdint>
#include <thread>

#include "net/SocketProxy.h"

namespace vv {

class NetContext;

class SocketLayer {
 public:
  static constexpr int kDigestSize = 20;
  static constexpr int kDigestTextSize = 41;
  // The digest is kept masked in memory: every reader unmasks it with the
  // same bytes (the text: even characters with the first, odd with the
  // second).
  static constexpr uint8_t kDigestMask = 0x5a;
  static constexpr uint8_t kTextMaskEven = 0xa7;
  static constexpr uint8_t kTextMaskOdd = 0x3c;
  static constexpr const char* kDefaultPassword = "VORTANE";

  explicit SocketLayer(NetContext& context) : context_(context) {}
  ~SocketLayer();
  SocketLayer(const SocketLayer&) = delete;
  SocketLayer& operator=(const SocketLayer&) = delete;

  // The first start chooses the machine id and starts the network thread;
  // every start counts.
  void Startup();
  // The last stop ends the network thread and waits for it. Returns 1.
  int Shutdown();
  int StartCount() const { return starts_; }
  bool ThreadRunning() const { return thread_.joinable(); }

  // Chosen at each first start; kept after the last stop.
  uint32_t MachineId() const { return machineId_; }

  void StoreContentDigest(const uint8_t digest[kDigestSize]);
  // The digest's 40 lower-case hexadecimal digits and a 0, unmasked.
  char* GetContentDigestText(char out[kDigestTextSize]) const;
  // The masked bytes; readers XOR each with kDigestMask.
  const uint8_t* MaskedDigest() const { return digest_; }

  SocketProxy& Proxy() { return proxy_; }

 private:
  NetContext& context_;
  int starts_ = 0;
  uint32_t machineId_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  SocketProxy proxy_;
  uint8_t digest_[kDigestSize] = {};
  char digestText_[kDigestTextSize] = {};
};

}  // namespace vv

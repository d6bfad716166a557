#include "net/SocketLayer.h"

#include <cstdio>

#include "core/Crc32.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "platform/ThreadPriority.h"

namespace vv {

SocketLayer::~SocketLayer() {
  if (starts_ > 0) {
    starts_ = 1;
    Shutdown();
  }
}

void SocketLayer::Startup() {
  if (starts_++ > 0) return;
  bool host = false;
  context_.Option("-host", &host);
  if (host) {
    // A dedicated host's id is the hash of the password joiners know, so
    // that their datagrams reach it. It addresses the host and secures
    // nothing: anyone with the password can compute it.
    const char* password = context_.Option("-password");
    machineId_ = Crc32String(password ? password : kDefaultPassword);
  } else {
    machineId_ = context_.random() ^ GetAdapterHardwareId(context_);
  }
  stop_ = false;
  thread_ = std::thread([this] {
    platform::RaiseThreadPriority();
    proxy_.RunThread(stop_);
  });
}

int SocketLayer::Shutdown() {
  if (starts_ == 0) return 1;
  if (--starts_ > 0) return 1;
  stop_ = true;
  proxy_.Wake();
  if (thread_.joinable()) thread_.join();
  return 1;
}

void SocketLayer::StoreContentDigest(const uint8_t digest[kDigestSize]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < kDigestSize; ++i) {
    digest_[i] = digest[i] ^ kDigestMask;
    digestText_[2 * i] = char(kHex[digest[i] >> 4] ^ kTextMaskEven);
    digestText_[2 * i + 1] = char(kHex[digest[i] & 15] ^ kTextMaskOdd);
  }
  digestText_[kDigestTextSize - 1] = 0;
}

char* SocketLayer::GetContentDigestText(char out[kDigestTextSize]) const {
  for (int i = 0; i < kDigestTextSize - 1; ++i)
    out[i] = char(digestText_[i] ^ (i % 2 == 0 ? kTextMaskEven : kTextMaskOdd));
  out[kDigestTextSize - 1] = 0;
  // Before a digest was stored the text is empty.
  if (digestText_[0] == 0) out[0] = 0;
  return out;
}

}  // namespace vv

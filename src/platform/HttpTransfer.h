#pragma once

// One HTTP GET carried by libcurl's multi interface, advanced by one call
// of `Perform` at a time so that a worker can drive many transfers without
// blocking. Only plain http is allowed. Redirects 301, 302, 303 and 307 are
// followed, at most five; other statuses end the transfer. Body bytes reach
// the sink only for a final status of 200 (redirect and error bodies are
// dropped). An HTTP/1.0 answer is read like an HTTP/1.1 one. Besides the
// connect time-out, a whole transfer (each redirect's leg) has a time-out
// of its own: a server that accepts and then stays silent fails the
// transfer instead of holding it for ever.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vv::platform {

class HttpTransfer {
 public:
  using Sink = std::function<void(const char* bytes, size_t count)>;
  enum Result { kRunning, kFinished, kFailed };
  static constexpr int kMaxRedirects = 5;
  static constexpr long kConnectTimeoutMs = 20000;
  static constexpr long kTransferTimeoutMs = 30000;

  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // For the transfers started from now on (tests shorten them).
  void SetTimeouts(long connectMs, long transferMs) {
    connectTimeoutMs_ = connectMs;
    transferTimeoutMs_ = transferMs;
  }
  // Starts a GET of http://host:port/path; false when it cannot start.
  bool Start(const std::string& host, uint16_t port, const std::string& path, Sink sink);
  // One step: kFinished once an answer ended (any status), kFailed when
  // the host did not resolve, the connection failed, the transfer timed
  // out or the redirects ran out.
  Result Perform();
  // The final status, 0 before one arrived.
  long Status() const { return status_; }
  int Redirects() const { return redirects_; }

 private:
  bool StartUrl(const std::string& url);
  void Stop();
  static size_t Write(char* bytes, size_t size, size_t count, void* self);

  void* multi_ = nullptr;
  void* easy_ = nullptr;
  Sink sink_;
  long status_ = 0;
  int redirects_ = 0;
  long connectTimeoutMs_ = kConnectTimeoutMs;
  long transferTimeoutMs_ = kTransferTimeoutMs;
};

}  // namespace vv::platform

#include "platform/HttpTransfer.h"

#include <curl/curl.h>

#include <mutex>

namespace vv::platform {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsFollowed(long status) { return status == 301 || status == 302 || status == 303 || status == 307; }

}  // namespace

HttpTransfer::HttpTransfer() { GlobalInit(); }

HttpTransfer::~HttpTransfer() { Stop(); }

void HttpTransfer::Stop() {
  if (easy_) {
    if (multi_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy_));
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    easy_ = nullptr;
  }
  if (multi_) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
    multi_ = nullptr;
  }
}

bool HttpTransfer::Start(const std::string& host, uint16_t port, const std::string& path, Sink sink) {
  sink_ = std::move(sink);
  status_ = 0;
  redirects_ = 0;
  if (host.empty()) return false;
  return StartUrl("http://" + host + ":" + std::to_string(port) + path);
}

bool HttpTransfer::StartUrl(const std::string& url) {
  Stop();
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  multi_ = multi;
  easy_ = easy;
  if (!multi || !easy) return false;
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // Plain http only, also after a redirect; redirects are followed here so
  // that only the four accepted statuses lead on.
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // One request per connection, closed once the answer is in.
  ok = ok && curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transferTimeoutMs_) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::Write) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok = ok && curl_multi_add_handle(multi, easy) == CURLM_OK;
  return ok;
}

size_t HttpTransfer::Write(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(transfer->easy_), CURLINFO_RESPONSE_CODE, &status);
  if (status == 200 && transfer->sink_) transfer->sink_(bytes, size * count);
  return size * count;
}

HttpTransfer::Result HttpTransfer::Perform() {
  if (!multi_ || !easy_) return kFailed;
  int running = 0;
  if (curl_multi_perform(static_cast<CURLM*>(multi_), &running) != CURLM_OK) return kFailed;
  if (running) return kRunning;
  int left = 0;
  CURLcode code = CURLE_OK;
  bool done = false;
  while (CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
      done = true;
    }
  }
  if (!done) return kRunning;
  if (code != CURLE_OK) return kFailed;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status_);
  if (!IsFollowed(status_)) return kFinished;
  char* next = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_REDIRECT_URL, &next);
  if (!next || redirects_ >= kMaxRedirects) return kFailed;
  ++redirects_;
  const std::string url = next;
  status_ = 0;
  return StartUrl(url) ? kRunning : kFailed;
}

}  // namespace vv::platform

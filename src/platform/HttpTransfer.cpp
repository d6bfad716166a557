/*
 * Drives one HTTP GET through libcurl without blocking. Start resets the counters and hands the
 * URL to StartUrl, which builds fresh handles; each Perform then moves the transfer on, and body
 * bytes reach the sink through Write during that call. A redirect goes back through StartUrl with
 * the same sink, so one transfer may use several pairs of handles. The libcurl function table is
 * shared by all transfers and loaded once.
 */
#include "platform/HttpTransfer.h"

#include <curl/curl.h>

#include "platform/SharedLibrary.h"

namespace vv::platform {

namespace {

// libcurl's entry points, opened (with its TLS stack) at the first web
// query rather than at start.
struct Curl {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_add_handle) multiAdd;
  decltype(&curl_multi_remove_handle) multiRemove;
  decltype(&curl_multi_perform) multiPerform;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_multi_cleanup) multiCleanup;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) setopt;
  decltype(&curl_easy_getinfo) getinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
};

// Null when the library or an entry point is missing: every transfer then
// fails to start, as one whose host cannot be reached.
const Curl* Lib() {
  // The static initializer runs once, even with several threads arriving together. A failed load
  // is remembered too: later calls get null without another try.
  static const Curl* curl = [] {
    static SharedLibrary library(VELVANE_CURL_SONAME);
    static Curl f;
    const bool loaded =
        library.Bind(f.globalInit, "curl_global_init") && library.Bind(f.multiInit, "curl_multi_init") &&
        library.Bind(f.multiAdd, "curl_multi_add_handle") && library.Bind(f.multiRemove, "curl_multi_remove_handle") &&
        library.Bind(f.multiPerform, "curl_multi_perform") && library.Bind(f.multiInfoRead, "curl_multi_info_read") &&
        library.Bind(f.multiCleanup, "curl_multi_cleanup") && library.Bind(f.easyInit, "curl_easy_init") &&
        library.Bind(f.setopt, "curl_easy_setopt") && library.Bind(f.getinfo, "curl_easy_getinfo") &&
        library.Bind(f.easyCleanup, "curl_easy_cleanup");
    if (!loaded || f.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return static_cast<const Curl*>(nullptr);
    return static_cast<const Curl*>(&f);
  }();
  return curl;
}

// Any other status, 308 included, counts as a final answer.
bool IsFollowed(long status) { return status == 301 || status == 302 || status == 303 || status == 307; }

}  // namespace

HttpTransfer::HttpTransfer() = default;

HttpTransfer::~HttpTransfer() { Stop(); }

void HttpTransfer::Stop() {
  // Handles exist only once the library is loaded.
  if (easy_) {
    // The easy handle has to leave the multi handle before either is cleaned up.
    if (multi_) Lib()->multiRemove(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy_));
    Lib()->easyCleanup(static_cast<CURL*>(easy_));
    easy_ = nullptr;
  }
  if (multi_) {
    Lib()->multiCleanup(static_cast<CURLM*>(multi_));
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
  const Curl* lib = Lib();
  if (!lib) return false;
  CURLM* multi = lib->multiInit();
  CURL* easy = lib->easyInit();
  multi_ = multi;
  easy_ = easy;
  // Whichever handle was made is already stored in the members, so the next Stop or the destructor
  // frees it.
  if (!multi || !easy) return false;
  bool ok = lib->setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // Plain http only, also after a redirect; redirects are followed here so
  // that only the four accepted statuses lead on.
  ok = ok && lib->setopt(easy, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  ok = ok && lib->setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // One request per connection, closed once the answer is in.
  ok = ok && lib->setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_) == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_TIMEOUT_MS, transferTimeoutMs_) == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::Write) == CURLE_OK;
  ok = ok && lib->setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok = ok && lib->multiAdd(multi, easy) == CURLM_OK;
  return ok;
}

size_t HttpTransfer::Write(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  long status = 0;
  Lib()->getinfo(static_cast<CURL*>(transfer->easy_), CURLINFO_RESPONSE_CODE, &status);
  if (status == 200 && transfer->sink_) transfer->sink_(bytes, size * count);
  // Dropped bytes are reported as taken as well; a smaller count would make libcurl abort the
  // transfer with a write error.
  return size * count;
}

HttpTransfer::Result HttpTransfer::Perform() {
  if (!multi_ || !easy_) return kFailed;
  const Curl* lib = Lib();
  int running = 0;
  if (lib->multiPerform(static_cast<CURLM*>(multi_), &running) != CURLM_OK) return kFailed;
  if (running) return kRunning;
  int left = 0;
  CURLcode code = CURLE_OK;
  bool done = false;
  while (CURLMsg* message = lib->multiInfoRead(static_cast<CURLM*>(multi_), &left)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
      done = true;
    }
  }
  // Nothing is running but no result has been read, so the caller is asked to step again.
  if (!done) return kRunning;
  if (code != CURLE_OK) return kFailed;
  lib->getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &status_);
  if (!IsFollowed(status_)) return kFinished;
  char* next = nullptr;
  lib->getinfo(static_cast<CURL*>(easy_), CURLINFO_REDIRECT_URL, &next);
  // Five redirects are followed (the count goes from 0 to 5); a sixth redirect answer fails here,
  // as does one without a target.
  if (!next || redirects_ >= kMaxRedirects) return kFailed;
  ++redirects_;
  // The string behind next belongs to the easy handle, which StartUrl frees first, so it is copied
  // beforehand.
  const std::string url = next;
  status_ = 0;
  return StartUrl(url) ? kRunning : kFailed;
}

}  // namespace vv::platform

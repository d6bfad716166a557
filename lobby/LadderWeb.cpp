/*
 * Answers one GET path with a profile's ladder standing as plain text. A request's raw query goes
 * through LadderPidText, ParseLadderPid and LadderPositionPage, the last under the store lock
 * shared with the rest of the server. Start binds on the caller's thread and then listens on its
 * own; Stop ends and joins that thread.
 */
#include "LadderWeb.h"

#include <httplib.h>

namespace vv::lobby {

std::optional<int32_t> ParseLadderPid(std::string_view text) {
  // Ten characters fit 2147483647 and keep the sum far inside 64 bits, so the range test can wait
  // until the end. Leading zeros count: "0000000007" is 7, one more zero is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the sign: "%37" gives 3 * 16 + 7 = 55, the character
    // "7". A cut-off or malformed one such as "%4" is kept as written.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> LadderPidText(std::string_view query) {
  std::optional<std::string> pid;
  while (true) {
    const size_t end = query.find('&');
    const std::string_view part = query.substr(0, end);
    // The name is matched before decoding and in this case only. "pid=" alone yields empty text,
    // which ParseLadderPid then refuses.
    if (part.substr(0, 4) == "pid=") {
      if (pid) return std::nullopt;
      pid = PercentDecoded(part.substr(4));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return pid;
}

WebPage LadderPositionPage(LobbyStore& store, const std::string* pidText) {
  const std::optional<int32_t> pid = pidText ? ParseLadderPid(*pidText) : std::nullopt;
  if (!pid) return {400, "bad pid\n"};
  LobbyStore::LadderStanding standing;
  // A profile without an entry is a normal answer (200); only a failed read gives 503.
  switch (store.FindLadderStanding(*pid, &standing)) {
    case 1:
      return {200, "pid " + std::to_string(*pid) + "\nposition " + std::to_string(standing.position) + "\npoints " +
                       std::to_string(standing.points) + "\nraces " + std::to_string(standing.races) + "\nwins " +
                       std::to_string(standing.wins) + "\npodiums " + std::to_string(standing.podiums) + "\n"};
    case 0:
      return {200, "pid " + std::to_string(*pid) + "\nno ladder entry for this profile\n"};
    default:
      return {503, "the ladder cannot be read\n"};
  }
}

LadderWeb::LadderWeb(LobbyStore& store, std::mutex& storeLock) : store_(store), storeLock_(storeLock) {}

LadderWeb::~LadderWeb() { Stop(); }

bool LadderWeb::Start(const std::string& host, uint16_t port, std::string* error) {
  server_ = std::make_unique<httplib::Server>();
  server_->Get(kLadderPositionPath, [this](const httplib::Request& request, httplib::Response& response) {
    // The raw query, read here rather than from the server's parameter
    // map, so that a value holding "=" or a repeated pid cannot slip by.
    const size_t mark = request.target.find('?');
    const std::optional<std::string> pid =
        mark == std::string::npos ? std::nullopt : LadderPidText(std::string_view(request.target).substr(mark + 1));
    WebPage page;
    {
      // Held just for the store read; the response is filled in after the lock is released.
      std::lock_guard<std::mutex> hold(storeLock_);
      page = LadderPositionPage(store_, pid ? &*pid : nullptr);
    }
    response.status = page.status;
    response.set_content(page.body, "text/plain");
  });
  const bool bound = port ? server_->bind_to_port(host, port) : (port_ = uint16_t(server_->bind_to_any_port(host))) > 0;
  if (!bound) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (tcp-web)";
    server_.reset();
    return false;
  }
  if (port) port_ = port;
  // listen_after_bind blocks until the server is stopped, hence the thread.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

// The thread uses the server, so it is joined before the server is destroyed. A second call, such
// as the destructor's, finds no server and returns.
void LadderWeb::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace vv::lobby

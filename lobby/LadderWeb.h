#pragma once

// The lobby's web pages (TCP B+4), served by cpp-httplib on a thread of
// their own: "/games/st_ladder/web/playerposition.asp?pid=N" answers a
// short text with the profile's ladder position, points, races and wins.
// The store is shared with the poll loop: every page holds the server's
// store lock while it reads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "LobbyStore.h"

namespace httplib {
class Server;
}

namespace vv::lobby {

inline constexpr const char* kLadderPositionPath = "/games/st_ladder/web/playerposition.asp";

// A pid: decimal digits only, 1..2147483647; anything else is none.
std::optional<int32_t> ParseLadderPid(std::string_view text);

// The pid's text from a raw query string (what follows "?"): the value,
// percent-decoded, of the one parameter named pid; none when pid is
// missing or given more than once.
std::optional<std::string> LadderPidText(std::string_view query);

struct WebPage {
  int status = 200;
  std::string body;
};
// The position page for the query's pid text (null: no pid given).
WebPage LadderPositionPage(LobbyStore& store, const std::string* pidText);

class LadderWeb {
 public:
  LadderWeb(LobbyStore& store, std::mutex& storeLock);
  ~LadderWeb();
  LadderWeb(const LadderWeb&) = delete;
  LadderWeb& operator=(const LadderWeb&) = delete;

  // Listens on host:port (0: any free port); false with a message.
  bool Start(const std::string& host, uint16_t port, std::string* error);
  uint16_t Port() const { return port_; }
  void Stop();

 private:
  LobbyStore& store_;
  std::mutex& storeLock_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};

}  // namespace vv::lobby

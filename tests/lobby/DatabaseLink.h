#pragma once

// A TCP port on 127.0.0.1 in front of the test cluster's PostgreSQL
// (which listens on a Unix socket only), on a thread of its own. The test
// can cut every connection through it and make it silent: it then
// accepts connections and never says a word, as a database server that
// hangs would. Forward() lets connections through again (the silent ones
// are closed).

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace vv::test {

class DatabaseLink {
 public:
  // `conninfo` names the cluster's socket folder as host=FOLDER.
  explicit DatabaseLink(const std::string& conninfo) {
    const size_t at = conninfo.find("host=");
    if (at == std::string::npos) return;
    const size_t end = conninfo.find(' ', at);
    socketPath_ = conninfo.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5) +
                  "/.s.PGSQL.5432";
    listener_ = platform::TcpSocket();
    platform::Ipv4Endpoint bound;
    if (listener_ == platform::kNoSocket ||
        !platform::BindIpv4(listener_, {platform::HostToNet32(0x7f000001u), 0}) ||
        ::listen(int(listener_), 16) != 0 || !platform::LocalEndpoint(listener_, &bound) || ::pipe(wake_) != 0)
      return;
    port_ = platform::NetToHost16(bound.port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DatabaseLink() {
    if (thread_.joinable()) {
      Ask(kStop);
      thread_.join();
    }
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
    if (listener_ != platform::kNoSocket) platform::CloseSocket(listener_);
  }
  bool Ok() const { return port_ != 0; }
  uint16_t Port() const { return port_; }
  // What a server process's --db takes to reach the cluster through here.
  std::string Conninfo(const std::string& conninfo) const {
    return conninfo + " host=127.0.0.1 port=" + std::to_string(port_) + " sslmode=disable gssencmode=disable";
  }
  void CutAndSilence() { Ask(kSilent); }
  void Forward() { Ask(kForward); }

 private:
  enum Mode { kForward, kSilent, kStop };
  struct Pair {
    int client, server;
  };

  // The thread alone touches the connections: a change is asked for
  // through the pipe and done by the time this returns.
  void Ask(Mode mode) {
    const unsigned long before = done_;
    const char byte = char(mode);
    if (::write(wake_[1], &byte, 1) != 1) return;
    while (done_ == before && mode != kStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void Serve() {
    std::vector<Pair> pairs;
    std::vector<int> silent;
    bool forwarding = true;
    for (;;) {
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {int(listener_), POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
      if (fds[0].revents) {
        char byte = 0;
        if (::read(wake_[0], &byte, 1) == 1) {
          if (byte == kStop) break;
          forwarding = byte == kForward;
          for (const Pair& p : pairs)
            if (!forwarding) ::close(p.client), ::close(p.server);
          if (!forwarding) pairs.clear();
          for (int fd : silent)
            if (forwarding) ::close(fd);
          if (forwarding) silent.clear();
          ++done_;
        }
        continue;
      }
      // Those polled this time; one accepted now waits for the next.
      const size_t polled = pairs.size();
      if (fds[1].revents) {
        const int client = ::accept(int(listener_), nullptr, nullptr);
        if (client >= 0 && !forwarding) silent.push_back(client);
        if (client >= 0 && forwarding) {
          const int server = ConnectServer();
          if (server < 0) {
            ::close(client);
          } else {
            pairs.push_back({client, server});
          }
        }
      }
      std::vector<size_t> gone;
      for (size_t i = 0; i < polled; ++i) {
        const Pair& p = pairs[i];
        const bool ok = (!fds[2 + 2 * i].revents || Pass(p.client, p.server)) &&
                        (!fds[3 + 2 * i].revents || Pass(p.server, p.client));
        if (!ok) gone.push_back(i);
      }
      for (size_t n = gone.size(); n-- > 0;) {
        ::close(pairs[gone[n]].client);
        ::close(pairs[gone[n]].server);
        pairs.erase(pairs.begin() + long(gone[n]));
      }
    }
    for (const Pair& p : pairs) ::close(p.client), ::close(p.server);
    for (int fd : silent) ::close(fd);
  }

  int ConnectServer() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // One read's worth from one side to the other; false when either ended.
  static bool Pass(int from, int to) {
    char buffer[16384];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::write(to, buffer + sent, size_t(got - sent));
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  std::string socketPath_;
  platform::SocketHandle listener_ = platform::kNoSocket;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<unsigned long> done_{0};
  std::thread thread_;
};

}  // namespace vv::test

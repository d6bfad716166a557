/*
 * Wraps one level-triggered epoll set: sockets go in with a caller's number, Take hands the ready
 * numbers back, and Flush switches write interest as output backs up. The caller's wantsWrite flag
 * must match what was last registered for that socket.
 */
#include "ConnectionPoller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace vv::lobby {

namespace {

constexpr size_t kReadyPerRound = 1024;

bool Control(int fd, int op, platform::SocketHandle socket, uint64_t id, bool write) {
  epoll_event e{};
  // EPOLL_CTL_MOD replaces the whole mask, so the input bits are given again on each change.
  e.events = EPOLLIN | EPOLLRDHUP | (write ? EPOLLOUT : 0u);
  e.data.u64 = id;
  return fd >= 0 && ::epoll_ctl(fd, op, socket, &e) == 0;
}

}  // namespace

ConnectionPoller::ConnectionPoller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

ConnectionPoller::~ConnectionPoller() {
  if (fd_ >= 0) ::close(fd_);
}

bool ConnectionPoller::Add(platform::SocketHandle socket, uint64_t id) {
  return Control(fd_, EPOLL_CTL_ADD, socket, id, false);
}

bool ConnectionPoller::WantWrite(platform::SocketHandle socket, uint64_t id, bool want) {
  return Control(fd_, EPOLL_CTL_MOD, socket, id, want);
}

bool ConnectionPoller::Flush(platform::SocketHandle socket, uint64_t id, std::vector<unsigned char>& out,
                             bool* wantsWrite) {
  size_t sentAll = 0;
  while (sentAll < out.size()) {
    const int sent = platform::Send(socket, out.data() + sentAll, int(out.size() - sentAll), 0);
    if (sent < 0) {
      // A hard error returns before the erase, so `out` still holds bytes already sent.
      if (platform::LastSocketError() != platform::kErrWouldBlock) return false;
      break;
    }
    sentAll += size_t(sent);
  }
  out.erase(out.begin(), out.begin() + long(sentAll));
  // Equal means the flag is stale: 10 bytes left with false adds EPOLLOUT, 0 left with true
  // removes it.
  if (out.empty() == *wantsWrite) {
    *wantsWrite = !out.empty();
    if (!WantWrite(socket, id, *wantsWrite)) return false;
  }
  return true;
}

void ConnectionPoller::Remove(platform::SocketHandle socket) {
  if (fd_ >= 0) ::epoll_ctl(fd_, EPOLL_CTL_DEL, socket, nullptr);
}

void ConnectionPoller::Take(std::vector<Ready>* out) {
  out->clear();
  if (fd_ < 0) return;
  epoll_event events[kReadyPerRound];
  int n;
  do {
    n = ::epoll_wait(fd_, events, int(kReadyPerRound), 0);
  } while (n < 0 && errno == EINTR);
  // A failed wait leaves n at -1, so nothing is reported.
  for (int i = 0; i < n; ++i) {
    const uint32_t e = events[i].events;
    out->push_back({events[i].data.u64, (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0,
                    (e & EPOLLOUT) != 0});
  }
}

}  // namespace vv::lobby

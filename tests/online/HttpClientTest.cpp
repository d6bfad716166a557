/*
 * Drives the HTTP client, its URL splitter and the locked list, with the network cases talking to
 * servers on loopback. A test queues a URL with Get and then steps the client on its own thread
 * with Work until Busy turns false, while body bytes arrive at the Collector handed to the
 * constructor. The server side runs on a second thread, either the fixture's httplib server or a
 * raw socket for silent and split answers. That thread uses the test's own objects, so it has to
 * be joined before they go away.
 */
#include "online/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "online/LockedList.h"
#include "FatalTrap.h"

namespace vv {
namespace {

// Appends each delivery, so a body that comes in several calls ends up whole and the bodies of
// successive requests run together. The client gets a pointer to it, which is why a Collector is
// declared before its client and destroyed after it.
struct Collector : WebDataReceiver {
  void OnData(const char* bytes, int32_t count) override { body.append(bytes, static_cast<size_t>(count)); }
  std::string body;
};

// Steps the client until no request is left (or a minute passes: the
// client's own time-outs end every request sooner).
int32_t RunToEnd(HttpClient& client) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (client.Busy() && std::chrono::steady_clock::now() < until) {
    client.Work();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // -1 marks a client still busy when the minute ran out, so the caller gets a value to compare
  // instead of a loop that never ends.
  return client.Busy() ? -1 : client.CurrentState();
}

// The scheme is matched in either case and dropped, while the host keeps its capitals. A missing
// port becomes 80 and a missing path "/", and the query stays part of the path.
TEST(HttpClient, SplitsUrls) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://Lobby.Example:8080/a/b?x=1", "Lobby.Example", 8080, "/a/b?x=1"},
      {"HTTP://Lobby.Example:8080/a/b?x=1", "Lobby.Example", 8080, "/a/b?x=1"},
      {"lobby", "lobby", 80, "/"},
      {"lobby/", "lobby", 80, "/"},
      {"127.0.0.1:99", "127.0.0.1", 99, "/"},
  };
  for (const Case& c : cases) {
    const HttpClient::Url parts = HttpClient::SplitUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(LockedList, AddsOnceRemovesAndReusesNodes) {
  LockedList list(32);
  int items[40];
  // With 32 nodes to a block, 40 items fill one block and take 8 nodes of a second.
  for (int& item : items) list.Add(&item);
  list.Add(&items[3]);
  EXPECT_EQ(list.Count(), 40);
  EXPECT_EQ(list.Blocks(), 2);
  list.Remove(&items[3]);
  // The second removal finds nothing and must not count again: 40 drops to 39, not 38.
  list.Remove(&items[3]);
  EXPECT_EQ(list.Count(), 39);
  EXPECT_FALSE(list.Contains(&items[3]));
  // The item fits into the two blocks already there, but it joins at the end of the order, so
  // ForEach now gives it last instead of fourth.
  list.Add(&items[3]);
  EXPECT_EQ(list.Blocks(), 2);
  std::vector<void*> seen;
  list.ForEach([&](void* item) { seen.push_back(item); });
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(seen.front(), &items[0]);
  EXPECT_EQ(seen.back(), &items[3]);
}

// The constructor accepts zero; the fatal error is expected at the first Add, which needs a node.
TEST(LockedList, NoNodesPerBlockIsFatal) {
  LockedList list(0);
  int item = 0;
  EXPECT_FATAL(list.Add(&item), "failed to allocate listnodes!");
}

// A test server on 127.0.0.1 with the answers the cases need.
class HttpClientServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "  /ok  ");
      res.set_content("redirect body", "text/plain");
    });
    // Answers with its own path, so only the client's limit on redirects can end the request.
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/loop");
    });
    // The Location leads to a page that works, so a client that did follow a 308 would show up
    // with "hello" and kSucceeded.
    server.Get("/permanent", [](const httplib::Request&, httplib::Response& res) {
      res.status = 308;
      res.set_header("Location", "/ok");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // Binding happens before the server thread exists, so `port` is settled when a test calls Url.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    // stop makes listen_after_bind return; joining first would wait forever.
    server.stop();
    thread.join();
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  int port = 0;
  std::thread thread;
};

TEST_F(HttpClientServer, FetchesRedirectsAndRefuses) {
  struct Case {
    const char* path;
    int32_t state;
    const char* body;
  } cases[] = {
      {"/ok", HttpClient::kSucceeded, "hello"},
      // Blanks around the Location are trimmed; the redirect's own body is dropped.
      {"/moved", HttpClient::kSucceeded, "hello"},
      // A 404 ends the request without success and delivers nothing.
      {"/missing", HttpClient::kIdle, ""},
      // A status that is not followed is an answer like a 404.
      {"/permanent", HttpClient::kIdle, ""},
      // Redirects end after five.
      {"/loop", HttpClient::kFailed, ""},
  };
  // Each case has its own client and collector, so state and body come from that one request.
  for (const Case& c : cases) {
    Collector owner;
    HttpClient client(nullptr, &owner, nullptr);
    client.Get(Url(c.path));
    EXPECT_EQ(RunToEnd(client), c.state) << c.path;
    EXPECT_EQ(owner.body, c.body) << c.path;
  }
}

TEST_F(HttpClientServer, ManagerListStepsQueuedRequestsInOrder) {
  LockedList list(32);
  Collector owner;
  // The test never calls Add: giving the list to the constructor is enough for ForEach below to
  // reach the client. The list is declared first so that it outlives the client.
  HttpClient client(nullptr, &owner, &list);
  client.Get(Url("/ok"));
  client.Get(Url("/moved"));
  // Get only queues; both requests wait until the first Work.
  EXPECT_EQ(client.Queued(), 2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (client.Busy() && std::chrono::steady_clock::now() < until) {
    list.ForEach([](void* item) { static_cast<HttpClient*>(item)->Work(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(owner.body, "hellohello");
  // Still 2 after both requests have ended, so this is not the number left waiting.
  EXPECT_EQ(client.QueuedCount(), 2);
}

TEST(HttpClient, FullQueueRefusesAndUnreachableFails) {
  Collector owner;
  HttpClient client(nullptr, &owner, nullptr);
  // Nothing calls Work here, so the queue fills to exactly kQueueRoom. The next Get is refused at
  // once: the state turns to kFailed and the queue keeps its length.
  for (int i = 0; i < HttpClient::kQueueRoom; ++i) client.Get("http://127.0.0.1:1/x");
  EXPECT_EQ(client.CurrentState(), HttpClient::kIdle);
  client.Get("http://127.0.0.1:1/x");
  EXPECT_EQ(client.CurrentState(), HttpClient::kFailed);
  EXPECT_EQ(client.Queued(), HttpClient::kQueueRoom);
  // Port 1 on the loopback refuses: the first request fails.
  Collector other;
  HttpClient refused(nullptr, &other, nullptr);
  refused.Get("http://127.0.0.1:1/x");
  EXPECT_EQ(RunToEnd(refused), HttpClient::kFailed);
}

// A TCP socket listening on a free loopback port (-1 when none); the port
// through `port`.
int LoopbackListener(uint16_t* port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays zero, so bind picks a free port, and getsockname then writes the real one into
  // the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(listener, 4) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  // The socket already listens, so a client may connect before the server thread reaches accept.
  return listener;
}

// A web server that accepts and then says nothing: the request fails once
// the whole-transfer time-out has passed, not later.
TEST(HttpClient, ASilentServerFailsTheRequestWithinItsTimeOut) {
  uint16_t port = 0;
  const int listener = LoopbackListener(&port);
  ASSERT_GE(listener, 0);
  std::atomic<int> accepted{-1};
  std::thread server([&] { accepted = accept(listener, nullptr, nullptr); });
  Collector owner;
  HttpClient client(nullptr, &owner, nullptr);
  client.SetTimeouts(1000, 1500);
  // The time-out counts from the request, so the wait is measured from there.
  const auto begin = std::chrono::steady_clock::now();
  client.Get("http://127.0.0.1:" + std::to_string(port) + "/stats");
  EXPECT_EQ(RunToEnd(client), HttpClient::kFailed);
  const auto took = std::chrono::steady_clock::now() - begin;
  // The wait should be near 1500 ms. Ending before 1400 would mean something other than the
  // transfer time-out stopped the request; the upper bound leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  EXPECT_TRUE(owner.body.empty());
  // After the join `accepted` is final. The peer socket is closed only now, so the client could
  // not mistake a closed connection for its time-out.
  server.join();
  if (accepted >= 0) close(accepted);
  close(listener);
  // The default time-out must fit into the minute that RunToEnd waits.
  EXPECT_LE(platform::HttpTransfer::kTransferTimeoutMs, 60000);
}

// A raw server whose answer comes in pieces: the status line split, the
// body in the same packet as the blank line, and an HTTP/1.0 status.
TEST(HttpClient, AnswersInPiecesArriveWhole) {
  uint16_t port = 0;
  const int listener = LoopbackListener(&port);
  ASSERT_GE(listener, 0);
  const char* const answers[][3] = {
      {"HTT", "P/1.1 200 OK\r\nContent-Length: 7\r\n", "\r\nabc"},
      {"HTTP/1.0 200 OK\r\n", "Content-Length: 7\r\n\r\n", "abc"},
  };
  // Takes one connection per answer, so the client loop below has to run as often as there are
  // answers, or the join would wait.
  std::thread server([&] {
    for (const auto& answer : answers) {
      const int peer = accept(listener, nullptr, nullptr);
      char request[1024];
      (void)recv(peer, request, sizeof request, 0);
      for (const char* piece : answer) {
        (void)send(peer, piece, strlen(piece), MSG_NOSIGNAL);
        // The pause keeps TCP from merging the pieces into one read. "defg" follows last: 3 bytes
        // of "abc" and 4 more make the announced 7.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      (void)send(peer, "defg", 4, MSG_NOSIGNAL);
      close(peer);
    }
  });
  for (int i = 0; i < 2; ++i) {
    Collector owner;
    HttpClient client(nullptr, &owner, nullptr);
    client.Get("http://127.0.0.1:" + std::to_string(port) + "/split");
    EXPECT_EQ(RunToEnd(client), HttpClient::kSucceeded) << i;
    EXPECT_EQ(owner.body, "abcdefg") << i;
  }
  server.join();
  close(listener);
}

}  // namespace
}  // namespace vv

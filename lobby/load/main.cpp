// velvane-lobby-load: the lobby under load. Starts the built velvane-lobby
// on 127.0.0.1 (SQLite in a folder of its own, or the PostgreSQL database a
// connection string names), one process or several on one database, runs N
// simulated players against them (each player on one process, in turn) in
// this process or in a few worker processes of its own, and prints what the
// servers managed. Exit status 1 when any request failed or a server
// stopped serving; 2 on a usage error.
//
//   velvane-lobby-load [--clients N] [--cap-seconds S] [--heartbeat-seconds S]
//                      [--ramp-seconds S] [--vanish N] [--hash-cost min|interactive]
//                      [--db CONNINFO | --db-env VARIABLE] [--lobby PATH]
//                      [--servers N] [--workers N] [--server-times on|off]

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"
#include "LoadDatabase.h"
#include "LoadServer.h"

namespace {

using namespace vv::lobby;

constexpr const char* kUsage =
    "usage: velvane-lobby-load [--clients N] [--cap-seconds S] [--heartbeat-seconds S] [--ramp-seconds S]\n"
    "                          [--vanish N] [--hash-cost min|interactive] [--db CONNINFO | --db-env VARIABLE]\n"
    "                          [--lobby PATH] [--servers N] [--workers N] [--server-times on|off]\n"
    "  --db-env names a variable holding a PostgreSQL connection string; the run makes a\n"
    "  database of its own there and drops it afterwards.";

struct Options {
  int clients = 500;
  int capSeconds = 60;
  int heartbeatSeconds = 10;
  int rampSeconds = 10;
  int vanish = 0;
  std::string hashCost = "min";
  std::string db;
  std::string dbEnv;
  std::string lobby;
  int servers = 1;
  int workers = 1;
  bool serverTimes = true;  // off for a server built before it measured itself
};

bool ParseCount(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = int(v);
  return true;
}

bool Parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      *error = name + " needs a value";
      return false;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (name == "--clients") ok = ParseCount(value, 1, 20000, &o->clients);
    else if (name == "--servers") ok = ParseCount(value, 1, 4, &o->servers);
    else if (name == "--workers") ok = ParseCount(value, 1, 8, &o->workers);
    else if (name == "--cap-seconds") ok = ParseCount(value, 1, 3600, &o->capSeconds);
    else if (name == "--heartbeat-seconds") ok = ParseCount(value, 0, 600, &o->heartbeatSeconds);
    else if (name == "--ramp-seconds") ok = ParseCount(value, 0, 600, &o->rampSeconds);
    else if (name == "--vanish") ok = ParseCount(value, 0, 5000, &o->vanish);
    else if (name == "--hash-cost") ok = (o->hashCost = value) == "min" || o->hashCost == "interactive";
    else if (name == "--db") o->db = value;
    else if (name == "--db-env") o->dbEnv = value;
    else if (name == "--lobby") o->lobby = value;
    else if (name == "--server-times") ok = (o->serverTimes = std::strcmp(value, "on") == 0) || !std::strcmp(value, "off");
    else {
      *error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      *error = name + ": bad value " + value;
      return false;
    }
  }
  if (o->vanish > o->clients) *error = "--vanish: more than --clients";
  return error->empty();
}

// Every simulated player holds up to three sockets, and so does the server
// for it: the soft limit on open files goes up to the hard one.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string DefaultLobby(const char* argv0) {
  const std::filesystem::path self = std::filesystem::absolute(argv0);
  return (self.parent_path() / "velvane-lobby").string();
}

// A client without anything to read still gets a turn this often: its
// heartbeats, retries and time-outs (a second apart at the least). More
// often, the turns of thousands of idle clients took the processors the
// servers and the answers' readers wait for.
constexpr int64_t kTimerTurnMs = 100;

// Players [begin, end) through every step, each on a server in turn.
void RunClients(const Options& o, int begin, int end, const std::vector<LoadPorts>& ports, const std::string& run,
                const std::string& pins, LoadFigures* figures) {
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = begin; i < end; ++i) {
    // The vanishing clients are spread over the three moments.
    const auto vanish = i < o.vanish ? LoadClient::Vanish(1 + i % 3) : LoadClient::kStays;
    clients.push_back(std::make_unique<LoadClient>(i, run, ports[size_t(i) % ports.size()], pins,
                                                   int64_t(o.heartbeatSeconds) * 1000, vanish, figures));
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const size_t count = clients.size();
  int64_t firstHeartbeat = -1, now = 0;
  std::vector<pollfd> entries;
  std::vector<size_t> owners;
  std::vector<char> ready(count);
  for (;;) {
    now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    bool all = true, waiting = true;
    // Players arrive evenly over the ramp, not all in the same instant.
    const size_t arrived =
        o.rampSeconds == 0 ? count : std::min(count, size_t(1 + now * int64_t(count) / (o.rampSeconds * 1000)));
    // One look at every client's sockets: a turn for each one that has
    // something to read, and for the others when their timers may be due.
    // (A turn for all of thousands each round made the load's own rounds,
    // not the server, the measure of the answers' delay.)
    entries.clear();
    owners.clear();
    for (size_t i = 0; i < arrived; ++i) {
      clients[i]->AddPollEntries(&entries);
      owners.resize(entries.size(), i);
    }
    std::fill(ready.begin(), ready.end(), 0);
    // Waits a millisecond at most, and no longer than an answer takes to
    // come: its turn, and its time, are taken when it is there.
    if (poll(entries.data(), entries.size(), 1) > 0)
      for (size_t e = 0; e < entries.size(); ++e)
        if (entries[e].revents) ready[owners[e]] = 1;
    now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    for (size_t i = 0; i < count; ++i) {
      auto& c = clients[i];
      if (i >= arrived) {
        all = waiting = false;
        continue;
      }
      if (ready[i] || now - c->LastWork() >= kTimerTurnMs || c->LastWork() == 0) c->Work(now);
      all = all && c->Done();
      waiting = waiting && (c->Done() || c->CurrentStep() == LoadClient::kHeartbeating);
    }
    if (waiting && !figures->heartbeatsOpen) {
      figures->heartbeatsOpen = true;
      firstHeartbeat = now;
    }
    if (all || now >= int64_t(o.capSeconds) * 1000) break;
  }
  int unfinished = 0;
  for (auto& c : clients) unfinished += !c->Done();
  if (unfinished) figures->errors["unfinished at the cap"] = unfinished;
  figures->runSeconds = now / 1000.0;
  figures->heartbeatSeconds = firstHeartbeat < 0 ? 0 : (now - firstHeartbeat) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!Parse(argc, argv, &o, &error)) {
    std::fprintf(stderr, "velvane-lobby-load: %s\n%s\n", error.c_str(), kUsage);
    return 2;
  }
  RaiseOpenFileLimit();
  std::string folderPattern = (std::filesystem::temp_directory_path() / "velvane-load.XXXXXX").string();
  if (!mkdtemp(folderPattern.data())) {
    std::fprintf(stderr, "velvane-lobby-load: cannot make a temporary folder\n");
    return 1;
  }
  const std::string folder = folderPattern;
  struct RemoveFolder {
    std::string path;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeFolder{folder};

  // The store: SQLite in the folder, or PostgreSQL.
  std::unique_ptr<LoadDatabase> database;
  std::string conninfo = o.db;
  if (!o.dbEnv.empty()) {
    const char* base = std::getenv(o.dbEnv.c_str());
    if (!base || !*base) {
      std::fprintf(stderr, "velvane-lobby-load: %s is not set: no PostgreSQL to run on\n", o.dbEnv.c_str());
      return 1;
    }
    database = std::make_unique<LoadDatabase>(base);
    if (!database->Ok()) {
      std::fprintf(stderr, "velvane-lobby-load: cannot make a database: %s\n", database->Error().c_str());
      return 1;
    }
    conninfo = database->Conninfo();
  }
  std::vector<std::string> args = {"--data", folder, "--hash-cost", o.hashCost};
  if (!conninfo.empty()) {
    args.push_back("--db");
    args.push_back(conninfo);
  }
  // Several processes share one database: each player goes to one of them.
  std::vector<std::unique_ptr<LoadServer>> servers;
  std::vector<LoadPorts> ports;
  for (int i = 0; i < o.servers; ++i) {
    servers.push_back(std::make_unique<LoadServer>());
    if (!servers.back()->Start(o.lobby.empty() ? DefaultLobby(argv[0]) : o.lobby, args, folder, o.serverTimes,
                               &error)) {
      std::fprintf(stderr, "velvane-lobby-load: %s\n", error.c_str());
      return 1;
    }
    const LoadServer& s = *servers.back();
    ports.push_back({s.Port("udp-availability"), s.Port("tcp-browsing"), s.Port("tcp-presence")});
  }

  LoadFigures figures;
  const std::string run = std::to_string(getpid() % 100000);
  const std::string pins = folder + "/lobby_keys";
  // Each worker runs its share of the players (a process holds only so
  // many sockets), and hands its figures back through a pipe.
  std::vector<std::pair<pid_t, int>> workers;
  for (int w = 0; w < o.workers; ++w) {
    const int begin = o.clients * w / o.workers, end = o.clients * (w + 1) / o.workers;
    if (o.workers == 1) {
      RunClients(o, begin, end, ports, run, pins, &figures);
      break;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      std::fprintf(stderr, "velvane-lobby-load: no pipe for a worker\n");
      return 1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      LoadFigures mine;
      RunClients(o, begin, end, ports, run, pins, &mine);
      const std::string text = mine.Serialize();
      size_t sent = 0;
      while (sent < text.size()) {
        const ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
        if (n <= 0) break;
        sent += size_t(n);
      }
      _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      std::fprintf(stderr, "velvane-lobby-load: cannot start a worker\n");
      return 1;
    }
    workers.push_back({pid, fds[0]});
  }
  for (auto [pid, fd] : workers) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!figures.Merge(text)) figures.Error("a worker's figures did not come");
  }
  figures.clients = o.clients;
  figures.vanished = o.vanish;
  for (const auto& s : servers) {
    figures.serverPeakKb = std::max(figures.serverPeakKb, s->PeakMemoryKb());
    figures.serverCpuSeconds += s->CpuSeconds();
    figures.serverWaitedSeconds += s->WaitedSeconds();
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // The server still answers a player who comes after the load (and after
  // the clients that vanished).
  {
    LoadFigures probe;
    probe.heartbeatsOpen = true;
    LoadClient late(o.clients, run, ports[0], pins, 0, LoadClient::kStays, &probe);
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!late.Done() && Clock::now() < end) {
      late.Work(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    figures.serverSurvived = probe.finished == 1;
    for (const auto& server : servers) figures.serverSurvived = figures.serverSurvived && server->Alive();
    for (const auto& [what, count] : probe.errors) figures.Error("a player after the load: " + what);
  }
  figures.serverTimesRead = o.serverTimes;
  for (const auto& server : servers) {
    const int status = server->Stop();
    if (status != 0) {
      figures.serverSurvived = false;
      figures.Error("server exit status " + std::to_string(status));
    }
    figures.serverTimesRead = server->AddTimes(&figures.serverTimes) && figures.serverTimesRead;
  }

  const std::string title = "velvane-lobby-load: " + std::to_string(o.clients) + " clients on " +
                            std::to_string(o.servers) + (o.servers == 1 ? " process" : " processes") + " on " +
                            (conninfo.empty() ? "SQLite" : "PostgreSQL") + ", hash cost " + o.hashCost + ", " +
                            std::to_string(o.workers) + (o.workers == 1 ? " load process" : " load processes");
  std::fputs(figures.Report(title).c_str(), stdout);
  return figures.ErrorCount() == 0 && figures.serverSurvived ? 0 : 1;
}

// velvane-lobby-load: the lobby under load. Starts the built velvane-lobby
// on 127.0.0.1 (SQLite in a folder of its own, or the PostgreSQL database a
// connection string names), runs N simulated players against it in this
// process, and prints what the server managed. Exit status 1 when any
// request failed or the server stopped serving; 2 on a usage error.
//
//   velvane-lobby-load [--clients N] [--cap-seconds S] [--heartbeat-seconds S]
//                      [--ramp-seconds S] [--vanish N] [--hash-cost min|interactive]
//                      [--db CONNINFO | --db-env VARIABLE] [--lobby PATH]

#include <sys/resource.h>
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
    "                          [--lobby PATH]\n"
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
    if (name == "--clients") ok = ParseCount(value, 1, 5000, &o->clients);
    else if (name == "--cap-seconds") ok = ParseCount(value, 1, 3600, &o->capSeconds);
    else if (name == "--heartbeat-seconds") ok = ParseCount(value, 0, 600, &o->heartbeatSeconds);
    else if (name == "--ramp-seconds") ok = ParseCount(value, 0, 600, &o->rampSeconds);
    else if (name == "--vanish") ok = ParseCount(value, 0, 5000, &o->vanish);
    else if (name == "--hash-cost") ok = (o->hashCost = value) == "min" || o->hashCost == "interactive";
    else if (name == "--db") o->db = value;
    else if (name == "--db-env") o->dbEnv = value;
    else if (name == "--lobby") o->lobby = value;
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
  LoadServer server;
  if (!server.Start(o.lobby.empty() ? DefaultLobby(argv[0]) : o.lobby, args, folder, &error)) {
    std::fprintf(stderr, "velvane-lobby-load: %s\n", error.c_str());
    return 1;
  }
  const LoadPorts ports{server.Port("udp-availability"), server.Port("tcp-browsing"), server.Port("tcp-presence")};

  LoadFigures figures;
  figures.clients = o.clients;
  figures.vanished = o.vanish;
  const std::string run = std::to_string(getpid() % 100000);
  const std::string pins = folder + "/lobby_keys";
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = 0; i < o.clients; ++i) {
    // The vanishing clients are spread over the three moments.
    const auto vanish = i < o.vanish ? LoadClient::Vanish(1 + i % 3) : LoadClient::kStays;
    clients.push_back(std::make_unique<LoadClient>(i, run, ports, pins, int64_t(o.heartbeatSeconds) * 1000, vanish,
                                                   &figures));
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int64_t firstHeartbeat = -1, now = 0;
  for (;;) {
    now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    bool all = true, waiting = true;
    // Players arrive evenly over the ramp, not all in the same instant.
    const size_t arrived = o.rampSeconds == 0 ? clients.size()
                                              : std::min(clients.size(), size_t(1 + now * o.clients / (o.rampSeconds * 1000)));
    for (size_t i = 0; i < clients.size(); ++i) {
      auto& c = clients[i];
      if (i >= arrived) {
        all = waiting = false;
        continue;
      }
      c->Work(now);
      all = all && c->Done();
      waiting = waiting && (c->Done() || c->CurrentStep() == LoadClient::kHeartbeating);
    }
    if (waiting && !figures.heartbeatsOpen) {
      figures.heartbeatsOpen = true;
      firstHeartbeat = now;
    }
    if (all || now >= int64_t(o.capSeconds) * 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int unfinished = 0;
  for (auto& c : clients) unfinished += !c->Done();
  if (unfinished) figures.errors["unfinished at the cap"] = unfinished;
  figures.runSeconds = now / 1000.0;
  figures.heartbeatSeconds = firstHeartbeat < 0 ? 0 : (now - firstHeartbeat) / 1000.0;
  figures.serverPeakKb = server.PeakMemoryKb();
  clients.clear();

  // The server still answers a player who comes after the load (and after
  // the clients that vanished).
  {
    LoadFigures probe;
    probe.heartbeatsOpen = true;
    LoadClient late(o.clients, run, ports, pins, 0, LoadClient::kStays, &probe);
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!late.Done() && Clock::now() < end) {
      late.Work(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    figures.serverSurvived = server.Alive() && probe.finished == 1;
    for (const auto& [what, count] : probe.errors) figures.Error("a player after the load: " + what);
  }
  const int status = server.Stop();
  if (status != 0) {
    figures.serverSurvived = false;
    figures.Error("server exit status " + std::to_string(status));
  }

  const std::string title = "velvane-lobby-load: " + std::to_string(o.clients) + " clients on " +
                            (conninfo.empty() ? "SQLite" : "PostgreSQL") + ", hash cost " + o.hashCost;
  std::fputs(figures.Report(title).c_str(), stdout);
  return figures.ErrorCount() == 0 && figures.serverSurvived ? 0 : 1;
}

// velvane-lobby: the game's lobby server. See lobby/PROTOCOL.md and the
// README's "Online play".

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "LobbyServer.h"
#include "LobbyStore.h"

int main(int argc, char** argv) {
  using namespace vv::lobby;
  // What the server writes (its database holds password hashes and
  // e-mails) is for its owner's eyes only.
  umask(077);
  // Each player holds a connection or two: as many files as allowed.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Memory freed is kept for the next request, not handed back: each
  // give-back (a trimmed heap, an unmapped block) makes the system stop
  // every processor running one of the server's threads, the hash
  // threads' included, which under load cost the loop a fifth of its time.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  LobbyOptions options;
  std::string error;
  if (!ParseLobbyOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "velvane-lobby: %s\n%s\n", error.c_str(), kLobbyUsage);
    return 2;
  }
  std::unique_ptr<LobbyStore> store =
      options.db.empty() ? OpenSqliteStore(options.dataDir, &error)
                         : OpenPostgresStore(options.db, &error, options.presenceTimeoutMs);
  if (!store) {
    std::fprintf(stderr, "velvane-lobby: cannot open the database: %s\n", error.c_str());
    return 1;
  }
  if (!store->Migrate(LobbyMigrations())) {
    std::fprintf(stderr, "velvane-lobby: cannot bring the database up to date: %s\n", store->Error().c_str());
    return 1;
  }
  vv::platform::WakeEvent stop;
  vv::platform::RouteStopSignals(&stop);
  LobbyServer server(*store, options);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "velvane-lobby: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "velvane-lobby: listening on %s, base port %u\n",
               vv::platform::FormatIpv4(options.listen.address).c_str(), unsigned(server.Port(LobbyServer::kAvailabilityUdp)));
  server.Run(stop);
  if (!server.WriteStats(&error)) std::fprintf(stderr, "velvane-lobby: %s\n", error.c_str());
  std::fprintf(stderr, "velvane-lobby: stopped\n");
  return 0;
}

#pragma once

// The lobby server under load: the built velvane-lobby started as a child
// process on 127.0.0.1 with each socket on a free port (read back from its
// ports file), its peak memory read from the system while it runs, and
// stopped at the end.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "RequestTimes.h"

namespace vv::lobby {

class LoadServer {
 public:
  LoadServer() = default;
  ~LoadServer();
  LoadServer(const LoadServer&) = delete;
  LoadServer& operator=(const LoadServer&) = delete;

  // Starts `binary` with `args` behind --listen 127.0.0.1:0, a ports file
  // and (`stats`) a stats file of its own in `folder` (several servers
  // share one); false with a message when it does not come up within 20 s.
  bool Start(const std::string& binary, const std::vector<std::string>& args, const std::string& folder,
             bool stats, std::string* error);
  // A port by its name in the ports file ("tcp-presence", ...); 0 if none.
  uint16_t Port(const std::string& name) const;
  // Still running (it did not exit or crash).
  bool Alive();
  // The largest resident size the server reached so far, in KiB (0 when
  // the system does not say).
  long PeakMemoryKb() const;
  // The processor time its threads used so far, and the time they were
  // ready to run but waited for a processor (seconds): on a machine busy
  // with other work the second stretches every delay the load measures.
  double CpuSeconds() const;
  double WaitedSeconds() const;
  // Ends it with SIGTERM (SIGKILL after 5 s); its exit status, -1 when it
  // died of a signal or was not running.
  int Stop();
  // After Stop: adds the request times the server measured itself; false
  // when it wrote none that read.
  bool AddTimes(RequestTimes* times) const;

 private:
  bool ReadPorts();

  pid_t pid_ = -1;
  std::string portsFile_;
  std::string statsFile_;
  std::map<std::string, uint16_t> ports_;
};

}  // namespace vv::lobby

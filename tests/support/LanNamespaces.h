#pragma once

// Two network namespaces of the test's own joined by a veth pair (10.213.7.1
// in the first, 10.213.7.2 in the second), each with a default route over
// it so that the limited broadcast leaves; nothing is routed anywhere else.
// Removed (with the pair) at the end. Where the machine does not allow
// namespaces, Ready() is false and `why` says so: tests skip.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vv::test {

struct LanNamespaces {
  static constexpr const char* kAddresses[2] = {"10.213.7.1", "10.213.7.2"};
  std::string names[2];
  bool made = false;
  std::string why;

  LanNamespaces() {
    const std::string id = std::to_string(getpid());
    names[0] = "vv_lan_a_" + id;
    names[1] = "vv_lan_b_" + id;
    if (std::system(("ip netns add " + names[0] + " 2>/dev/null").c_str()) != 0) {
      why = "network namespaces are not allowed here (ip netns add failed)";
      return;
    }
    made = true;
    const std::string a = "vva" + id, b = "vvb" + id;
    const std::string commands[] = {
        "ip netns add " + names[1],
        "ip link add " + a + " type veth peer name " + b,
        "ip link set " + a + " netns " + names[0],
        "ip link set " + b + " netns " + names[1],
        "ip -n " + names[0] + " addr add " + kAddresses[0] + "/24 dev " + a,
        "ip -n " + names[1] + " addr add " + kAddresses[1] + "/24 dev " + b,
        "ip -n " + names[0] + " link set lo up",
        "ip -n " + names[1] + " link set lo up",
        "ip -n " + names[0] + " link set " + a + " up",
        "ip -n " + names[1] + " link set " + b + " up",
        "ip -n " + names[0] + " route add default dev " + a,
        "ip -n " + names[1] + " route add default dev " + b,
    };
    for (const std::string& command : commands)
      if (std::system((command + " 2>/dev/null").c_str()) != 0) {
        why = "could not set up the namespaces: " + command;
        return;
      }
  }
  ~LanNamespaces() {
    if (!made) return;
    for (const std::string& name : names) std::system(("ip netns del " + name + " 2>/dev/null").c_str());
  }
  LanNamespaces(const LanNamespaces&) = delete;
  LanNamespaces& operator=(const LanNamespaces&) = delete;
  bool Ready() const { return made && why.empty(); }
};

}  // namespace vv::test

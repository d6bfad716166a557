// Any raw query string into the ladder page: a page is 400 exactly when
// the query holds no single pid that is a decimal in 1..2147483647, a
// good pid's page names that pid, and the store is never changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzLobbyStore.h"
#include "FuzzTarget.h"
#include "LadderWeb.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<std::string>{"pid=100001", "game=velvane2ps2&pid=100002&x=%20", "pid=1&pid=2"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv::lobby;
  vv::fuzz::MemoryLobbyStore store;
  store.AddLadderResult({100001, 1, 1, 1, 10});
  store.AddLadderResult({100002, 1, 1, 2, 8});
  const std::string query(reinterpret_cast<const char*>(data), size);
  const auto text = LadderPidText(query);
  const auto pid = text ? ParseLadderPid(*text) : std::nullopt;
  const WebPage page = LadderPositionPage(store, text ? &*text : nullptr);
  if ((page.status == 400) != !pid) std::abort();
  if (pid && page.body.rfind("pid " + std::to_string(*pid) + "\n", 0) != 0) std::abort();
  if (pid && (*pid < 1 || text->empty() || text->size() > 10)) std::abort();
  if (store.LadderRows() != 2) std::abort();
  return 0;
}

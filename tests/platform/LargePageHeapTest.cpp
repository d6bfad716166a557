#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/LargePageHeap.h"

namespace vv::platform {
namespace {

// Whether the mappings covering [begin, end) all ask for large pages ("hg"
// among their flags in the process's map listing).
bool MarkedForLargePages(uintptr_t begin, uintptr_t end) {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  uintptr_t covered = begin;
  bool inside = false;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      inside = from <= covered && covered < to;
      if (inside) covered = to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0 && line.find(" hg") == std::string::npos) return false;
  }
  return covered >= end;
}

// In a child process, as the allocator's settings are the whole process's.
// Under the sanitizers' allocator nothing is placed and nothing changes;
// else the reserve lies at the heap's top, marked, and large blocks come
// from it and go back to it.
TEST(LargePageHeap, ReservesTheHeapTopOnLargePagesAndKeepsItUsable) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const auto* top = static_cast<char*>(sbrk(0));
    const size_t placed = PlaceHeapOnLargePages(size_t(64) << 20);
    int failed = 0;
    if (placed > 0) {
      const auto begin = (reinterpret_cast<uintptr_t>(top) + (uintptr_t(2) << 20) - 1) & ~((uintptr_t(2) << 20) - 1);
      failed |= placed % (size_t(2) << 20) != 0 || placed > (size_t(64) << 20);
      failed |= !MarkedForLargePages(begin, begin + placed) << 1;
      // A 24 MB block comes from the heap, not a mapping of its own, and
      // is written whole.
      auto* block = static_cast<char*>(std::malloc(24 << 20));
      failed |= (block == nullptr || block < top || block + (24 << 20) > static_cast<char*>(sbrk(0))) << 2;
      if (block) std::memset(block, 1, 24 << 20);
      std::free(block);
    }
    void* other = std::malloc(1000);
    failed |= (other == nullptr) << 3;
    std::free(other);
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace vv::platform

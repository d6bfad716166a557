// Opens the library its argument names, touches the library's thread-local
// data from the main thread and from helper threads that still wait when
// the program ends, and exits: under the sanitizers the leak check then
// scans every thread's blocks of such data. Prints how many of the blocks
// begin 16 bytes into a page (the shape that broke the check); exits 2
// when the library does not open.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  void* library = argc > 1 ? dlopen(argv[1], RTLD_NOW) : nullptr;
  auto touch = library ? reinterpret_cast<char* (*)()>(dlsym(library, "TouchLateThreadData")) : nullptr;
  if (!touch) {
    std::fprintf(stderr, "cannot open the thread data library: %s\n", dlerror());
    return 2;
  }
  static std::atomic<int> touched{0}, pageOffset16{0};
  const auto count = [](const char* block) {
    if ((reinterpret_cast<uintptr_t>(block) & 4095) == 16) ++pageOffset16;
    ++touched;
  };
  count(touch());
  constexpr int kHelpers = 8;
  for (int i = 0; i < kHelpers; ++i)
    std::thread([touch, count] {
      count(touch());
      for (;;) pause();
    }).detach();
  while (touched < kHelpers + 1) usleep(1000);
  std::printf("blocks %d, at 16 bytes into a page %d\n", int(touched), int(pageOffset16));
  std::fflush(stdout);
  return 0;
}

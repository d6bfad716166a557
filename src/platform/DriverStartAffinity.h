#pragma once

// While the GL driver starts, it learns the processors' cache layout by
// binding the starting thread to each processor in turn (Mesa's software
// renderer does so on AMD processors). On a loaded machine a thread bound
// to one busy processor waits there for its turn: starts stood still for
// 10 to 33 s, with no processor time, before the window opened. While a
// DriverStartAffinity lives on a thread, that thread's requests to bind
// itself to a single processor are refused as if the processor were
// offline; the driver then skips it and the thread keeps its processors.
// Every other request (wider sets, other threads, other times) goes on to
// the system. The game exports pthread_setaffinity_np so that the driver's
// calls come here (src/CMakeLists.txt).

namespace vv::platform {

class DriverStartAffinity {
 public:
  DriverStartAffinity();
  ~DriverStartAffinity();
  DriverStartAffinity(const DriverStartAffinity&) = delete;
  DriverStartAffinity& operator=(const DriverStartAffinity&) = delete;

  // Requests refused on any thread since the program started.
  static int Refused();
};

}  // namespace vv::platform

// A reader that reads one byte past its input, run by the test build's seed
// runner on its one seed: the runner must hand the reader a block of
// exactly the input's size, so that the sanitizer stops the run there. A
// runner that pads the copy would pass every target that reads one byte too
// far.
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeedText(*argc, *argv, "seed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  volatile uint8_t past = size > 0 ? data[size] : 0;
  return past == 0xFF ? 1 : 0;
}

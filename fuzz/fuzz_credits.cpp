// The credits text as the roll reads it: split into lines within its bytes,
// then every page search from every line ends, inside the text, on the
// first line of a page (a non-empty line after an empty one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/CreditsRoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::u16string> lines = vv::SplitCreditsText(data, size);
  if (lines.empty()) std::abort();
  const int count = int(lines.size());
  for (int line = 0; line < count && line < 256; ++line) {
    const int next = vv::FindNextCreditsPage(lines, line);
    if (next < -1 || next >= count) std::abort();
    if (next >= 0 && (lines[size_t(next)].empty() || !lines[size_t((next + count - 1) % count)].empty())) std::abort();
  }
  return 0;
}

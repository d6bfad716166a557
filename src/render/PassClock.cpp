/*
 * Charges the time between two marks to the pass named at the later one. Start has to precede a
 * frame's first PassIssued, or that pass also takes the time since the older mark.
 */
#include "render/PassClock.h"

#include "platform/Gl.h"

namespace vv {

void PassClock::Start() {
  gl::Finish();
  last_ = std::chrono::steady_clock::now();
}

void PassClock::PassIssued(const char* pass) {
  gl::Finish();
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_).count();
  totals_[pass] += seconds;
  last_ = now;
  if (log_) std::fprintf(log_, " %s %.0f", pass, seconds * 1e6);
}

void PassClock::EndLine() {
  if (log_) std::fputc('\n', log_);
}

}  // namespace vv

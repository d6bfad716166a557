#pragma once

// Times the passes of a frame's drawing for whoever measures it (a
// benchmark, or the game with VELVANE_PASS_TIMES): at each pass's mark the
// device's work is finished and the time since the last mark is added up
// under the pass's name, and written to the log, if any, as " NAME US".
// Finishing each pass costs the frame the overlap of the passes' work.

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace vv {

// Told as each pass of a frame has been issued, by its name.
class RenderPassObserver {
 public:
  virtual ~RenderPassObserver() = default;
  virtual void PassIssued(const char* pass) = 0;
};

class PassClock : public RenderPassObserver {
 public:
  // `log` (kept open by the caller) takes each mark; null: none.
  explicit PassClock(std::FILE* log = nullptr) : log_(log) {}

  // Finishes the device's work: the next pass is timed from here.
  void Start();
  void PassIssued(const char* pass) override;
  // Ends the log's line: a frame's passes make one.
  void EndLine();
  // Each pass's seconds since the clock was made.
  const std::map<std::string, double>& Totals() const { return totals_; }

 private:
  std::FILE* log_;
  std::map<std::string, double> totals_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vv

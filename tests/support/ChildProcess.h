#pragma once

// Waiting for a child process with a hang guard that a busy machine does not
// trip. The guard counts the child's own processor time: on a loaded machine
// the child waits for a core and the wall clock runs on, but the work it
// does to reach its end stays the same. A child that hangs without working
// (a deadlock) is known by its processor time standing still; the wall
// clock stays only as a far outer bound.

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace vv::test {

struct HangLimits {
  std::chrono::milliseconds cpu;                               // processor time (all threads, unless told)
  std::chrono::milliseconds wall = std::chrono::minutes(20);   // the outer bound
  // Wall time with no processor time gained: the child works no more. A
  // starved child still gains some every few seconds.
  std::chrono::milliseconds stalled = std::chrono::minutes(2);
};

// The processor time the process has used so far, all threads together, or
// a negative value when /proc cannot tell.
std::chrono::milliseconds ProcessCpuTime(pid_t pid);
// The same for the process's main thread alone: a child whose helper
// threads (a software renderer's, say) burn time that says nothing of its
// progress is measured by this one.
std::chrono::milliseconds MainThreadCpuTime(pid_t pid);

// What a guard counts as the child's processor time.
using CpuMeter = std::chrono::milliseconds (*)(pid_t pid);

// Waits while the child runs until `ready` holds: true then; false when the
// child ends first or passes a limit (it is then killed, and the limit
// reported on standard error; a child killed for its processor time
// standing still has every thread's stack printed there first, by gdb).
// The child is not reaped.
bool WaitWhileChildRuns(pid_t pid, const HangLimits& limits, const std::function<bool()>& ready,
                        CpuMeter cpuTime = &ProcessCpuTime);

// Waits for the child's end and reaps it: its exit code, or -1 when it did
// not exit normally or passed a limit (it is then killed).
int WaitForChild(pid_t pid, const HangLimits& limits, CpuMeter cpuTime = &ProcessCpuTime);

}  // namespace vv::test

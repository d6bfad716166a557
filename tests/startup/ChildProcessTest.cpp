// The hang guard that the start-up tests wait with: a child that works
// slowly because the machine is busy is waited for, a child that spins or
// sleeps for ever is stopped.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ChildProcess.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t Shell(const std::string& script) {
  std::string sh = "/bin/sh", c = "-c", text = script;
  char* argv[] = {sh.data(), c.data(), text.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(HangGuard, WaitsForAChildThatTakesLongerThanItsProcessorTime) {
  // Like a game that waits for a core on a busy machine: a second of wall
  // time, almost none of the processor's.
  const auto begin = Clock::now();
  EXPECT_EQ(vv::test::WaitForChild(Shell("sleep 1; exit 3"), {100ms, 60s}), 3);
  EXPECT_GE(Clock::now() - begin, 1s);
}

TEST(HangGuard, StopsAChildThatWorksPastItsProcessorTime) {
  const pid_t pid = Shell("while :; do :; done");
  const auto begin = Clock::now();
  EXPECT_EQ(vv::test::WaitForChild(pid, {300ms, 10min}), -1);
  EXPECT_LT(Clock::now() - begin, 9min) << "stopped by its processor time, not by the outer bound";
  EXPECT_LT(vv::test::ProcessCpuTime(pid).count(), 0) << "the child is reaped";
}

TEST(HangGuard, StopsAChildThatSleepsPastTheOuterBound) {
  const auto begin = Clock::now();
  EXPECT_EQ(vv::test::WaitForChild(Shell("sleep 60"), {60s, 500ms}), -1);
  EXPECT_LT(Clock::now() - begin, 55s) << "stopped before the sleep's end";
}

TEST(HangGuard, StopsAChildWhoseProcessorTimeStandsStill) {
  const auto begin = Clock::now();
  EXPECT_EQ(vv::test::WaitForChild(Shell("sleep 60"), {60s, 10min, 500ms}), -1);
  EXPECT_LT(Clock::now() - begin, 55s) << "stopped before the sleep's end";
}

// A child killed because its processor time stood still leaves its stacks
// behind, which name what it waited on; without gdb it is killed all the
// same.
TEST(HangGuard, AStalledChildsStacksArePrintedBeforeItIsKilled) {
  struct Case {
    const char* path;
    const char* printed;
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const Case& c : {Case{path.c_str(), "nanosleep"}, Case{"/nonexistent", "no gdb to show the stacks"}}) {
    SCOPED_TRACE(c.path);
    const pid_t sleeper = Shell("exec sleep 60");
    setenv("PATH", c.path, 1);
    testing::internal::CaptureStderr();
    const int code = vv::test::WaitForChild(sleeper, {60s, 10min, 500ms});
    const std::string said = testing::internal::GetCapturedStderr();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(code, -1);
    EXPECT_NE(said.find("the stacks of child " + std::to_string(sleeper)), std::string::npos) << said;
    EXPECT_NE(said.find(c.printed), std::string::npos) << said;
  }
  // Killed for the outer bound, a child is not taken for a stalled one.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vv::test::WaitForChild(Shell("exec sleep 60"), {60s, 300ms, 10min}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("stacks"), std::string::npos);
}

TEST(HangGuard, WaitingForAConditionEndsWhenItHoldsOrTheChildEnds) {
  const pid_t sleeper = Shell("sleep 60");
  int asked = 0;
  EXPECT_TRUE(vv::test::WaitWhileChildRuns(sleeper, {60s, 60s}, [&] { return ++asked == 3; }));
  EXPECT_GE(vv::test::ProcessCpuTime(sleeper).count(), 0) << "still running, not reaped";
  kill(sleeper, SIGKILL);
  EXPECT_EQ(vv::test::WaitForChild(sleeper, {60s, 60s}), -1);

  const pid_t quitter = Shell("exit 0");
  EXPECT_FALSE(vv::test::WaitWhileChildRuns(quitter, {60s, 60s}, [] { return false; }));
  EXPECT_EQ(vv::test::WaitForChild(quitter, {60s, 60s}), 0) << "left for the caller to reap";
}

TEST(HangGuard, TheMainThreadsTimeLeavesOutItsHelperThreads) {
  // Like a software renderer's threads beside the game's frame loop.
  const pid_t self = getpid();
  const auto mainBefore = vv::test::MainThreadCpuTime(self);
  const auto allBefore = vv::test::ProcessCpuTime(self);
  // The helper works 300 ms of its own processor time, however busy the machine.
  std::thread([] {
    timespec spent{};
    do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    while (spent.tv_sec == 0 && spent.tv_nsec < 300'000'000);
  }).join();
  const auto mainSpent = vv::test::MainThreadCpuTime(self) - mainBefore;
  const auto allSpent = vv::test::ProcessCpuTime(self) - allBefore;
  ASSERT_GE(mainBefore.count(), 0);
  EXPECT_GE(allSpent, 250ms) << "the helper's time counts for the process";
  EXPECT_LT(mainSpent, 100ms) << "but not for its main thread, which waited";
  EXPECT_LT(vv::test::MainThreadCpuTime(999999999).count(), 0) << "no such process";
}

}  // namespace

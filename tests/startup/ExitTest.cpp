// The sanitized build's exit: the leak check that runs as a program ends
// must finish, whatever libraries the program opened on its way.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

extern char** environ;

namespace {

// The game's sound back-ends and GL drivers are libraries opened after the
// start whose thread-local data lies in heap blocks. Such a block that
// began 16 bytes into a page once made the leak check scan from a bogus
// address and die at the exit ("Tracer caught signal 11") in any test
// program or game, now and then; the helper's blocks all sit there.
TEST(SanitizedExit, AProgramThatTouchedALateLibrarysThreadDataExitsCleanly) {
  vv::test::TempDir dir;
  const std::string output = dir.Path() + "/output.txt";
  std::string program = VELVANE_LATE_THREAD_DATA_EXIT, library = VELVANE_LATE_THREAD_DATA_LIBRARY;
  char* argv[] = {program.data(), library.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const int code = vv::test::WaitForChild(pid, {std::chrono::seconds(60), std::chrono::minutes(5)});
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("blocks 9,"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

}  // namespace

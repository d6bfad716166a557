/*
 * Checks the text that FatalError builds, and that it really ends the process. The message tests
 * use EXPECT_FATAL, which lets the test program carry on, while the death tests let the process
 * exit and match its exit code and stderr.
 */
#include "core/FatalError.h"

#include <gtest/gtest.h>

#include <string>

#include "FatalTrap.h"

namespace vv {
namespace {

TEST(FatalError, FormatsTheMessageLikePrintf) {
  EXPECT_FATAL(FatalError("File '%s' not found from the file system!", "data/x.qed"),
               "File 'data/x.qed' not found from the file system!");
  EXPECT_FATAL(FatalError("%d of %u", -3, 7u), "-3 of 7");
}

TEST(FatalError, CutsLongMessagesToTheBuffer) {
  std::string longText(5000, 'a');
  // One place in the buffer goes to the terminating NUL, hence the size less one.
  EXPECT_FATAL(FatalError("%s", longText.c_str()), std::string(kFatalMessageSize - 1, 'a'));
}

using FatalErrorDeathTest = ::testing::Test;

TEST_F(FatalErrorDeathTest, EndsTheProcessWithAFailureCode) {
  // This style runs the dying statement in a freshly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FatalError("Cannot open file: %s", "a.qfs"), ::testing::ExitedWithCode(kFatalExitCode),
              "Fatal error: Cannot open file: a.qfs");
  EXPECT_EXIT(FatalError("%s", ""), ::testing::ExitedWithCode(kFatalExitCode), "Fatal error: ");
}

namespace {
std::string g_caption, g_shown;
void RecordDisplay(const char* caption, const char* message) {
  g_caption = caption;
  g_shown = message;
  // The variables set above die with the child process, so stderr is what carries the caption and
  // message to the parent for matching.
  std::fprintf(stderr, "shown [%s] [%s]\n", caption, message);
}
}  // namespace

TEST_F(FatalErrorDeathTest, ShowsTheMessageCaptionedFatalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetFatalDisplay(&RecordDisplay);
        FatalError("Out of poolmememory!");
      },
      ::testing::ExitedWithCode(kFatalExitCode), "shown \\[Fatal error\\] \\[Out of poolmememory!\\]");
}

}  // namespace
}  // namespace vv

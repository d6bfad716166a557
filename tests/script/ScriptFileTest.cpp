#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <string>

#include "FakeArchives.h"
#include "FatalTrap.h"
#include "ScriptTestUtil.h"
#include "TempDir.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "script/ScriptBudget.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;
using test::TempDir;

// The processor time this thread has taken: a loaded machine stretches the
// wall clock, not the work a budget lets a script do.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(ScriptFile, RunFileRunsADataFileAndKeepsTheStack) {
  TempDir dir;
  std::string path = dir.Write("level.ini", "laps = 3\nname = 'Oval'\nsource = debug.getinfo(1, 'S').source\n");
  ScriptState state("test");
  lua_pushnumber(state.State(), 9);
  EXPECT_EQ(state.RunFile(path.c_str(), 0), kScriptOk);
  EXPECT_EQ(lua_gettop(state.State()), 1);
  EXPECT_EQ(state.GetGlobalInt("laps"), 3);
  EXPECT_EQ(GlobalText(state, "name"), "Oval");
  EXPECT_EQ(GlobalText(state, "source"), "@" + path);
}

TEST(ScriptFile, DofileAndLoadfileGoThroughTheFileLayer) {
  TempDir dir;
  std::string a = dir.Write("a.qed", "ran = (ran or '') .. 'a' return 1, 2");
  std::string b = dir.Write("b.qed", "ran = (ran or '') .. 'b' return 1, 2");
  ScriptState state("test");
  RunScript(state, "results = select('#', dofile('" + a + "'))\n"
                   "dofile('" + a + "', '" + b + "')\n"  // the last name is the one that runs
                   "chunk = loadfile('" + b + "')\n"
                   "kind = type(chunk)\n"
                   "loaded = ran\n"
                   "chunk()\n");
  test::ExpectGlobals(state, {{"results", "0"}, {"loaded", "ab"}, {"kind", "function"}, {"ran", "abb"}});
}

TEST(ScriptFile, LoadHookSeesEachBlockOfFilesAndBuffers) {
  TempDir dir;
  std::string text = "x = 1\n" + std::string(1200, ' ') + "\ny = 2\n";
  std::string path = dir.Write("big.qed", text);
  struct Seen {
    size_t calls = 0, bytes = 0, largest = 0;
  };
  auto hook = [](const void*, size_t n, void* user) {
    auto* s = static_cast<Seen*>(user);
    ++s->calls;
    s->bytes += n;
    if (n > s->largest) s->largest = n;
  };
  for (bool fromFile : {true, false}) {
    Seen seen;
    g_scriptLoadHook = {hook, &seen};
    ScriptState state("test");
    EXPECT_EQ(fromFile ? state.RunFile(path.c_str(), 0) : state.RunBuffer(text.data(), text.size(), "big"),
              kScriptOk);
    g_scriptLoadHook = {};
    EXPECT_EQ(seen.bytes, text.size());
    EXPECT_EQ(seen.largest, 512u);
    EXPECT_EQ(seen.calls, 4u);  // 512 + 512 + 192, then the empty read that ends the chunk
    EXPECT_EQ(state.GetGlobalInt("y"), 2);
  }
}

TEST(ScriptFile, SyntaxErrorAndMissingFileAreFatal) {
  TempDir dir;
  std::string path = dir.Write("broken.qed", "a = 1\nb = = 2\n");
  ScriptState state("test");
  testing::internal::CaptureStderr();
  EXPECT_FATAL(state.LoadFile(path.c_str(), 0), "Load error");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("broken.qed:2: unexpected symbol near '='"), std::string::npos) << err;

  EXPECT_FATAL(state.RunFile((dir / "missing.qed").c_str(), 0), ("Cannot open file: " + (dir / "missing.qed")).c_str());

  // Precompiled code is refused wherever it comes from, since nothing
  // checks it well enough to be run safely.
  RunScript(state, "chunk = string.dump(function() return 1 end)\n"
                   "loaded, refused = loadstring(chunk, '=dumped')\n");
  test::ExpectGlobals(state, {{"loaded", "nil"}, {"refused", "dumped: precompiled chunks are not loaded"}});
  lua_getglobal(state.State(), "chunk");
  size_t size = 0;
  const char* bytes = lua_tolstring(state.State(), -1, &size);
  const std::string precompiled = dir.Write("compiled.qed", std::string(bytes, size));
  lua_pop(state.State(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FATAL(state.RunFile(precompiled.c_str(), 0), "Load error");
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("compiled.qed: precompiled chunks are not loaded"), std::string::npos) << err;
}

// A data script that loops or grows without end stops the game with a
// message naming the file, whichever file runs it; the state stays usable.
TEST(ScriptFile, ADataScriptPassingItsBudgetIsFatalNamingIt) {
  TempDir dir;
  const std::string loops = dir.Write("game.ini", "ResetTimeAir = 4000\nwhile true do end\n");
  const std::string grows = dir.Write("levels.qed", "local s = 'x'\nfor i = 1, 40 do s = s .. s end\n");
  const std::string caller = dir.Write("caller.qed", "dofile('" + loops + "')\n");
  const std::string tooBig = dir.Write("big.qed", "s = string.rep('x', 100000000)\n");
  // A pattern that backtracks through every split of its subject, within one call.
  const std::string backtracks =
      dir.Write("sounds.qed", "found = string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b')\n");
  // A needle that nearly matches at every place of a long subject.
  const std::string needle = dir.Write("needle.qed",
      "local s, n = string.rep('a', 100000), string.rep('a', 50000) .. 'b'\n"
      "while true do string.find(s, n, 1, true) end\n");
  const std::string repeats = dir.Write("repeats.qed", "while true do string.rep('', 2^31) end\n");
  // Errors the script catches itself do not let it run on.
  const std::string catches = dir.Write("catches.qed", "while true do pcall(function() while true do end end) end\n");
  const std::string resumes =
      dir.Write("resumes.qed", "while true do coroutine.resume(coroutine.create(function() while true do end end)) end\n");
  const std::string instructions =
      " passes a data script's budget of " + std::to_string(kDataScriptBudget.instructions) + " instructions";
  const std::string memory =
      " passes a data script's budget of " + std::to_string(kDataScriptBudget.memoryBytes) + " bytes of script memory";
  const struct {
    std::string file;
    std::string fatal;
  } cases[] = {
      {loops, loops + instructions},
      {grows, grows + memory},
      {caller, loops + instructions},  // the file that loops is named
      {tooBig, tooBig + memory},
      {backtracks, backtracks + instructions},
      {needle, needle + instructions},
      {repeats, repeats + instructions},
      {catches, catches + instructions},
      {resumes, resumes + instructions},
  };
  ScriptState state("test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto start = ThreadCpuTime();
    EXPECT_FATAL(state.RunFile(c.file.c_str(), 0), c.fatal.c_str());
    EXPECT_LT(ThreadCpuTime() - start, std::chrono::seconds(2));
  }
  RunScript(state, "after = 1 + 1");
  test::ExpectGlobals(state, {{"after", "2"}});
}

// Records what the loader asks the archives for; holds no file.
class RecordingArchives : public ArchiveManager {
 public:
  Stream* OpenFile(const char*, uint32_t flags) override {
    this->flags = flags;
    return nullptr;
  }
  bool HasFile(const char*) override { return false; }
  bool HasPendingReads() override { return false; }

  uint32_t flags = 0;
};

TEST(ScriptFile, ScriptsAreLookedForInTheArchivesFirst) {
  const RecordingArchives& archives = *test::MountFakeArchives<RecordingArchives>();
  ScriptState state("test");
  EXPECT_FATAL(state.LoadFile("scripts/Menu.qed", 0x100), "File 'scripts/Menu.qed' not found from the file system!");
  EXPECT_EQ(archives.flags, 0x149u);  // the caller's flags plus read, binary and cut-at-end
  ShutdownFileSystem();
}

TEST(ScriptFileDeathTest, SyntaxErrorInADofileIsFatal) {
  TempDir dir;
  std::string path = dir.Write("broken.qed", "x = = 1\n");
  const std::string script = "dofile('" + path + "')";
  EXPECT_EXIT(
      {
        ScriptState state("test");
        state.RunBuffer(script.data(), script.size(), "caller");
      },
      testing::ExitedWithCode(kFatalExitCode), "broken.qed:1: unexpected symbol.*Fatal error: Load error");
}

}  // namespace
}  // namespace vv

// The game started headless on copies of the demo game folder in which one
// data file is damaged (missing, empty, cut short, a value that is no
// number, a count or offset far too large, a negative value), racing on the
// demo loop for a few hundred frames. Every case must either stop with a
// message naming the file or run on after one; none may crash, trip a
// sanitizer, hang or stay silent.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "core/FatalError.h"
#include "core/QfsWriter.h"
#include "TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kStage = "data/tracks/demo/demo1/a/";
// Started at most this many at once: the sanitized game is heavy, and the
// machines that run the tests have two cores.
constexpr size_t kParallel = 2;
// A case hangs once its game has used this much processor time (a demo
// race takes about 25 s of it): a loaded machine stretches the wall clock,
// not the work. The wall clock bounds only a game that waits forever.
constexpr vv::test::HangLimits kHangLimits{std::chrono::seconds(200), std::chrono::minutes(20)};

using Damage = std::function<bool(std::string& bytes)>;

// The value after "key =" (a number, a word or a {...} table) replaced.
Damage SetValue(std::string key, std::string value) {
  return [key, value](std::string& text) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const bool wordStart = at == 0 || !(std::isalnum(uint8_t(text[at - 1])) || text[at - 1] == '_');
      size_t i = at + key.size();
      while (i < text.size() && text[i] == ' ') ++i;
      if (!wordStart || i >= text.size() || text[i] != '=') continue;
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
      size_t end = i;
      if (end < text.size() && text[end] == '{') {
        end = text.find('}', end) + 1;
      } else {
        while (end < text.size() && !std::strchr(",}\n\r \t", text[end])) ++end;
      }
      text.replace(i, end - i, value);
      return true;
    }
    return false;
  };
}

Damage Remove() { return nullptr; }
Damage Empty() {
  return [](std::string& bytes) {
    bytes.clear();
    return true;
  };
}
Damage CutInHalf() {
  return [](std::string& bytes) {
    bytes.resize(bytes.size() / 2);
    return true;
  };
}
Damage CutTo(size_t size) {
  return [size](std::string& bytes) {
    if (bytes.size() <= size) return false;
    bytes.resize(size);
    return true;
  };
}
Damage Replace(std::string text) {
  return [text](std::string& bytes) {
    bytes = text;
    return true;
  };
}
// A little-endian 16- or 32-bit field overwritten.
Damage SetField(size_t offset, uint32_t value, int bytesWide = 4) {
  return [=](std::string& bytes) {
    if (offset + size_t(bytesWide) > bytes.size()) return false;
    for (int i = 0; i < bytesWide; ++i) bytes[offset + size_t(i)] = char(value >> (8 * i));
    return true;
  };
}

struct Case {
  const char* what;
  std::string file;  // the damaged file's path in the archive
  Damage damage;     // null: the file is left out
  bool stops;        // a clean stop; else the game runs on after its message
  const char* disabled = nullptr;  // why the case is not run yet
};

constexpr bool kStops = true, kRunsOn = false;

std::vector<Case> Cases() {
  const std::string stage = kStage;
  return {
      {"settings missing", "data/settings/game.ini", Remove(), kRunsOn},
      {"reset time no number", "data/settings/game.ini", SetValue("ResetTimeAir", "0/0"), kRunsOn},
      {"settings script loops", "data/settings/game.ini", Replace("while true do end\n"), kStops},
      {"handicaps missing", "data/scripts/handicap.qed", Remove(), kRunsOn},
      {"handicaps cut short", "data/scripts/handicap.qed", CutInHalf(), kStops},
      {"water variance no number", "data/global/water/water.qed", SetValue("WaterVariance", "{0/0, 0.4}"), kRunsOn},
      {"surface friction no number", "data/global/dynamics/surfaces.qed", SetValue("Friction", "0/0"), kStops},
      {"surface stiffness negative", "data/global/dynamics/surfaces.qed", SetValue("Stiffness", "-1"), kStops},
      {"surfaces empty", "data/global/dynamics/surfaces.qed", Empty(), kStops},
      {"fade distance no number", "data/settings/lods.ini", SetValue("FadeInDynamicRanges", "{0/0, 120, 250, 400}"),
       kRunsOn},
      {"ambient light no number", stage + "lighting/sh_w1.ini", SetValue("r", "{0/0, 0, 0, 0}"), kRunsOn},
      {"start position no number", stage + "data/startpoints.qed", SetValue("Position", "{0/0, 0, 0}"), kRunsOn},
      {"split point count huge", stage + "data/splitpoints.qed", SetValue("Count", "1e9"), kRunsOn},
      {"collision mesh cut short", stage + "geometry/track_cdb2.gen", CutInHalf(), kStops},
      {"collision run offset negative", stage + "geometry/track_cdb2.gen", SetField(56, 0xFFFFFFFFu), kStops},
      {"reset map cut short", stage + "data/resetmap.4b", CutInHalf(), kStops},
      // The road heights are refused and the cells kept: the race runs on.
      {"reset heights count huge", stage + "data/resetmap.hgt", SetField(4, 0xFFFFFFF0u), kRunsOn},
      {"road texture huge", stage + "textures/demo_road.tga", SetField(12, 0xFFFFu, 2), kRunsOn},
      {"car model cut short", "data/cars/car01/body.qgm", CutInHalf(), kStops},
      {"crash data cut short", "data/cars/car01/crash.dat", CutInHalf(), kStops},
      {"car camera missing", "data/cars/car01/camera.ini", Remove(), kStops},
      {"computer drivers' data cut short", stage + "data/trackai.bin", CutInHalf(), kRunsOn},
      {"song cut short", "data/music/ingame1.ogg", CutInHalf(), kRunsOn},
      {"car counts negative", "data/settings/cars.cfg", Replace("NumPlayers=8\r\nNumCars=-3\r\nNumAIProfiles=7\r\n"),
       kRunsOn},
      // The start points come from the computer drivers' data while it is
      // whole: damaged, it gives way to the stage's point files, which are
      // read then (the two cases share a start).
      {"start point count no number", stage + "data/startpoints.qed", SetValue("Count", "0/0"), kRunsOn},
      {"computer drivers' data cut to 16 bytes", stage + "data/trackai.bin", CutTo(16), kRunsOn},
      {"handicap no number", "data/scripts/handicap.qed", SetValue("ThrottleReduction", "0/0"), kRunsOn},
      {"collision sound gain no number", "data/sound/collision_sounds.qed", SetValue("Gain", "0/0"), kRunsOn},
      {"laps no number", "data/scripts/levels.qed", SetValue("Laps", "(0/0)"), kRunsOn},
      {"engine sound cut to its header", "data/sound/engine_onlow.wav", CutTo(44), kRunsOn},
      {"engine sound data size 2 GiB", "data/sound/engine_onmid.wav", SetField(40, 0x80000000u), kRunsOn},
      {"engine sound without channels", "data/sound/engine_onhigh.wav", SetField(22, 0, 2), kRunsOn},
  };
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// One start of the game: the cases whose damage its folder holds (a case
// that stops alone, those that run on all together), its process and how
// it ended.
struct GameStart {
  std::vector<const Case*> cases;
  fs::path dir;
  pid_t pid = -1;
  Clock::time_point start;
  int status = 0;
  bool hung = false;
};

class DamagedDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    files_ = new std::vector<vv::QfsInputFile>;
    ASSERT_TRUE(vv::CollectQfsFolder(VELVANE_DEMO_STAGE_DIR, *files_, error)) << error;
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }

  // The game folder of a run: the demo game's own files, with the archive
  // packed again from the demo's files with the runs' damage done.
  void Prepare(const GameStart& run) {
    fs::create_directories(run.dir);
    for (const fs::directory_entry& e : fs::directory_iterator(VELVANE_DEMO_GAME_DIR)) {
      const std::string name = e.path().filename().string();
      if (name == "demo.qfs" || name == "Savegame" || name == "SaveGame") continue;
      fs::copy(e.path(), run.dir / name, fs::copy_options::recursive);
    }
    std::vector<vv::QfsInputFile> files = *files_;
    for (const Case* c : run.cases) {
      const auto at = std::find_if(files.begin(), files.end(),
                                   [&](const vv::QfsInputFile& f) { return Lower(f.name) == Lower(c->file); });
      ASSERT_NE(at, files.end()) << c->file << " is not a demo file";
      if (!c->damage) {
        files.erase(at);
        continue;
      }
      ASSERT_TRUE(c->damage(at->data)) << "nothing to damage in " << c->file;
    }
    std::string error;
    const std::string archive = vv::BuildQfsArchive(std::move(files), {}, error);
    ASSERT_FALSE(archive.empty()) << error;
    std::ofstream(run.dir / "demo.qfs", std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
  }

  static pid_t Start(const fs::path& dir) {
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VELVANE_NOTICE_MS=0",
                                    "VELVANE_FRAMES=150",        "VELVANE_TRACK=1",       "VELVANE_AUTOSTART=1"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("SDL_", 0) != 0 && entry.rfind("VELVANE_", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = VELVANE_GAME_BINARY;
    char* argv[] = {binary.data(), nullptr};
    const std::string errors = (dir / "stderr.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      // Should the test itself be gone, a loop that never waits still stops.
      const rlimit cpu{240, 250};
      ::setrlimit(RLIMIT_CPU, &cpu);
      if (::chdir(dir.c_str()) == 0) ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // Starts the runs a few at a time; each ends or is killed as hung.
  void RunAll(std::vector<GameStart>& runs) {
    size_t next = 0, running = 0, done = 0;
    while (done < runs.size()) {
      while (running < kParallel && next < runs.size()) {
        GameStart& r = runs[next];
        r.dir = fs::path(temp_.Path()) / ("run" + std::to_string(next));
        ++next;
        Prepare(r);
        if (HasFatalFailure()) return;
        r.start = Clock::now();
        r.pid = Start(r.dir);
        ++running;
      }
      for (GameStart& r : runs) {
        if (r.pid <= 0) continue;
        if (::waitpid(r.pid, &r.status, WNOHANG) == r.pid) {
          r.pid = 0;
        } else if (vv::test::ProcessCpuTime(r.pid) > kHangLimits.cpu || Clock::now() - r.start > kHangLimits.wall) {
          ::kill(r.pid, SIGKILL);
          ::waitpid(r.pid, &r.status, 0);
          r.hung = true;
          r.pid = 0;
        } else {
          continue;
        }
        --running;
        ++done;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static std::vector<vv::QfsInputFile>* files_;
  vv::test::TempDir temp_;
};

std::vector<vv::QfsInputFile>* DamagedDataTest::files_ = nullptr;

TEST_F(DamagedDataTest, EveryDamagedFileIsNamedAndNothingCrashesOrHangs) {
  const std::vector<Case> cases = Cases();
  // The cases that run on share a start (each damaging another file); each
  // that stops has its own.
  std::vector<GameStart> runs;
  for (const Case& c : cases) {
    if (c.disabled) {
      std::printf("[%s] not run yet: %s\n", c.what, c.disabled);
      continue;
    }
    auto shared = std::find_if(runs.begin(), runs.end(), [&](const GameStart& r) {
      return !c.stops && !r.cases[0]->stops &&
             std::none_of(r.cases.begin(), r.cases.end(), [&](const Case* o) { return o->file == c.file; });
    });
    if (shared == runs.end()) shared = runs.insert(runs.end(), GameStart());
    shared->cases.push_back(&c);
  }
  RunAll(runs);
  ASSERT_FALSE(HasFatalFailure());
  for (const GameStart& r : runs) {
    const std::string said = ReadText(r.dir / "stderr.txt");
    const int code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    std::string what;
    for (const Case* c : r.cases) what += std::string(what.empty() ? "" : "; ") + c->what + " (" + c->file + ")";
    SCOPED_TRACE(what + "\n" + said);
    EXPECT_FALSE(r.hung) << "hangs";
    EXPECT_TRUE(WIFEXITED(r.status)) << "crashed with signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
    for (const char* report : {"Sanitizer", "runtime error:"}) EXPECT_EQ(said.find(report), std::string::npos);
    // A clean stop is the fatal message and its exit code; running on ends
    // normally.
    EXPECT_EQ(code, r.cases[0]->stops ? vv::kFatalExitCode : 0);
    EXPECT_EQ(said.find("Fatal error: ") != std::string::npos, r.cases[0]->stops);
    // The message names the file (by its name, whatever the folder's form).
    for (const Case* c : r.cases) {
      const std::string name = Lower(fs::path(c->file).filename().string());
      EXPECT_NE(Lower(said).find(name), std::string::npos) << c->what << ": says nothing of " << name;
    }
  }
}

}  // namespace

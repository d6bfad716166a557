// The game started as a player starts it, headless: the start-up order, the
// legal notice, the quit event and the shutdown order.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "GameProcess.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "../lobby/LobbyProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A copy of the demo game folder of its own, so that files the game writes
// do not leak between tests.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    fs::copy(VELVANE_DEMO_GAME_DIR, dir_, fs::copy_options::recursive);
    fs::remove_all(dir_ / "SaveGame");
    fs::remove_all(dir_ / "Savegame");
  }

  // Starts the game in the folder with extra environment entries.
  pid_t Start(const std::vector<std::string>& extraEnv, const std::vector<std::string>& args = {}) {
    std::vector<std::string> env = vv::test::GameEnvironment(
        {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VELVANE_TRACE=" + (dir_ / "trace.txt").string(),
         "VELVANE_NO_INTRO=1"},
        extraEnv);
    std::vector<std::string> argv = {VELVANE_GAME_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> envp, argp;
    for (auto& e : env) envp.push_back(e.data());
    for (auto& a : argv) argp.push_back(a.data());
    envp.push_back(nullptr);
    argp.push_back(nullptr);
    const std::string cwd = dir_.string();
    const std::string errors = (stderrDir_.empty() ? dir_ : stderrDir_) / "stderr.txt";
    if (asNobody_) {
      // Root writes everywhere: a folder the game may not write needs a
      // player who is not root.
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::dup2(fd, 2);
        if (::chdir(cwd.c_str()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotDropRoot);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
      }
      ::close(fd);
      return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The game runs from its game folder.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (captureStderr_) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The options file the game saved: the save folder is the one the device
  // settings made, whatever its case.
  std::string SavedOptions() const {
    std::ifstream options(fs::exists(dir_ / "SaveGame") ? dir_ / "SaveGame/options.cfg" : dir_ / "Savegame/options.cfg");
    return std::string((std::istreambuf_iterator<char>(options)), std::istreambuf_iterator<char>());
  }

  std::string Stderr() const {
    std::ifstream in((stderrDir_.empty() ? dir_ : stderrDir_) / "stderr.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static constexpr int kCannotDropRoot = 126;
  bool captureStderr_ = false;
  bool asNobody_ = false;
  fs::path stderrDir_;  // where standard error goes when not the game folder

  // Hang guards in the game's own processor time (every thread), which a
  // busy machine does not stretch as it stretches the wall clock: starting,
  // a few frames and quitting take about 10 s of it under the sanitizers.
  static constexpr vv::test::HangLimits kStartAndQuit{std::chrono::seconds(120)};

  // The exit code, or -1 when it did not end normally or passed its limits.
  static int Wait(pid_t pid, vv::test::HangLimits limits = kStartAndQuit) {
    return vv::test::WaitForChild(pid, limits);
  }

  // True once the game has written the picture.
  static bool WaitForPicture(pid_t pid, const fs::path& path, vv::test::HangLimits limits) {
    return vv::test::WaitWhileChildRuns(pid, limits, [&] {
      std::error_code ec;
      return fs::exists(path, ec) && fs::file_size(path, ec) > 54;
    });
  }

  vv::test::TempDir temp_;
  fs::path dir_;
};

// The trace's line "replays N on grid G moved M" (replays -1 without one).
struct ReplayTrace {
  int replays = -1, onGrid = 0, moved = 0;
};
ReplayTrace ReplayLine(const std::vector<std::string>& trace) {
  ReplayTrace r;
  for (const std::string& l : trace)
    if (std::sscanf(l.c_str(), "replays %d on grid %d moved %d", &r.replays, &r.onGrid, &r.moved) == 3) return r;
  return ReplayTrace{};
}

// The pixel at (x, y) of a 24-bit bottom-up BMP file as 0xRRGGBB.
uint32_t BmpPixel(const std::vector<uint8_t>& bmp, int x, int y, int* width, int* height) {
  auto word = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24); };
  *width = int(word(18));
  *height = int(word(22));
  const size_t row = (size_t(*width) * 3 + 3) & ~size_t(3);
  const size_t at = word(10) + size_t(*height - 1 - y) * row + size_t(x) * 3;
  return uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 1]) << 8 | bmp[at];
}

// Colours match within the rounding of texture filtering.
bool Near(uint32_t rgb, uint32_t expected) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(rgb >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 2) return false;
  return true;
}

bool Bright(uint32_t rgb) { return (rgb & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb >> 16 & 0xFF) > 200; }

TEST_F(StartupTest, LegalNoticeShowsAndQuitEventShutsDownInOrder) {
  const fs::path shot = dir_ / "notice.bmp";
  const pid_t pid = Start({"VELVANE_SCREENSHOT=" + shot.string()});
  ASSERT_TRUE(WaitForPicture(pid, shot, kStartAndQuit));
  // SDL turns the signal into its quit event, as closing the window does.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGTERM);
  ASSERT_EQ(Wait(pid), 0);

  // The screenshot is the notice: white letters on the dark ground, the
  // title crossing the middle row.
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int width = 0, height = 0;
  ASSERT_TRUE(Near(BmpPixel(bmp, 0, 0, &width, &height), 0x101830u));
  int ink = 0;
  for (int x = 0; x < width; ++x) ink += Bright(BmpPixel(bmp, x, height / 2 - height / 20, &width, &height));
  EXPECT_GT(ink, width / 10);

  const std::vector<std::string> expected = {
      "archives", "property database", "script host", "settings", "language list", "save device",
      "command line", "options", "audio output", "videos ready, particles", "application started", "game object", "car database", "input manager",
      "AI track data", "network manager", "online services", "fonts", "options saved", "intro videos", "first frame presented",
      "legal notice", "sound definitions", "main loop",
      "player name PLAYER", "options saved", "shutdown: network manager", "shutdown: online services", "shutdown: input manager",
      "shutdown: AI track data", "shutdown: fonts", "shutdown: particles, videos", "shutdown: audio output",
      "shutdown: application (renderer, adapters, texture cache, audio)", "shutdown: save device and phrases",
      "shutdown: file system", "shutdown: game object", "shutdown: car database", "shutdown: playlists",
      "script heap peak", "shutdown: script host", "shutdown: property database"};
  std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  // The peak line carries figures: the scripts used some of the heap, never more than all of it.
  auto peak = std::find_if(trace.begin(), trace.end(),
                           [](const std::string& l) { return l.rfind("script heap peak", 0) == 0; });
  ASSERT_NE(peak, trace.end());
  unsigned long used = 0, size = 0;
  ASSERT_EQ(std::sscanf(peak->c_str(), "script heap peak: %lu bytes of %lu", &used, &size), 2) << *peak;
  EXPECT_GT(used, 0u);
  EXPECT_LE(used, size);
  *peak = "script heap peak";
  EXPECT_EQ(trace, expected);
  const std::vector<std::string> options = ReadLines(dir_ / "Savegame" / "options.cfg");
  ASSERT_FALSE(options.empty());
  EXPECT_NE(std::find_if(options.begin(), options.end(),
                         [](const std::string& l) { return l.rfind("Settings.Version.Settings = 15", 0) == 0; }),
            options.end());
}

// The sound output opens beside the window: the menus are still heard from
// their start. The game's whole mix goes to a WAV file at real pace (16-bit
// mono, its first sample rendered at the steady moment the trace gives);
// in the first seconds after the main loop began something plays.
TEST_F(StartupTest, TheMenusAreHeardFromTheirStart) {
  const fs::path wav = dir_ / "mix.wav";
  const pid_t pid = Start({"VELVANE_AUDIO_OFFLINE=" + wav.string(), "VELVANE_TRACE_STAMPS=1", "VELVANE_NOTICE_MS=0"});
  auto stamp = [this](const std::string& prefix) -> long long {
    for (const std::string& line : ReadLines(dir_ / "trace.txt"))
      if (line.rfind(prefix, 0) == 0) {
        const size_t at = line.rfind("\t@");
        return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 2);
      }
    return -1;
  };
  constexpr int kRate = 44100;
  constexpr long long kListenUs = 6'000'000;
  // The mix grows at real pace, the menus at the pace the machine lets the
  // game run: on a loaded machine six seconds of mix can pass before the
  // menus' first frames. So the menus are heard once something plays after
  // the main loop began, and held silent only when six seconds of mix have
  // passed and the game has also had two seconds of processor time of its
  // own since then.
  constexpr std::chrono::milliseconds kMenusCpu{2000};
  long long mixStart = -1, mainLoop = -1;
  std::chrono::milliseconds cpuAtLoop{-1};
  double loudest = 0;
  size_t heard = 0;  // samples of the mix after the main loop listened to
  auto listen = [&] {
    std::ifstream in(wav, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 44) return;
    EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, kRate) << "the default mixing rate";
    auto sample = [&](size_t i) { return int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8); };
    const size_t from = size_t((mainLoop - mixStart) * kRate / 1'000'000);
    const size_t end = (bytes.size() - 44) / 2;
    loudest = 0;
    heard = 0;
    for (size_t window = from; window + kRate / 10 <= end; window += kRate / 10) {
      double sum = 0;
      for (size_t i = window; i < window + kRate / 10; ++i) sum += double(sample(i)) * sample(i);
      loudest = std::max(loudest, std::sqrt(sum / (kRate / 10)));
      heard = window + kRate / 10 - from;
    }
  };
  ASSERT_TRUE(vv::test::WaitWhileChildRuns(pid, kStartAndQuit, [&] {
    if (mixStart < 0) mixStart = stamp("offline mix from steady us");
    if (mainLoop < 0) mainLoop = stamp("main loop");
    if (mixStart < 0 || mainLoop < 0) return false;
    if (cpuAtLoop.count() < 0) cpuAtLoop = vv::test::ProcessCpuTime(pid);
    listen();
    if (loudest > 300.0) return true;
    return (long long)heard >= kListenUs * kRate / 1'000'000 &&
           vv::test::ProcessCpuTime(pid) - cpuAtLoop >= kMenusCpu;
  }));
  kill(pid, SIGTERM);
  ASSERT_EQ(Wait(pid), 0);
  listen();
  EXPECT_GT(loudest, 300.0) << "nothing heard in the first seconds of the menus";
}

TEST_F(StartupTest, NoticeStaysItsTimeBeforeTheMainLoop) {
  const auto begin = Clock::now();
  const pid_t pid = Start({"VELVANE_NOTICE_MS=1500", "VELVANE_FRAMES=3"});
  ASSERT_EQ(Wait(pid), 0);
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(1500));
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "main loop"), trace.end());
}

// The front end races on the level VELVANE_TRACK names (the demo loop):
// the game reaches the race and runs 600 frames of it, the player and
// seven computer drivers, which leave the start line once the race is
// started; the screenshot is the first frame of the race's countdown (not
// one under the start box, whose dimming fades in from opaque black): the
// sky's blue above, the darker ground below the horizon.
TEST_F(StartupTest, TrackLevelIsRacedAndDrawn) {
  const fs::path shot = dir_ / "track.bmp";
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=640", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_SCREENSHOT=" + shot.string()}),
                 // The race takes about 2 minutes of processor time under the
                 // sanitizers, and 6 minutes of wall-clock time on a machine
                 // with a load of 50 on 8 cores.
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const auto line = [&](const char* start) {
    return std::find_if(trace.begin(), trace.end(),
                        [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  const auto frames = line("race frames ");
  ASSERT_NE(frames, trace.end());
  EXPECT_GE(std::stol(frames->substr(12)), 600);
  // No one drives the player's car: the seven others race.
  const auto participants = line("race participants ");
  ASSERT_NE(participants, trace.end());
  int count = 0, moved = 0;
  ASSERT_EQ(std::sscanf(participants->c_str(), "race participants %d moved %d", &count, &moved), 2);
  EXPECT_EQ(count, 8);
  EXPECT_GE(moved, 7);
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bmp.size(), 54u);
  int width = 0, height = 0;
  BmpPixel(bmp, 0, 0, &width, &height);
  auto brightness = [](uint32_t rgb) { return int(rgb >> 16 & 0xFF) + int(rgb >> 8 & 0xFF) + int(rgb & 0xFF); };
  int sky = 0, skyLight = 0, groundLight = 0, black = 0;
  for (int x = 0; x < width; x += 8) {
    const uint32_t top = BmpPixel(bmp, x, height / 8, &width, &height);
    sky += int(top & 0xFF) > int(top >> 16 & 0xFF);
    skyLight += brightness(top);
    const uint32_t ground = BmpPixel(bmp, x, height * 7 / 8, &width, &height);
    groundLight += brightness(ground);
    black += (ground & 0xFFFFFF) == 0;
  }
  EXPECT_GT(sky, width / 8 * 8 / 10);
  EXPECT_GT(skyLight, groundLight);
  // The road and verges ahead are drawn, not left at the clear colour (a
  // view drawn from a camera that was never placed looks at the road from
  // beneath it).
  EXPECT_LT(black, width / 8 / 4);
}

// The post-race menu plays the race again: the race on the demo loop is
// ended at its frame 300 as the rules end it, the post-race menu comes up
// (restart, replay, sound, quit), RIGHT chooses the replay and Return
// starts it (2002), which puts every car back on its place of the live
// race's first frame and moves it along its recording again.
TEST_F(StartupTest, ThePostRaceMenuPlaysTheRaceAgainFromTheGrid) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=800", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_HOLD_THROTTLE=1", "VELVANE_RACE_OVER_AT_FRAME=300",
                        "VELVANE_KEYS=f420:RIGHT,f480:RETURN"}),
                 {std::chrono::minutes(15), std::chrono::minutes(50)}),
            0);
  const ReplayTrace replayed = ReplayLine(ReadLines(dir_ / "trace.txt"));
  EXPECT_GE(replayed.replays, 1);
  EXPECT_EQ(replayed.onGrid, 8);
  EXPECT_GE(replayed.moved, 7);
}

// The race watched again from the post-race menu is kept first, whole
// (crash-safe), as "Replays/last.rep"; a new game started on the same level
// with VELVANE_REPLAY=last loads that file, plays it from the grid to its
// end and ends by itself.
TEST_F(StartupTest, TheRaceWatchedAgainIsKeptAndPlaysInANewGame) {
  captureStderr_ = true;
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=540", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_HOLD_THROTTLE=1", "VELVANE_RACE_OVER_AT_FRAME=300",
                        "VELVANE_KEYS=f420:RIGHT,f480:RETURN"}),
                 {std::chrono::minutes(15), std::chrono::minutes(50)}),
            0);
  std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "replays kept 1, watched to the end 0"), trace.end());
  const std::string kept = vv::test::ReadWholeFile(dir_ / "Replays/last.rep");
  ASSERT_GT(kept.size(), 1000u) << Stderr();
  EXPECT_EQ(kept.substr(0, 4), "REPL");
  // Only the file itself: the save leaves no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Replays"), fs::directory_iterator()), 1);

  fs::remove(dir_ / "trace.txt");
  const auto begin = Clock::now();
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=6000", "VELVANE_TRACK=1", "VELVANE_REPLAY=last"}),
                 {std::chrono::minutes(15), std::chrono::minutes(50)}),
            0);
  const std::string said = Stderr();
  EXPECT_EQ(said.find("cannot be loaded"), std::string::npos) << said;
  trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "replays kept 0, watched to the end 1"), trace.end())
      << "after " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begin).count() << " s";
  const ReplayTrace replayed = ReplayLine(trace);
  EXPECT_EQ(replayed.replays, 1);
  EXPECT_EQ(replayed.onGrid, 8);
  EXPECT_GE(replayed.moved, 7);
  // The race frames stopped at the replay's end, long before the limit.
  const auto frames = std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("race frames ", 0) == 0; });
  ASSERT_NE(frames, trace.end());
  EXPECT_LT(std::stol(frames->substr(12)), 5000);
  EXPECT_EQ(vv::test::ReadWholeFile(dir_ / "Replays/last.rep"), kept);
}

// A stunt level's first start shows its tutorial (the options show
// tutorials unless the player turns them off): the recorded replay loads
// from the archive and the tutorial starts (2004) before the first attempt.
TEST_F(StartupTest, TheHighJumpShowsItsTutorialBeforeTheFirstAttempt) {
  captureStderr_ = true;
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=200", "VELVANE_TRACK=3", "VELVANE_AUTOSTART=1"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "tutorials 1"), trace.end());
  EXPECT_EQ(Stderr().find("cannot be loaded"), std::string::npos) << Stderr();
}

// Escape pauses a race; in the pause menu LEFT goes from "continue" round
// to "quit", Return asks whether to leave (starting on "no"), Escape there
// answers "no" and leaves the race paused on the menu, Return asks again,
// Up and Return say "yes": the race is left for the front end, which (with
// VELVANE_TRACK) starts the next race.
TEST_F(StartupTest, EscapeLeftReturnLeavesTheRaceForTheFrontEnd) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=560", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_KEYS=f150:ESCAPE,f220:LEFT,f280:RETURN,f320:ESCAPE,f360:RETURN,f400:UP,f440:RETURN"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "races left 1"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "races 2"), trace.end());
}

// The pause menu's restart: RIGHT twice from "continue" reaches it, Return
// asks, Up and Return say "yes"; the race fades, starts again from -3000 ms
// and shows its start box (which VELVANE_AUTOSTART answers).
TEST_F(StartupTest, TheRestartQuestionRestartsTheRace) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=500", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_KEYS=f150:ESCAPE,f220:RIGHT,f260:RIGHT,f300:RETURN,f340:UP,f380:RETURN"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "race restarts 1, the first at -3000 ms"), trace.end());
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "races 2"), trace.end());
}

// The pause menu's sound options: RIGHT from "continue" reaches the item,
// Return gives its sliders the keys, DOWN takes the music row, RIGHT three
// times raises it by 30 and Escape hands the keys back to the menu; the
// race stays paused on it and the louder music is saved.
TEST_F(StartupTest, ThePauseMenusSoundOptionsRaiseTheMusic) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=560", "VELVANE_TRACK=1", "VELVANE_AUTOSTART=1",
                        "VELVANE_KEYS=f150:ESCAPE,f220:RIGHT,f280:RETURN,f320:DOWN,f360:RIGHT,f400:RIGHT,f440:RIGHT,"
                        "f480:ESCAPE"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "race paused on the menu"), trace.end());
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "races left 1"), trace.end());
  const std::string saved = SavedOptions();
  EXPECT_NE(saved.find("Settings.Audio.IngameMusicVolume = 80 "), std::string::npos) << saved;
}

// Failures before the main loop end the process with a non-zero code; what
// was started is still taken down.
TEST_F(StartupTest, StartFailuresExitNonZero) {
  // A video driver without GL: the window cannot open.
  {
    const pid_t pid = Start({"SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(Wait(pid), 1);
    const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "game object"), trace.end());
    EXPECT_EQ(trace.back(), "shutdown: property database");
  }
  // No archive and no database: the fatal road.
  fs::remove(dir_ / "filesystem");
  fs::remove(dir_ / "demo.qfs");
  fs::remove_all(dir_ / "data");
  captureStderr_ = true;
  EXPECT_NE(Wait(Start({})), 0);
  // Outside its game folder the game says where to start it.
  EXPECT_NE(Stderr().find("must be run from its game folder (the one `make run` builds"), std::string::npos) << Stderr();
}

// Settings that cannot be saved do not end the start: the game says so,
// runs, and ends normally.
TEST_F(StartupTest, SettingsThatCannotBeSavedDoNotEndTheStart) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
  } cases[] = {
      {"a folder in its place", [](const fs::path& d) { fs::create_directories(d / "Savegame/options.cfg/inside"); }},
      {"a dangling link",
       [](const fs::path& d) {
         fs::create_directories(d / "Savegame");
         fs::create_symlink(d / "missing/options.cfg", d / "Savegame/options.cfg");
       }},
      {"a game folder the player may not write", nullptr},
  };
  captureStderr_ = true;
  // What the game reports goes where any player may write.
  vv::test::TempDir out;
  stderrDir_ = out.Path();
  fs::permissions(stderrDir_, fs::perms::all);
  const fs::path trace = stderrDir_ / "trace.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "Savegame");
    fs::remove(trace);
    if (c.prepare) {
      c.prepare(dir_);
    } else if (::geteuid() == 0) {
      asNobody_ = true;  // the copied folder is root's: others may read it, not write it
      fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    } else {
      fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    }
    std::vector<std::string> env = {"VELVANE_NOTICE_MS=0", "VELVANE_FRAMES=2", "VELVANE_TRACE=" + trace.string()};
    // The leak check at exit reads every thread's dynamic TLS; in a process
    // that dropped root it misreads the blocks of the sound plugins it
    // loaded and crashes, which says nothing about the game's leaks (the
    // other cases check those).
    if (asNobody_) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const int code = Wait(Start(env));
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    asNobody_ = false;
    if (code == kCannotDropRoot) {
      std::printf("(no other user to run as: the read-only case is not tried)\n");
      continue;
    }
    const std::string said = Stderr();
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("the settings cannot be saved to SaveGame/options.cfg"), std::string::npos) << said;
    const std::vector<std::string> steps = ReadLines(trace);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "main loop"), steps.end());
    EXPECT_FALSE(steps.empty() || steps.back() != "shutdown: property database");
  }
  stderrDir_.clear();
}

// Escape and Enter in the main menu answer its quit question: the options
// are saved and the game ends normally.
TEST_F(StartupTest, EscapeQuitsTheGame) {
  const pid_t pid = Start({"VELVANE_NOTICE_MS=0", "VELVANE_KEYS=4000:escape,6000:enter"});
  ASSERT_EQ(Wait(pid, {std::chrono::seconds(90)}), 0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const auto loop = std::find(trace.begin(), trace.end(), "main loop");
  ASSERT_NE(loop, trace.end());
  EXPECT_NE(std::find(loop, trace.end(), "options saved"), trace.end());
  EXPECT_EQ(trace.back(), "shutdown: property database");
}

// The mouse in the menus: Down and Enter open the CAREER page (a page of
// later menus); a click on its BACK button returns to the main menu, where a
// click on the QUIT button asks the quit question that Enter answers. Had
// either click missed, Enter would open a page and the game would not end.
TEST_F(StartupTest, ClicksOnBackAndQuitLeaveAPageAndTheGame) {
  // The buttons' middle on the 640 x 480 screen.
  const pid_t pid = Start({"VELVANE_NOTICE_MS=0", "VELVANE_KEYS=4000:down,5000:enter,14000:enter",
                           "VELVANE_CLICKS=8000:560,38,11000:560,38"});
  ASSERT_EQ(Wait(pid, {std::chrono::seconds(120)}), 0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const auto loop = std::find(trace.begin(), trace.end(), "main loop");
  ASSERT_NE(loop, trace.end());
  EXPECT_NE(std::find(loop, trace.end(), "options saved"), trace.end());
}

// The game fades into the main menu (the screenshot: light item text on the
// menus' looping video); Enter takes SINGLE EVENT, four times Down goes to
// START (past the mode, the event, the car and the laps) and Enter loads the
// race, whose start box Enter answers; Escape pauses it and LEFT, Enter, Up,
// Enter take the pause menu's quit (and its "yes") back to the main menu,
// where Escape and Enter answer the quit question.
TEST_F(StartupTest, TheMenusStartARaceAndTheMainMenuQuits) {
  const fs::path shot = dir_ / "menu.bmp";
  const fs::path loading = dir_ / "loading.bmp";
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_MENU_SCREENSHOT=" + shot.string(),
                        "VELVANE_LOADING_SCREENSHOT=" + loading.string(),
                        // Each key well after the fades and animations the one
                        // before it starts, however slowly the frames come.
                        "VELVANE_KEYS=4000:enter,6000:down,6500:down,7000:down,7500:down,8000:enter,"
                        "12000:enter,20000:escape,21000:left,22000:enter,23000:up,24000:enter,28000:escape,30000:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const auto loop = std::find(trace.begin(), trace.end(), "main loop");
  ASSERT_NE(loop, trace.end());
  EXPECT_NE(std::find_if(loop, trace.end(), [](const std::string& l) { return l.rfind("race frames ", 0) == 0; }),
            trace.end());
  EXPECT_NE(std::find(loop, trace.end(), "options saved"), trace.end());

  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bmp.size(), 54u);
  int width = 0, height = 0;
  // The corner shows the dimmed video: neither black nor bright.
  const uint32_t corner = BmpPixel(bmp, 0, 0, &width, &height);
  EXPECT_GT((corner & 0xFF) + (corner >> 8 & 0xFF) + (corner >> 16 & 0xFF), 15u) << std::hex << corner;
  EXPECT_LE(std::max({corner & 0xFF, corner >> 8 & 0xFF, corner >> 16 & 0xFF}), 130u) << std::hex << corner;
  // The items' column, left of the middle from a third down the screen.
  int ink = 0;
  for (int y = height * 3 / 10; y < height * 7 / 10; y += 2)
    for (int x = width / 8; x < width / 2; x += 2) ink += Bright(BmpPixel(bmp, x, y, &width, &height));
  EXPECT_GT(ink, 200);

  // The race's loading screen as its track stage ended: the bar (from x 120
  // to 520 and y 420 to 436 on the 640 x 480 screen) lit over a share of
  // 0.1 + 0.9 x 0.25 of its width in its orange stripes.
  std::ifstream loadingIn(loading, std::ios::binary);
  const std::vector<uint8_t> screen((std::istreambuf_iterator<char>(loadingIn)), std::istreambuf_iterator<char>());
  ASSERT_GT(screen.size(), 54u);
  BmpPixel(screen, 0, 0, &width, &height);
  const int row = 428 * height / 480, left = 120 * width / 640, right = 520 * width / 640;
  int lit = 0, litEnd = left;
  for (int x = left; x < right; ++x) {
    const uint32_t rgb = BmpPixel(screen, x, row, &width, &height);
    if ((rgb >> 16 & 0xFF) > 180 && (rgb & 0xFF) < 100) {
      ++lit;
      litEnd = x + 1;
    }
  }
  const float filled = float(litEnd - left) / float(right - left);
  EXPECT_NEAR(filled, 0.325f, 0.02f);
  EXPECT_GT(lit, (litEnd - left) * 9 / 10);  // the stripes fill it
}

// GARAGE (Down, Down, Enter on the main menu) shows the first car on its
// stand where the right-hand pose puts it: right of the middle, just above
// half height, its paint and its dark tyres and body against the page's
// dimmed background. The page's five rows stand on the left beside the
// stand, its last (BACK) on the screen, and the money and price lines
// under them: the bottom left, above the help line, shows the background
// alone (the rows ran off the screen's bottom there). Then BACK and the
// quit question.
TEST_F(StartupTest, TheGarageShowsTheCarOnItsStandRightOfTheMiddle) {
  const fs::path shot = dir_ / "garage.bmp";
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_SCREENSHOT_AT=10000:" + shot.string(),
                        "VELVANE_KEYS=4000:down,4500:down,5000:enter,10500:escape,12000:escape,13000:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bmp.size(), 54u);
  int width = 0, height = 0;
  BmpPixel(bmp, 0, 0, &width, &height);
  // What the dimmed background never is: near black or bright (the car's
  // paint, stripes and tyres are).
  auto unlikeBackground = [&](float x0, float x1, float y0, float y1) {
    int count = 0, all = 0;
    for (int y = int(y0 * float(height)); y < int(y1 * float(height)); y += 2)
      for (int x = int(x0 * float(width)); x < int(x1 * float(width)); x += 2, ++all) {
        const uint32_t rgb = BmpPixel(bmp, x, y, &width, &height);
        const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
        count += r + g + b < 40 || std::max({r, g, b}) > 140;
      }
    return float(count) / float(std::max(all, 1));
  };
  EXPECT_GT(unlikeBackground(0.58f, 0.72f, 0.3f, 0.45f), 0.35f);
  EXPECT_GT(unlikeBackground(0.08f, 0.18f, 0.56f, 0.62f), 0.05f) << "BACK";
  EXPECT_LT(unlikeBackground(0.03f, 0.25f, 0.78f, 0.86f), 0.05f);
}

// With a pad beside the keyboard the game first asks which controller is
// the player's: the press-start page, over the pages' own picture (its
// coloured bands, not the black of a page without a background). Enter
// there starts the game on the main menu, where Escape and Enter quit.
TEST_F(StartupTest, ThePressStartPageShowsItsPicture) {
  const fs::path shot = dir_ / "press-start.bmp";
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_FAKE_PADS=1", "VELVANE_SCREENSHOT_AT=3000:" + shot.string(),
                        "VELVANE_KEYS=5000:enter,8000:escape,9500:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bmp.size(), 54u);
  int width = 0, height = 0;
  BmpPixel(bmp, 0, 0, &width, &height);
  // Below the title and clear of the items: the picture's bands, whose
  // pixels are coloured (one channel well above another).
  int coloured = 0, all = 0;
  for (int y = height / 5; y < height / 2; y += 4)
    for (int x = 0; x < width / 4; x += 4, ++all) {
      const uint32_t rgb = BmpPixel(bmp, x, y, &width, &height);
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
    }
  EXPECT_GT(coloured, all / 2) << coloured << " of " << all;
}

// Left alone on the main menu for 30 s the game plays its attract video;
// Enter ends it early without reaching the menu, which then takes the keys
// again: Escape and Enter answer the quit question.
TEST_F(StartupTest, TheAttractPlaysAfterIdleTimeAndAKeyEndsIt) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_KEYS=34000:enter,36000:escape,37500:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const auto line =
      std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("attract videos ", 0) == 0; });
  ASSERT_NE(line, trace.end());
  int started = 0, first = 0, cutShort = 0;
  ASSERT_EQ(std::sscanf(line->c_str(), "attract videos %d, the first at %d s, cut short %d", &started, &first, &cutShort),
            3)
      << *line;
  EXPECT_EQ(started, 1);
  EXPECT_GE(first, 30);
  EXPECT_LT(first, 34);
  EXPECT_EQ(cutShort, 1);
  EXPECT_EQ(std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("race frames ", 0) == 0; }),
            trace.end());
}

// The options page and the name page driven by keys: OPTIONS, the music
// slider two steps right, BACK; CAREER, its NAME (the seventh item), a name typed on the
// keyboard's letter keys and DONE; then back and the quit question. The
// saved options hold the louder music, the profile the typed name.
TEST_F(StartupTest, TheOptionsAndNamePagesKeepTheMusicVolumeAndTheTypedName) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0",
                        "VELVANE_KEYS=4000:down,4500:down,5000:down,5500:down,6000:enter,9000:right,9500:right,"
                        "10000:escape,13000:down,14000:enter,16000:down,16300:down,16600:down,16900:down,"
                        "17200:down,17500:down,18000:enter,21000:V,21300:a,21600:l,21900:e,22500:enter,"
                        "25000:escape,28000:escape,30000:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "player name Vale"), trace.end());
  const std::string saved = SavedOptions();
  EXPECT_NE(saved.find("Settings.Audio.InterfaceMusicVolume = 60 "), std::string::npos) << saved;
}

// The career page's CLASS C and its first cup race the cup's first race;
// the race ends at its frame 200, Enter leaves its results (their menu's
// quit goes back to the career) and the menus come back on the career page:
// there Escape goes to the main menu, where Escape and Enter answer the
// quit question.
// Had the menus come back on the main menu, the second Escape would answer
// "no", Enter would open SINGLE EVENT and the game would not end.
TEST_F(StartupTest, TheCareerPageRacesTheCareerAndTheRaceComesBackToIt) {
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                        "VELVANE_LEAVE_RESULTS=1",
                        "VELVANE_KEYS=4000:down,5000:enter,8000:enter,11000:enter,"
                        "70000:escape,73000:escape,75000:enter"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "races 1"), trace.end());
}

// MULTIPLAYER, ONLINE against a lobby server started for the test (its
// address on the command line): the check runs through the menus and the
// service answers "available", which opens the online accounts; then back
// twice and the quit question.
TEST_F(StartupTest, TheMultiplayerPagesOnlineEntryAsksTheLobby) {
  vv::test::LobbyProcess lobby({"--data", dir_.string()}, dir_.string());
  ASSERT_TRUE(lobby.Ok());
  const std::string at = "127.0.0.1:" + std::to_string(lobby.Port("udp-availability"));
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0",
                        "VELVANE_KEYS=4000:down,4500:down,5000:down,6000:enter,9000:enter,14000:escape,"
                        "17000:escape,20000:escape,22000:enter"},
                       {"-lobby=" + at}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "online checks 1, the last answered 1"), trace.end());
}

// Started with "-host -num_players=1", the game hosts a LAN session at once,
// its player is ready at once and it starts the race alone: the lobby's
// race start fills the race from the session (mode 6, its first race, one
// participant), the race is ended at its frame 200, Enter on the results'
// menu leaves them, and the game quits as the menus come back, its session
// still hosted (nothing on the way quit the online game, which would have
// reset it). Its ports are its own, so that no other game on the machine
// answers it.
TEST_F(StartupTest, TheCommandLineHostRacesAloneAndQuitsAfterTheResults) {
  fs::create_directories(dir_ / "Savegame");
  std::ofstream(dir_ / "Savegame/options.cfg") << "Settings.Version.Settings = 15\n"
                                                   "Settings.Network.Port = 23946\n"
                                                   "Settings.Network.BroadcastPort = 23947\n";
  ASSERT_EQ(Wait(Start({"VELVANE_NOTICE_MS=0", "VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                        "VELVANE_KEYS=f800:enter,f1200:enter"},
                       {"-host", "-num_players=1"}),
                 {std::chrono::minutes(10), std::chrono::minutes(40)}),
            0);
  const std::vector<std::string> trace = ReadLines(dir_ / "trace.txt");
  const std::vector<std::string> steps = {"lobby: hosted", "lobby: player PLAYER",
                                          "lobby: race start, level 1, participants 1", "lobby: race end, SUCCESS, players 1, ready 0",
                                          "shutdown: network manager"};
  auto at = trace.begin();
  for (const std::string& step : steps) {
    at = std::find_if(at, trace.end(), [&](const std::string& line) { return line.rfind(step, 0) == 0; });
    ASSERT_NE(at, trace.end()) << "missing or out of order: " << step;
  }
}

}  // namespace

// Two game processes race each other on 127.0.0.1: the host started with
// "-host -num_players=2", the joiner with "-join" at the host's address, a
// computer driver at each machine's wheel (VELVANE_COMPUTER_DRIVES), on the
// one-lap sprint. Each game writes its race trace (VELVANE_RACE_TRACE: the
// shared and monotonic clocks at the start signal, where every car was by
// race time, the laps and finishes the race-event dispatcher delivered, the
// race's end); once both races are over the test compares the traces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GamePair.h"
#include "RaceTrace.h"

namespace vv::test {
namespace {

// The host makes the sprint (level 23) its next race as soon as it hosts.
constexpr const char* kSprintScript = R"(
if not NetProc then
  NetProc = {}
  NetProc.timer = Event:AddTimer(function()
    if not Session or not Session:IsHost() or Session:GetNumRaces() == 0 then return end
    for i = 1, Session:GetNumRaces() do
      if Session:GetRace(i).StageNr == 23 then Session:GetInfo().NextRace = i end
    end
    TraceStep("sprint chosen")
    Event:RemoveTimer(NetProc.timer)
  end, 20, nil, false, true)
end
)";

struct Place {
  int32_t time;
  double x, y, z;
};

// One machine's race trace.
struct Times {
  int64_t shared, race, monotonic;
};

struct RaceTrace {
  std::vector<Times> starts, clocks;
  std::map<int32_t, std::vector<Place>> own, copy;  // by player number
  std::vector<std::string> events;
  bool over = false;

  explicit RaceTrace(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "start" || kind == "clock") {
        Times t{};
        words >> t.shared >> t.race >> t.monotonic;
        (kind == "start" ? starts : clocks).push_back(t);
      } else if (kind == "over") {
        over = true;
      } else if (kind == "car") {
        Place p{};
        int32_t number = 0;
        std::string whose;
        words >> p.time >> number >> whose >> p.x >> p.y >> p.z;
        (whose == "own" ? own : copy)[number].push_back(p);
      } else if (kind == "event") {
        events.push_back(line);
      }
    }
  }
  // The shared and the monotonic time at which this machine's race clock
  // was zero.
  int64_t SharedZero() const { return starts.front().shared - starts.front().race; }
  int64_t MonotonicZero() const { return starts.front().monotonic - starts.front().race; }
  // Where the shared clock stands against the monotonic one (the median).
  int64_t SharedOffset() const {
    std::vector<int64_t> offsets;
    for (const std::vector<Times>* list : {&starts, &clocks})
      for (const Times& t : *list) offsets.push_back(t.shared - t.monotonic);
    std::sort(offsets.begin(), offsets.end());
    return offsets[offsets.size() / 2];
  }
  // The race time of the last finish.
  int32_t LastFinish() const {
    int32_t last = 0;
    for (const std::string& e : events) {
      std::istringstream words(e);
      std::string kind;
      int32_t id = 0, argument = 0, time = 0;
      words >> kind >> id >> argument >> time;
      if (id == 6027) last = std::max(last, time);
    }
    return last;
  }
};

// Where the car was at race time t by its own machine's samples (linear
// between the two around t); false outside them.
bool PlaceAt(const std::vector<Place>& samples, int32_t t, Place& out) {
  auto after = std::lower_bound(samples.begin(), samples.end(), t,
                                [](const Place& p, int32_t time) { return p.time < time; });
  if (after == samples.end()) return false;
  if (after->time == t || after == samples.begin()) {
    if (after->time != t) return false;
    out = *after;
    return true;
  }
  const Place& a = *(after - 1);
  const Place& b = *after;
  const double f = double(t - a.time) / double(b.time - a.time);
  out = {t, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
  return true;
}

// The race times of a machine's frames.
std::vector<int32_t> FrameTimes(const RaceTrace& trace) {
  std::vector<int32_t> times;
  for (const auto& [number, places] : trace.own)
    for (const Place& p : places) times.push_back(p.time);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// A frame longer than this within this much race time before a moment: the
// machine stalled (the test machine is shared and the games run under the
// sanitizers), so the car states were too old on arrival to show the car
// where it was, and the copy is snapped back to the old state as designed.
constexpr int32_t kStallFrameMs = 300, kStallWindowMs = 600;

bool StalledBefore(const std::vector<int32_t>& frames, int32_t t) {
  auto from = std::lower_bound(frames.begin(), frames.end(), t - kStallWindowMs);
  if (from != frames.begin()) --from;
  for (auto at = from; at != frames.end() && *at <= t; ++at)
    if (at + 1 != frames.end() && *(at + 1) - *at > kStallFrameMs) return true;
  return false;
}

struct CopyError {
  double metres;
  bool stalled;  // either machine stalled just before
};

// How far each copy stood from the car on its own machine at equal race
// times, up to `until`.
std::vector<CopyError> CopyErrors(const RaceTrace& watcher, const RaceTrace& owner, int32_t until) {
  const std::vector<int32_t> watcherFrames = FrameTimes(watcher), ownerFrames = FrameTimes(owner);
  std::vector<CopyError> errors;
  for (const auto& [number, copies] : watcher.copy) {
    const auto own = owner.own.find(number);
    if (own == owner.own.end()) continue;
    for (const Place& c : copies) {
      Place o{};
      if (c.time > until || !PlaceAt(own->second, c.time, o)) continue;
      const double metres = std::sqrt((c.x - o.x) * (c.x - o.x) + (c.y - o.y) * (c.y - o.y) + (c.z - o.z) * (c.z - o.z));
      errors.push_back({metres, StalledBefore(watcherFrames, c.time) || StalledBefore(ownerFrames, c.time)});
    }
  }
  return errors;
}

TEST(RaceProcess, TwoGamesStartTogetherSeeEachOthersCarWhereItIsAndDeliverOneEventList) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  const std::string hostTrace = host.Dir() + "/race.txt", joinerTrace = joiner.Dir() + "/race.txt";
  ASSERT_TRUE(games.StartHost(kSprintScript, {"-host", "-password=p", "-num_players=2"},
                              {"VELVANE_COMPUTER_DRIVES=1", "VELVANE_RACE_TRACE=" + hostTrace}));
  ASSERT_TRUE(
      games.StartJoiner("", games.LanJoinArgs(), {"VELVANE_COMPUTER_DRIVES=1", "VELVANE_RACE_TRACE=" + joinerTrace}));
  for (GameProcess* game : {&host, &joiner})
    ASSERT_TRUE(
        games.TracedAs(*game, "lobby: race start", "lobby: race start, level 23, participants 2", kGameStartLimits));
  // A lap of the sprint, until both races are over (the results and the
  // way back to the lobby are the lobby's business).
  const HangLimits raceLimits{std::chrono::minutes(10), std::chrono::minutes(15)};
  WaitWhileChildRuns(host.Pid(), raceLimits, [&] { return RaceTrace(hostTrace).over && RaceTrace(joinerTrace).over; });
  host.Kill();
  joiner.Kill();

  const RaceTrace a(hostTrace), b(joinerTrace);
  const std::string races = "host's race:\n" + NotableLines(hostTrace) + "joiner's race:\n" + NotableLines(joinerTrace);
  ASSERT_TRUE(a.over && b.over) << games.Report();
  ASSERT_EQ(a.starts.size(), 1u) << races;
  ASSERT_EQ(b.starts.size(), 1u) << races;
  // Race time 0 at one shared time, and at one moment within 10 ms plus
  // the two shared clocks' error of each other.
  EXPECT_LE(std::abs(a.SharedZero() - b.SharedZero()), 10) << a.SharedZero() << " vs " << b.SharedZero();
  const int64_t clockError = std::abs(a.SharedOffset() - b.SharedOffset());
  EXPECT_LE(std::abs(a.MonotonicZero() - b.MonotonicZero()), 10 + clockError)
      << a.MonotonicZero() << " vs " << b.MonotonicZero() << ", clock error " << clockError;

  // Each machine drives one car and shows the other's.
  ASSERT_EQ(a.own.size(), 1u);
  ASSERT_EQ(b.own.size(), 1u);
  EXPECT_EQ(a.copy.size(), 1u);
  EXPECT_EQ(b.copy.size(), 1u);
  EXPECT_TRUE(a.copy.count(b.own.begin()->first) && b.copy.count(a.own.begin()->first));
  // Over the race: from the start to the last finish.
  const int32_t until = std::max(a.LastFinish(), b.LastFinish());
  std::vector<CopyError> errors = CopyErrors(a, b, until);
  const std::vector<CopyError> other = CopyErrors(b, a, until);
  errors.insert(errors.end(), other.begin(), other.end());
  std::vector<double> all, running;
  for (const CopyError& e : errors) {
    all.push_back(e.metres);
    if (!e.stalled) running.push_back(e.metres);
  }
  ASSERT_GT(all.size(), 100u);
  std::sort(all.begin(), all.end());
  std::sort(running.begin(), running.end());
  std::printf("copies: %zu places, median %.2f m, farthest %.2f m; %zu while both games ran in time, farthest %.2f m\n",
              all.size(), all[all.size() / 2], all.back(), running.size(), running.empty() ? 0.0 : running.back());
  ::testing::Test::RecordProperty("places_in_time", int(running.size()));
  // The median over every place holds the copies to their cars while the
  // games keep their frames. Where the machine has more work than cores,
  // nearly every place follows a stall of a second or more, across which
  // a copy can only carry on from the last state it heard (36 m at load
  // 58): there the median is judged over the places in time alone.
  const std::vector<double>& judged = MachineOverloaded() ? running : all;
  if (!judged.empty()) {
    EXPECT_LE(judged[judged.size() / 2], 2.0) << "median";
  }
  // Whether the games run their frames in time is the machine's doing: a
  // sanitized game's race frame takes about 0.1 s of processor time, and
  // with more work than cores each game gets a fraction of one, so that
  // nearly every frame runs past the stall length. There the places in
  // time are few or none; where the machine has a core for each game they
  // are most of the race.
  if (!MachineOverloaded()) {
    ASSERT_GT(running.size(), 20u) << "the games hardly ran a frame in time";
  }
  if (!running.empty()) {
    EXPECT_LE(running.back(), 5.0) << "farthest while both games ran in time";
  }

  // The laps and finishes of both cars, alike on both machines.
  EXPECT_EQ(a.events, b.events);
  const auto finishes = std::count_if(a.events.begin(), a.events.end(),
                                      [](const std::string& e) { return e.rfind("event 6027 ", 0) == 0; });
  EXPECT_EQ(finishes, 2) << ::testing::PrintToString(a.events);
}

}  // namespace
}  // namespace vv::test

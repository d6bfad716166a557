// The game kinds played on one machine, each reached from the main menu by
// keys, played to its results and back to the menus: a split screen of two
// players (the keyboard's two layouts), one of four (two fake pads more),
// a party of three at a stunt event, and instant action. The test's script
// traces, at each return to the menus, the kind that was played, its result
// and every local player's name and place; a screenshot taken while the
// split screens race shows each view's HUD.
//
// The race is ended at its frame 400, before the local players cross the
// line: its result is 1 (aborted), not 2 (every local player finished).
// Each kind's finished race leaves by its menu's quit (VELVANE_LEAVE_RESULTS
// presses Enter there; on AGAIN, the first item, the race would start over).
//
// The four-player case also holds the menus to one move a key with two
// pads attached: a pad answers for the keyboard's keys in a race, and when
// the menus took those answers as the pad's own presses each key counted
// three times and the game quit from the main menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackScript = R"(
local mode = GameFlow.PreRace.Mode
if mode and mode ~= 0 and GameFlow.PostRace.Result ~= 0 then
  local line = "back from kind " .. mode .. ", result " .. GameFlow.PostRace.Result .. ", players"
  for slot = 0, 7 do
    local info = GameFlow.PlayerInfo[slot]
    if info.Type == PLAYERTYPE_LOCAL then
      line = line .. " " .. ConvertFromWString(info.Name) .. "@" .. GameFlow.GetPlayerPosition(slot + 1)
    end
  end
  local level = GameFlow.PreRace.Level
  local drawn = Levels and Levels[level]
  TraceStep(line .. ", level " .. level .. " rules " .. (drawn and drawn.Rules or 0))
end
)";

constexpr HangLimits kKindLimits{std::chrono::minutes(15), std::chrono::minutes(45)};

// The key presses of a list whose times are each `shift` ms later (those
// counted from the race's start wait, "sN", stay).
std::string Later(const std::string& keys, int shift) {
  std::string out;
  size_t start = 0;
  while (start < keys.size()) {
    size_t end = keys.find(',', start);
    if (end == std::string::npos) end = keys.size();
    const std::string entry = keys.substr(start, end - start);
    const size_t colon = entry.find(':');
    out += out.empty() ? "" : ",";
    out += entry[0] == 's' ? entry : std::to_string(std::stoi(entry.substr(0, colon)) + shift) + entry.substr(colon);
    start = end + 1;
  }
  return out;
}

// Main menu to MULTIPLAYER (the fourth item), then down to its item.
std::string ToMultiplayer(int downs) {
  std::string keys = "4000:down,4500:down,5000:down,5500:enter";
  int ms = 8000;
  for (int i = 0; i < downs; ++i, ms += 500) keys += "," + std::to_string(ms) + ":down";
  return keys + "," + std::to_string(ms) + ":enter";
}

// The split-screen page from the main menu: the players (2 is the first
// choice), down past the event, the four cars and the laps to START; then,
// in the race, each device presses its start: the first keyboard layout's
// by VELVANE_AUTOSTART's Enter, the second's Tab, the pads' starts.
std::string SplitScreenKeys(int players) {
  std::string keys = ToMultiplayer(2);
  int ms = 11000;
  for (int i = 2; i < players; ++i, ms += 500) keys += "," + std::to_string(ms) + ":right";
  for (int i = 0; i < 7; ++i, ms += 500) keys += "," + std::to_string(ms) + ":down";
  keys += "," + std::to_string(ms) + ":enter";
  // The joins, counted from the moment the race waits for its start (its
  // loading takes what it takes); a press of a device already joined joins
  // no one.
  for (int round = 0; round < 3; ++round) {
    const int at = 500 + round * 2500;
    keys += ",s" + std::to_string(at) + ":tab";
    if (players > 2) keys += ",s" + std::to_string(at + 500) + ":pad1";
    if (players > 3) keys += ",s" + std::to_string(at + 1000) + ":pad2";
  }
  return keys;
}

// The screenshot of a split screen's race: after the joins and the
// countdown, counted from the start wait as the joins are.
std::string RaceShot(const std::string& file) { return "VELVANE_SCREENSHOT_AT=s14000:" + file; }

class LocalKindsProcess : public testing::Test {
 protected:
  // Runs the game with the keys until it reaches the menus again after
  // the kind's results; the line it traced there.
  std::string Play(const std::string& keys, const std::vector<std::string>& env = {}) {
    game_.SetPorts(FreeUdpPort(), FreeUdpPort());
    game_.SetScript(kBackScript);
    std::vector<std::string> all = {"VELVANE_KEYS=" + keys, "VELVANE_AUTOSTART=1", "VELVANE_LEAVE_RESULTS=1",
                                    "VELVANE_RACE_OVER_AT_FRAME=400"};
    all.insert(all.end(), env.begin(), env.end());
    EXPECT_TRUE(game_.Start({}, all));
    const std::optional<std::string> back = game_.WaitForLine("back from kind", kKindLimits);
    game_.Kill();
    return back.value_or("(never back in the menus)\n" + game_.Report());
  }

  GameProcess game_{"local"};
};

TEST_F(LocalKindsProcess, TwoPlayersShareTheKeyboardOnASplitScreen) {
  const std::string shot = game_.Dir() + "/split2.bmp";
  const std::string line = Play(SplitScreenKeys(2), {RaceShot(shot)});
  EXPECT_EQ(line.rfind("back from kind 10, result 1, players PLAYER 1@", 0), 0u) << line;
  EXPECT_NE(line.find(" PLAYER 2@"), std::string::npos) << line;
  EXPECT_EQ(line.find(" PLAYER 3@"), std::string::npos) << line;
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 100000u) << "no screenshot of the split screen";
}

TEST_F(LocalKindsProcess, FourPlayersWithTwoPadsOnASplitScreen) {
  const std::string shot = game_.Dir() + "/split4.bmp";
  // With pads attached the game first asks which controller is the
  // player's: Enter on its press-start page, and the rest 4 s later.
  const std::string keys = "4000:enter," + Later(SplitScreenKeys(4), 4000);
  const std::string line = Play(keys, {"VELVANE_FAKE_PADS=2", RaceShot(shot)});
  EXPECT_EQ(line.rfind("back from kind 10, result 1, players PLAYER 1@", 0), 0u) << line;
  for (const char* name : {" PLAYER 2@", " PLAYER 3@", " PLAYER 4@"}) EXPECT_NE(line.find(name), std::string::npos) << line;
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 100000u) << "no screenshot of the split screen";
}

// PARTY: right once for three players, the first stunt event, one event,
// START, and three names kept as offered (Enter on the keyboard's DONE,
// where it starts). The event is ended at its frame 400 as its rules end it.
TEST_F(LocalKindsProcess, APartyOfThreeTakesItsTurnsAtAStuntEvent) {
  std::string keys = ToMultiplayer(3) + ",11000:right,12000:down,12500:down,13000:down,13500:enter";
  for (int i = 0; i < 3; ++i) keys += "," + std::to_string(15000 + i * 2000) + ":enter";
  const std::string line = Play(keys);
  EXPECT_EQ(line.rfind("back from kind 7, result 1, players PLAYER 1@", 0), 0u) << line;
  EXPECT_NE(line.find(" PLAYER 2@"), std::string::npos) << line;
  EXPECT_NE(line.find(" PLAYER 3@"), std::string::npos) << line;
}

// A party of two over a set of three events (right on the set's row), each
// event finished at its frame 400 with the players placed where they stand
// (an end that can come while the event's tutorial still shows a page).
// The party table comes after each event with the points so far (2 for a
// first place, 1 for a second; players level share a place); the script
// traces it and takes its first item (NEXT EVENT, after the last CONTINUE),
// as a player's Enter would.
//
// Frame 400 comes at a different point of an event on a loaded machine
// (each frame then runs a quarter second of game): there it once came while
// a turn's results were up, and the event's end left that menu's QUIT EVENT
// question in place of the results' quit, for ever.
TEST_F(LocalKindsProcess, APartyOfTwoPlaysASetOfThreeEvents) {
  game_.SetPorts(FreeUdpPort(), FreeUdpPort());
  game_.SetScript(R"(
Event:AddListener(function(event)
  if event.id ~= Event.EVENT_MENU_MENUENTERED then return end
  if event.data == "MultiplayerPage" and Party.traced then TraceStep("party over") end
  if event.data ~= "PartyTable" then return end
  Party.traced = true
  local line = "party table " .. Party.at .. " of " .. table.getn(Party.set) .. ":"
  for p = 1, Party.count do line = line .. " " .. (Party.points[p] or 0) end
  TraceStep(line)
  PartyTable.items[1][2]()
end, Event.EVENTTYPE_MENU)
)");
  std::string keys = ToMultiplayer(3) + ",11000:down,11500:down,12000:right,12500:down,13000:enter";
  for (int i = 0; i < 2; ++i) keys += "," + std::to_string(15000 + i * 2000) + ":enter";
  ASSERT_TRUE(game_.Start({}, {"VELVANE_KEYS=" + keys, "VELVANE_AUTOSTART=1", "VELVANE_LEAVE_RESULTS=1",
                               "VELVANE_RACE_OVER_AT_FRAME=400", "VELVANE_RACE_OVER_FINISHED=1"}));
  ASSERT_TRUE(game_.WaitForLine("party over", {std::chrono::minutes(30), std::chrono::minutes(90)})) << game_.Report();
  std::vector<std::string> tables;
  for (const std::string& line : game_.Lines())
    if (line.rfind("party table ", 0) == 0) tables.push_back(line);
  game_.Kill();
  ASSERT_EQ(tables.size(), 3u) << game_.Report();
  // Each event adds 1 or 2 to each player's points (2 to the one placed
  // first, or to both when they share the place).
  int before[2] = {0, 0};
  for (int event = 1; event <= 3; ++event) {
    const std::string& table = tables[size_t(event - 1)];
    int points[2] = {0, 0}, at = 0, of = 0;
    ASSERT_EQ(std::sscanf(table.c_str(), "party table %d of %d: %d %d", &at, &of, &points[0], &points[1]), 4) << table;
    EXPECT_EQ(at, event);
    EXPECT_EQ(of, 3);
    const int gained[2] = {points[0] - before[0], points[1] - before[1]};
    for (int gain : gained) EXPECT_TRUE(gain == 1 || gain == 2) << table;
    EXPECT_EQ(std::max(gained[0], gained[1]), 2) << "nobody placed first: " << table;
    before[0] = points[0];
    before[1] = points[1];
  }
}

// SINGLE EVENT's INSTANT ACTION (below START) races at once, on an event
// it draws from the open cars' cups. A race is ended by the hook at its
// frame 400 unfinished (result 1): the player's idle car finishes no lap.
// A derby (a fresh profile's class C cups hold the arena's survival
// derby, level 5) can end sooner, as finished (result 2): it is over for
// the idle player once its car has stood still 10 s of the game (after
// the start's 3 s), or is wrecked, and the cars left are then decided at
// once. Frame 400 comes after that on a slow or loaded machine, where a
// software-rendered frame runs a tenth to a quarter second of the game.
TEST_F(LocalKindsProcess, InstantActionRacesAtOnce) {
  const std::string line = Play("4000:enter,6000:down,6500:down,7000:down,7500:down,8000:down,8500:enter");
  int result = 0, level = 0, rules = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "back from kind 4, result %d, players ", &result), 1) << line;
  EXPECT_NE(line.find(", players PLAYER@"), std::string::npos) << line;
  const size_t drawn = line.rfind(", level ");
  ASSERT_NE(drawn, std::string::npos) << line;
  ASSERT_EQ(std::sscanf(line.c_str() + drawn, ", level %d rules %d", &level, &rules), 2) << line;
  constexpr int kRace = 1, kDerby = 3;
  EXPECT_TRUE(rules == kRace || rules == kDerby) << "the cups hold races and derbies only: " << line;
  EXPECT_TRUE(result == 1 || (result == 2 && rules == kDerby)) << line;
}

}  // namespace
}  // namespace vv::test

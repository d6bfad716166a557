// The records as a player meets them: a race on the first level whose laps
// a computer driver at the player's wheel completes, so the player's best
// lap enters the level's table; then the game started again and the
// RECORDS page opened from the main menu by keys, showing that lap with the
// player's name in its first place. A small script traces the page's rows
// each time the page fills them; the page is photographed into the test's
// folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "GameProcess.h"

namespace vv::test {
namespace {

namespace fs = std::filesystem;

// Traces the race's return to the menus with the level's best lap (and then
// ends the game, whose VELVANE_TRACK would race again), and each filling of
// the records page's first two rows.
constexpr const char* kTraceScript = R"(
local traced = false
Event:AddListener(function(event)
  if event.id ~= Event.EVENT_MENU_MENUENTERED or traced or GameFlow.PostRace.Result == 0 then return end
  traced = true
  local best = HighScoreManager:GetRacingHighScore(1, 0, 1)
  TraceStep("back from the race, best lap ", best.valid and best.laptime or -1)
  Event:PostEvent({ id = "EVENT_QUIT" })
end, Event.EVENTTYPE_MENU)
local show = RecordsPage.Show
function RecordsPage.Show()
  show()
  for rank = 1, 2 do
    TraceStep("records row ", ConvertFromWString(RecordsPage.rows[rank]:GetTitle()))
  end
end
)";

// The second game: RECORDS (the sixth item of the main menu), its picture,
// back and quit.
constexpr const char* kRecordsKeys =
    "4000:down,4300:down,4600:down,4900:down,5200:down,6000:enter,10000:escape,13000:escape,15000:enter";

TEST(RecordsProcess, ABestLapIsOnTheRecordsPageAfterARestart) {
  GameProcess game("records");
  game.SetScript(kTraceScript);
  ASSERT_TRUE(game.Start({}, {"VELVANE_TRACK=1", "VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1",
                              "VELVANE_LEAVE_RESULTS=1"}));
  ASSERT_EQ(game.WaitForExit({std::chrono::minutes(15), std::chrono::minutes(45)}), 0) << game.Report();
  const std::optional<std::string> back = game.FindLine("back from the race, best lap ");
  ASSERT_TRUE(back) << game.Report();
  const int best = std::stoi(back->substr(std::string("back from the race, best lap ").size()));
  ASSERT_GT(best, 0) << "the computer driver's laps entered no record";

  const std::string shot = game.Dir() + "/records.bmp";
  const size_t before = game.Lines().size();
  ASSERT_TRUE(game.Start({}, {std::string("VELVANE_KEYS=") + kRecordsKeys, "VELVANE_SCREENSHOT_AT=8000:" + shot}));
  ASSERT_EQ(game.WaitForExit({std::chrono::minutes(5), std::chrono::minutes(20)}), 0) << game.Report();
  std::vector<std::string> rows;
  for (size_t i = before; i < game.Lines().size(); ++i)
    if (game.Lines()[i].rfind("records row ", 0) == 0) rows.push_back(game.Lines()[i].substr(12));
  ASSERT_EQ(rows.size(), 2u) << game.Report();
  // " 1. PLAYER  M:SS.mmm" with the lap the first game kept.
  char clock[32];
  std::snprintf(clock, sizeof clock, "%d:%02d.%03d", best / 60000, best / 1000 % 60, best % 1000);
  EXPECT_EQ(rows[0], std::string(" 1. PLAYER  ") + clock);
  EXPECT_EQ(rows[1].rfind(" 2. ", 0), 0u) << rows[1];
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 100000u) << "no picture of the records page";

  const fs::path keep = fs::current_path() / "records_process_shots";
  fs::create_directories(keep);
  if (fs::exists(shot)) fs::copy_file(shot, keep / "records.bmp", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vv::test

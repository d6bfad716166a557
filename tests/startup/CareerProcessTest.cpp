// The career played from the menus by keys alone, as a player plays it: a
// new career with a typed name, class C's first cup race after race with
// the standings page between them (each race ended early at a fixed frame,
// each car placed where it stands),
// an upgrade bought in the garage, the career saved over its slot on the
// save page; then the game started again, the slot loaded from the save
// page, and the career page showing what was won and bought. A small
// script traces each page as it opens, with the profile's state; each page
// is photographed into the test's folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "GameProcess.h"

namespace vv::test {
namespace {

namespace fs = std::filesystem;

// Traces every page entered: its name, the money, class C's first cup's
// best place, whether the coupe has its first engine upgrade, the races of
// the cup under way that are done, and the name; and each profile load.
constexpr const char* kTraceScript = R"(
local function Done()
  local done = 0
  for race = 1, GameFlow.GetCupSize() do
    if GameFlow.IsCupRaceCompleted(race) then done = done + 1 end
  end
  return done
end
Event:AddListener(function(event)
  if event.id ~= Event.EVENT_MENU_MENUENTERED then return end
  TraceStep("page ", event.data, " money ", PlayerProfile:GetMoney(), " cup ", PlayerProfile:GetCupPosition(1, 1),
            " engine ", Garage:IsCarUpgraded(0, 0) and 1 or 0, " done ", Done(), " name ",
            ConvertFromWString(PlayerProfile:GetName()))
end, Event.EVENTTYPE_MENU)
Event:AddListener(function(event)
  if event.id == Event.EVENT_SAVEFLOW_LOADPLAYERPROFILE_END then TraceStep("profile loaded ", event.arg) end
end, Event.EVENTTYPE_ALL)
)";

// The key presses of the first game, in game time. Each page switch takes
// well under two seconds; a race from its start to the menus' return takes
// well under a minute of game time (it ends at its frame 200).
constexpr const char* kFirstGameKeys =
    // CAREER; NEW CAREER (the eighth item), yes; the name typed, DONE.
    "4000:down,5000:enter,8000:down,8300:down,8600:down,8900:down,9200:down,9500:down,9800:down,10500:enter,"
    "12000:enter,15000:R,15300:i,15600:a,16200:enter,"
    // CLASS C, its first cup: the first race.
    "20000:enter,24000:enter,"
    // The standings after the first race: NEXT RACE.
    "85000:enter,"
    // The standings after the last race: CONTINUE to the career page.
    "146000:enter,"
    // GARAGE, UPGRADES, the first engine bought; back to the career page.
    "149000:down,149300:down,149600:down,149900:down,150500:enter,155000:down,155300:down,155600:down,"
    "156500:enter,160000:enter,163000:escape,166000:escape,"
    // SAVES, SAVE over slot 1 (asked first: yes); back and quit.
    "169000:down,169300:down,169600:down,169900:down,170200:down,171000:enter,175000:down,175300:down,"
    "176000:enter,177500:enter,181000:escape,184000:escape,187000:escape,189000:enter";

constexpr const char* kFirstGameShots =
    "19000:01-career.bmp,23000:02-class-c.bmp,84000:03-standings-race-1.bmp,145000:04-standings-cup.bmp,"
    "154000:05-garage.bmp,159500:06-upgrades.bmp,161500:07-upgrade-bought.bmp,174000:08-saves.bmp,"
    "179000:09-saved.bmp";

// The second game: SAVES from the main menu, LOAD (yes), back, CAREER,
// back and quit.
constexpr const char* kSecondGameKeys =
    "4000:down,4300:down,4600:down,4900:down,5200:down,5500:down,6500:enter,10000:down,10500:enter,12000:enter,"
    "15000:escape,18000:down,18500:enter,23000:escape,26000:escape,28000:enter";

constexpr const char* kSecondGameShots = "9500:10-saves-again.bmp,14000:11-loaded.bmp,21500:12-career-again.bmp";

// The environment's screenshot list with the files in the game's folder.
std::string Shots(const std::string& list, const std::string& dir) {
  std::string out;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    const size_t colon = entry.find(':');
    if (!out.empty()) out += ',';
    out += entry.substr(0, colon + 1) + dir + "/" + entry.substr(colon + 1);
    start = end + 1;
  }
  return out;
}

// The traced fields of a page line: "page NAME money M cup C engine E done D".
struct PageLine {
  std::string page;
  int money = -1, cup = -1, engine = -1, done = -1;
  std::string name;
};

std::vector<PageLine> Pages(const std::vector<std::string>& trace) {
  std::vector<PageLine> pages;
  for (const std::string& line : trace) {
    if (line.rfind("page ", 0) != 0) continue;
    PageLine p;
    char page[64] = {}, name[64] = {};
    if (std::sscanf(line.c_str(), "page %63s money %d cup %d engine %d done %d name %63s", page, &p.money, &p.cup,
                    &p.engine, &p.done, name) >= 5) {
      p.page = page;
      p.name = name;
      pages.push_back(p);
    }
  }
  return pages;
}

TEST(CareerProcess, ACupIsRacedAnUpgradeBoughtAndTheSaveLoadedAfterARestart) {
  GameProcess game("career");
  game.SetScript(kTraceScript);
  const std::vector<std::string> common = {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                                           "VELVANE_RACE_OVER_FINISHED=1", "VELVANE_LEAVE_RESULTS=1"};
  std::vector<std::string> first = common;
  first.push_back(std::string("VELVANE_KEYS=") + kFirstGameKeys);
  first.push_back("VELVANE_SCREENSHOT_AT=" + Shots(kFirstGameShots, game.Dir()));
  ASSERT_TRUE(game.Start({}, first));
  ASSERT_EQ(game.WaitForExit({std::chrono::minutes(20), std::chrono::minutes(60)}), 0) << game.Report();

  std::vector<PageLine> pages = Pages(game.Lines());
  auto find = [&](const std::string& page, size_t from) {
    for (size_t i = from; i < pages.size(); ++i)
      if (pages[i].page == page) return i;
    return pages.size();
  };
  // The name typed on the new career's name page.
  const size_t named = find("CareerPage", find("NamePage", 0));
  ASSERT_LT(named, pages.size()) << game.Report();
  EXPECT_EQ(pages[named].name, "Ria");
  EXPECT_EQ(pages[named].money, 5000);
  // The standings after the first race (one race done), then after the
  // second, the cup placed and paid: every finisher earns prize money.
  const size_t firstStandings = find("CareerStandings", named);
  ASSERT_LT(firstStandings, pages.size()) << game.Report();
  EXPECT_EQ(pages[firstStandings].done, 1);
  EXPECT_GT(pages[firstStandings].money, 5000);
  const size_t cupStandings = find("CareerStandings", firstStandings + 1);
  ASSERT_LT(cupStandings, pages.size()) << game.Report();
  EXPECT_EQ(pages[cupStandings].done, 2);
  EXPECT_GE(pages[cupStandings].cup, 1);
  EXPECT_LE(pages[cupStandings].cup, 8);
  EXPECT_GT(pages[cupStandings].money, pages[firstStandings].money);
  const int won = pages[cupStandings].money, cupPlace = pages[cupStandings].cup;
  // The engine upgrade (1,500) bought: back on the garage page it is fitted
  // and paid for.
  const size_t garage = find("GaragePage", find("UpgradesPage", cupStandings));
  ASSERT_LT(garage, pages.size()) << game.Report();
  EXPECT_EQ(pages[garage].engine, 1);
  EXPECT_EQ(pages[garage].money, won - 1500);
  ASSERT_LT(find("SavePage", garage), pages.size()) << game.Report();

  // Started again: the save page's LOAD brings the same career back.
  std::vector<std::string> second = common;
  second.push_back(std::string("VELVANE_KEYS=") + kSecondGameKeys);
  second.push_back("VELVANE_SCREENSHOT_AT=" + Shots(kSecondGameShots, game.Dir()));
  const size_t before = game.Lines().size();
  ASSERT_TRUE(game.Start({}, second));
  ASSERT_EQ(game.WaitForExit({std::chrono::minutes(10), std::chrono::minutes(30)}), 0) << game.Report();
  std::vector<std::string> rest(game.Lines().begin() + std::ptrdiff_t(before), game.Lines().end());
  // The start's own load, then the page's.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "profile loaded 0"), 2) << game.Report();
  pages = Pages(rest);
  const size_t career = find("CareerPage", find("SavePage", 0));
  ASSERT_LT(career, pages.size()) << game.Report();
  EXPECT_EQ(pages[career].name, "Ria");
  EXPECT_EQ(pages[career].money, won - 1500);
  EXPECT_EQ(pages[career].engine, 1);
  EXPECT_EQ(pages[career].cup, cupPlace);

  // The pages' pictures stay beside the test for a person to look at.
  const fs::path keep = fs::current_path() / "career_process_shots";
  fs::create_directories(keep);
  int kept = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(game.Dir()))
    if (entry.path().extension() == ".bmp") {
      fs::copy_file(entry.path(), keep / entry.path().filename(), fs::copy_options::overwrite_existing);
      ++kept;
    }
  EXPECT_EQ(kept, 12);
}

}  // namespace
}  // namespace vv::test

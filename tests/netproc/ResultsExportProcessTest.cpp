// A game started with "-exportstats=results.xml" writes the tournament it
// hosts into "Savegame/results.xml" (the save folder the game's own
// files use): a "-host -num_players=1" game races the
// one-lap sprint alone with a computer driver at its wheel, leaves the
// results and quits, and the file holds the race with its one player's
// result.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <string>

#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

TEST(ResultsExportProcess, AHostedRaceLeavesTheTournamentInTheResultsFile) {
  GameProcess host("host");
  host.SetPorts(FreeUdpPort(), FreeUdpPort());
  host.SetScript(kSprintScript);
  // The race runs to its finish (a race the test ended early would be an
  // aborted one, which leaves no results); Enter then leaves the results.
  ASSERT_TRUE(host.Start({"-host", "-num_players=1", "-exportstats=results.xml"},
                         {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1", "VELVANE_LEAVE_RESULTS=1"}));
  ASSERT_EQ(host.WaitForExit({std::chrono::minutes(10), std::chrono::minutes(40)}), 0) << host.Report();
  // The session lived through the race: the host is back from it, not
  // reset by a quit of the online game.
  EXPECT_EQ(host.FindLine("lobby: race end"), "lobby: race end, SUCCESS, players 1, ready 0") << host.Report();

  const std::string path = host.Dir() + "/Savegame/results.xml";
  ASSERT_TRUE(std::filesystem::exists(path)) << host.Report();
  EXPECT_FALSE(std::filesystem::exists(host.Dir() + "/SaveGame")) << "a second save folder";
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
  const tinyxml2::XMLElement* competition = doc.FirstChildElement("Competitions")
                                                ? doc.FirstChildElement("Competitions")->FirstChildElement("Competition")
                                                : nullptr;
  ASSERT_NE(competition, nullptr) << "no competition in " << path;
  const tinyxml2::XMLElement* race = competition->FirstChildElement("Race");
  ASSERT_NE(race, nullptr);
  EXPECT_STREQ(race->FirstChildElement("Nr")->GetText(), "1");
  EXPECT_EQ(race->NextSiblingElement("Race"), nullptr) << "one race was run";
  const tinyxml2::XMLElement* players = race->FirstChildElement("Players");
  ASSERT_NE(players, nullptr);
  ASSERT_NE(players->FirstChildElement("Player"), nullptr);
  EXPECT_STREQ(players->FirstChildElement("Player")->FirstChildElement("Name")->GetText(), "PLAYER");
  const tinyxml2::XMLElement* results = race->FirstChildElement("Results");
  ASSERT_NE(results, nullptr) << "the race's results were not written";
  const tinyxml2::XMLElement* result = results->FirstChildElement("Result");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result->FirstChildElement("Position")->GetText(), "1");
  const char* finish = result->FirstChildElement("FinishTime")->GetText();
  ASSERT_NE(finish, nullptr);
  EXPECT_STRNE(finish, "DNF") << "the computer driver finished the race";
  EXPECT_NE(std::string(finish).find("''"), std::string::npos) << finish;
  EXPECT_EQ(result->NextSiblingElement("Result"), nullptr);
}

}  // namespace
}  // namespace vv::test

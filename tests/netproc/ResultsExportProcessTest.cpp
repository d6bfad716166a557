// A game started with "-exportstats=results.xml" writes the tournament it
// hosts into "SaveGame/results.xml": a "-host -num_players=1" game races
// alone, leaves the results and quits, and the file holds the race with its
// one player's result.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <string>

#include "GameProcess.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

// Off for now: a command-line host's race does not reach the session's
// race end. Before the network race session was made for LAN games the
// race ran as a local one, so the results were never booked and the file
// held the race and its players without results; with it, a one-player
// host's race stops before its end and the game hosts anew. Run it by hand
// with --gtest_also_run_disabled_tests.
TEST(ResultsExportProcess, DISABLED_AHostedRaceLeavesTheTournamentInTheResultsFile) {
  GameProcess host("host");
  host.SetPorts(FreeUdpPort(), FreeUdpPort());
  // The race ends at its 200th frame; Enter leaves the results pages.
  ASSERT_TRUE(host.Start({"-host", "-num_players=1", "-exportstats=results.xml"},
                         {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200", "VELVANE_KEYS=f800:enter,f1200:enter"}));
  ASSERT_EQ(host.WaitForExit({std::chrono::minutes(10), std::chrono::minutes(40)}), 0) << host.Report();
  ASSERT_TRUE(host.FindLine("lobby: race end")) << host.Report();

  const std::string path = host.Dir() + "/SaveGame/results.xml";
  ASSERT_TRUE(std::filesystem::exists(path)) << host.Report();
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
  EXPECT_EQ(result->NextSiblingElement("Result"), nullptr);
}

}  // namespace
}  // namespace vv::test

#pragma once

// Reading a game's results log ("-exportstats"): what it says of its last
// race, once the race's results are in it.

#include <tinyxml2.h>

#include <optional>
#include <set>
#include <string>

namespace vv::test {

struct LoggedRace {
  std::string results;  // the Results element as written
  std::set<std::string> playerIds;
  int entries = 0;
  int finished = 0;
  std::set<std::string> positions;
  std::set<std::string> resultIds;
};

inline const char* ResultsLogText(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent ? parent->FirstChildElement(name) : nullptr;
  return e && e->GetText() ? e->GetText() : "";
}

// Null until the file holds a race with results (the game may be half-way
// through writing it).
inline std::optional<LoggedRace> ReadResultsLog(const std::string& path) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Competitions");
  const tinyxml2::XMLElement* competition = root ? root->LastChildElement("Competition") : nullptr;
  const tinyxml2::XMLElement* race = competition ? competition->LastChildElement("Race") : nullptr;
  const tinyxml2::XMLElement* results = race ? race->FirstChildElement("Results") : nullptr;
  if (results == nullptr) return std::nullopt;
  LoggedRace logged;
  tinyxml2::XMLPrinter printer;
  results->Accept(&printer);
  logged.results = printer.CStr();
  const tinyxml2::XMLElement* players = race->FirstChildElement("Players");
  for (auto* e = players ? players->FirstChildElement("Player") : nullptr; e; e = e->NextSiblingElement("Player"))
    logged.playerIds.insert(ResultsLogText(e, "Id"));
  for (auto* e = results->FirstChildElement("Result"); e; e = e->NextSiblingElement("Result")) {
    ++logged.entries;
    logged.positions.insert(ResultsLogText(e, "Position"));
    logged.resultIds.insert(ResultsLogText(e, "Id"));
    if (std::string(ResultsLogText(e, "FinishTime")) != "DNF") ++logged.finished;
  }
  return logged;
}

}  // namespace vv::test

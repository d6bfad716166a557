// The results log over whatever file it finds: the bytes are the existing
// results file, then a race starts and its results come in. The log must
// not crash, and the file must afterwards be either the bytes as they were
// or well-formed XML; bytes moved aside must be kept whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <tinyxml2.h>

#include "FuzzTarget.h"
#include "net/peer/ResultsLog.h"

namespace {

namespace fs = std::filesystem;

struct Source : vv::net::ResultsLogSource {
  vv::net::ResultsLogRace race;
  vv::net::ResultsLogOutcome outcome;
  vv::net::ResultsLogRace RaceAtStart() override { return race; }
  bool RaceAborted() override { return false; }
  bool ResultsUpdated() override { return true; }
  std::optional<vv::net::ResultsLogOutcome> Outcome() override { return outcome; }
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Small results files the log continues: the first byte picks the
  // tournament ('<' the first, a line feed the third), as the run reads it.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    const std::string race = "<Race><SessionId>9</SessionId><Nr>1</Nr><Type>Race</Type><Players><Player><Name>A</Name>"
                             "<Id>1</Id></Player></Players><Results><Result><Id>1</Id><Position>1</Position>"
                             "</Result></Results></Race>";
    return std::vector<std::string>{
        "<?xml version=\"1.0\"?>\n<Competitions><Competition><CompetitionId>0</CompetitionId>" + race +
            "</Competition></Competitions>\n",
        "\n<Competitions><Competition><CompetitionId>2</CompetitionId>" + race + "</Competition></Competitions>\n"};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path dir = fs::temp_directory_path() / ("vv_fuzz_results_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const fs::path file = dir / "results.xml";
  { std::ofstream(file, std::ios::binary) << input; }

  Source source;
  // The first byte picks the tournament and the race of the schedule, so
  // both the new and the continued competition are reached.
  source.race.tournamentId = source.outcome.tournamentId = size > 0 ? data[0] % 4 : 0;
  source.race.nextRace = size > 1 ? data[1] % 3 : 0;
  source.race.eventType = 4;
  source.race.players = {{"A", 1, true, "Car", 0, false, 0}};
  source.outcome.rulesKind = 1;
  source.outcome.entries = {{.peerId = 1, .position = 1, .finished = true, .finishTime = 60000, .fastestLap = 1000}};
  auto log = vv::net::ResultsLog::Create(nullptr, "results.xml", source, dir.string());
  log->OnRaceStart(false, 1);
  log->OnRaceEnd();
  log->Update();

  const std::string after = Read(file);
  if (after != input) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(after.data(), after.size()) != tinyxml2::XML_SUCCESS) std::abort();
    const fs::path aside = dir / "results.xml.unreadable";
    if (fs::exists(aside) && Read(aside) != input) std::abort();
  }
  fs::remove_all(dir);
  return 0;
}

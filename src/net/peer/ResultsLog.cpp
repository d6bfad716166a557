/*
 * Records races in an XML file in two steps. When a race starts, a Race element with its settings
 * and players is appended and the file is saved. After the race ends, repeated Update calls keep
 * the newest outcome until the source says the results are booked, then add it to that same Race.
 * Nothing of the document stays in memory between the steps: the file is read again each time, and
 * the last Competition and its last Race are taken as the place to continue.
 */
#include "net/peer/ResultsLog.h"

#include <tinyxml2.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/DataNotice.h"
#include "core/FilePath.h"
#include "game/rules/DerbyRules.h"

namespace vv::net {

// The header carries its own copy of this value and does not include the derby rules; the build
// stops here if the two ever differ.
static_assert(ResultsLog::kDerbyWrecking == DERBY_WRECKING);

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string Int(int64_t v) { return std::to_string(v); }

std::string Decimal(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.02f", double(v));
  return text;
}

XMLElement* Add(XMLElement* parent, const char* name, const std::string& text) {
  XMLElement* e = parent->InsertNewChildElement(name);
  e->SetText(text.c_str());
  return e;
}

std::string Date(const std::tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%02i/%02i/%04i %02i:%02i:%02i", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Null for an index outside the list lets callers leave the element out or use another text. The
// negative test must come before the cast, which would turn -1 into a huge index.
const char* Pick(int32_t i, std::initializer_list<const char*> names) {
  if (i < 0 || size_t(i) >= names.size()) return nullptr;
  return names.begin()[i];
}

// Index 12, a miss, prints "0", while index 0, no throw, prints a blank, so the two stay distinct
// in the file. Values out of range print a blank too.
const char* ThrowText(int32_t t) {
  static const char* const kText[] = {" ", "1", "2", "3", "4", "5", "6", "7", "8", "9", "X", "/", "0"};
  return t >= 0 && t <= 12 ? kText[t] : " ";
}

// A file that exists but is not a results document is moved aside rather
// than lost; kKeepOut when it could not be moved (then nothing is written).
enum class Loaded { kOk, kFresh, kKeepOut };

// A results document: it parses, and its one top-level element is
// Competitions with no loose text beside it (the parser lets loose text
// through, and writing that back would not be XML).
bool LoadResults(XMLDocument& doc, const std::string& file) {
  if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) return false;
  int elements = 0;
  // Declarations and comments at the top level pass; only loose text or a second element
  // disqualifies the document.
  for (tinyxml2::XMLNode* n = doc.FirstChild(); n != nullptr; n = n->NextSibling()) {
    if (n->ToText() != nullptr) return false;
    if (n->ToElement() != nullptr) ++elements;
  }
  return elements == 1 && doc.FirstChildElement("Competitions") != nullptr;
}

// Aside names are tried in order: results.xml becomes results.xml.unreadable, then
// results.xml.unreadable.1 and so on up to .999. Taken names are skipped because a rename could
// replace an earlier kept file. A failed rename ends the search, and like running out of names it
// gives kKeepOut.
Loaded Load(XMLDocument& doc, const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Loaded::kFresh;
  if (LoadResults(doc, file)) return Loaded::kOk;
  for (int n = 0; n < 1000; ++n) {
    std::string aside = file + ".unreadable" + (n == 0 ? std::string() : "." + Int(n));
    if (std::filesystem::exists(aside, ec)) continue;
    std::filesystem::rename(file, aside, ec);
    if (ec) break;
    DataNotice(file, "cannot be read as XML", "kept as " + aside + "; a new results file is started");
    return Loaded::kFresh;
  }
  DataNotice(file, "cannot be read as XML and cannot be kept aside", "no results are written");
  return Loaded::kKeepOut;
}

void Fresh(XMLDocument& doc) {
  // The document may still hold a parse error or the content of the file just moved aside; both
  // must go before the new root is added.
  doc.Clear();
  doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\""));
  doc.InsertEndChild(doc.NewElement("Competitions"));
}

XMLElement* NewCompetition(XMLElement* root, uint32_t id) {
  XMLElement* c = root->InsertNewChildElement("Competition");
  Add(c, "CompetitionId", Int(id));
  return c;
}

// False for a null competition and for one without an id text, so callers can pass the result of a
// lookup unchecked. The id is compared as decimal text, exactly as NewCompetition writes it.
bool SameCompetition(XMLElement* c, uint32_t id) {
  XMLElement* cid = c == nullptr ? nullptr : c->FirstChildElement("CompetitionId");
  const char* text = cid == nullptr ? nullptr : cid->GetText();
  return text != nullptr && Int(id) == text;
}

void WriteRace(XMLElement* race, const ResultsLogRace& r, int32_t sessionId) {
  Add(race, "SessionId", Int(sessionId));
  Add(race, "Nr", Int(r.nextRace + 1));
  // Both clock texts come from this one reading, so they describe the same moment.
  std::time_t now = std::time(nullptr);
  std::tm utc{}, local{};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  Add(race, "UTCTime", Date(utc));
  Add(race, "LocalTime", Date(local));
  // Stays null for stunts and unknown event types, and then no limit element is written. For the
  // others it names the element that takes the shared lapsOrTimeLimit value.
  const char* limit = nullptr;
  const char* type = "Unknown";
  switch (r.eventType) {
    case 2: type = "Stunt"; break;
    case 4: type = "Race", limit = "Laps"; break;
    case 5: type = "Pong Race", limit = "Turns"; break;
    case 6: type = "Wrecking Derby", limit = "TimeLimit"; break;
    case 7: type = "Survivor Derby", limit = "TimeLimit"; break;
    case 8: type = "Frag Derby", limit = "TimeLimit"; break;
    case 9: type = "Arcade Adventure", limit = "TimeLimit"; break;
    case 10: type = "Hunter Prey", limit = "TimeLimit"; break;
    default: break;
  }
  Add(race, "Type", type);
  if (limit != nullptr) Add(race, limit, Int(r.lapsOrTimeLimit));
  Add(race, "Track", r.track);
  // Class 4 has no car behind it; it is the stunt class, so it is named so.
  const char* carType = Pick(r.carClass, {"Any", "Derby", "Racing", "Street", "Stunt"});
  // Classes 0 to 4 have names here; a higher class stands for one particular car. Class 7, for
  // example, is past the list, so the name RaceOfSession looked up for car 2 is written.
  Add(race, "CarType", carType != nullptr ? std::string(carType) : r.carClassCarName);
  if (const char* s = Pick(r.carUpgrades, {"None", "Half", "All", "Any"})) Add(race, "CarUpgrades", s);
  if (const char* s = Pick(r.damageLevel, {"0%", "50%", "100%", "150%", "200%"})) Add(race, "DamageLevel", s);
  if (const char* s = Pick(r.derbyDamageLevel, {"50%", "100%", "150%", "200%"})) Add(race, "DerbyDamageLevel", s);
  XMLElement* players = race->InsertNewChildElement("Players");
  for (const ResultsLogPlayer& p : r.players) {
    XMLElement* e = players->InsertNewChildElement("Player");
    Add(e, "Name", p.name);
    Add(e, "Id", Int(p.peerId));
    Add(e, "Local", p.local ? "True" : "False");
    Add(e, "Car", p.car);
    Add(e, "CarSkin", Int(p.carSkin));
    Add(e, "Gender", p.female ? "Female" : "Male");
    Add(e, "CarUpgrades", p.upgradeLevel == 0 ? "None" : p.upgradeLevel == 1 ? "Half" : "All");
  }
}

void WriteStunt(XMLElement* results, int32_t type, const ResultsLogEntry& e) {
  if (type == ResultsLog::kStuntCards) {
    Add(results, "Value", e.cardValue);
    Add(results, "Row", e.cardRow);
    Add(results, "SUIT", e.cardSuit);
  } else if (type == ResultsLog::kStuntBowling) {
    for (size_t r = 0; r < e.rounds.size(); ++r) {
      XMLElement* round = results->InsertNewChildElement("Round");
      Add(round, "Nr", Int(int64_t(r) + 1));
      const auto& t = e.rounds[r].throws;
      std::string points = std::string(ThrowText(t[0])) + " | " + ThrowText(t[1]);
      // Only the fifth round has a third throw. Throws of 7 and 11 give "7 | /" in an earlier
      // round, while 10, 10 and 9 in the fifth give "X | X | 9".
      if (r + 1 == 5) points += std::string(" | ") + ThrowText(t[2]);
      Add(round, "Points", points);
    }
  } else {
    for (size_t r = 0; r < e.rounds.size(); ++r) {
      XMLElement* round = results->InsertNewChildElement("Round");
      Add(round, "Nr", Int(int64_t(r) + 1));
      const ResultsLogRound& x = e.rounds[r];
      switch (type) {
        case 1: case 4: case 5: case 6: case 12: case 13: case 14: Add(round, "Points", Int(x.score)); break;
        case 3: Add(round, "Height", Decimal(x.measure)); break;
        case 9: Add(round, "Distance", Decimal(x.measure)); break;
        case 10: Add(round, "Time", ResultsLog::FormatRaceTime(x.time)); break;
        default: break;
      }
    }
  }
  // Without this test an unknown type would reach the default below and get a TotalPoints element.
  // Cards and bowling do rely on that default for their total.
  if (type < 1 || type > 14) return;
  switch (type) {
    case 3: Add(results, "HighestHeght", Decimal(e.highestHeight)); break;
    case 5: case 13: Add(results, "HighestPoints", Int(e.highestPoints)); break;
    case 9: Add(results, "TotalDistance", Decimal(e.totalDistance)); break;
    case 10: Add(results, "BestTime", Int(e.bestTime)); break;
    case 2: case 7: break;
    default: Add(results, "TotalPoints", Int(e.stuntTotal)); break;
  }
}

void WriteResults(XMLElement* results, const ResultsLogOutcome& o) {
  for (const ResultsLogEntry& e : o.entries) {
    XMLElement* r = results->InsertNewChildElement("Result");
    Add(r, "Id", Int(e.peerId));
    Add(r, "Position", Int(e.position));
    // Kind 1 is a race, 2 a stunt and 3 a derby. Derbies other than the wrecking derby get just
    // the id and position.
    if (o.rulesKind == 1) {
      Add(r, "FinishTime", e.finished ? ResultsLog::FormatRaceTime(e.finishTime) : std::string("DNF"));
      Add(r, "FastestLap", ResultsLog::FormatRaceTime(e.fastestLap));
    } else if (o.rulesKind == 3 && o.derbyType == ResultsLog::kDerbyWrecking) {
      Add(r, "CrashPoints", Int(e.crashPoints));
      Add(r, "WreckPoints", Int(e.wreckPoints));
      Add(r, "BonusPoints", Int(e.bonusPoints));
      Add(r, "TotalPoints", Int(e.totalPoints));
    } else if (o.rulesKind == 2) {
      WriteStunt(results, o.stuntType, e);
    }
  }
}

}  // namespace

// The source is kept by reference, so it must outlive the log.
ResultsLog::ResultsLog(PeerGroup* group, std::string fileName, ResultsLogSource& source)
    : SessionListener(group), fileName_(std::move(fileName)), source_(source) {}

std::string ResultsLog::FormatRaceTime(int32_t ms) {
  if (ms == INT32_MAX) return "--'--''--";
  char text[48];
  // Hundredths are cut off, not rounded: 83456 ms gives 1 minute, 23 seconds and 45 hundredths,
  // printed as 1'23''45.
  std::snprintf(text, sizeof text, "%d'%02d''%02d", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return text;
}

std::unique_ptr<ResultsLog> ResultsLog::Create(PeerGroup* group, const std::string& value, ResultsLogSource& source,
                                               const std::string& saveDir) {
  // The value comes from the command line and becomes a path: only a plain
  // name inside the save folder is taken.
  bool plain = !value.empty() && value.find_first_of("/\\") == std::string::npos &&
               value.find("..") == std::string::npos && value.find(':') == std::string::npos;
  // The test refuses two dots in a row anywhere, so "a..b.xml" is turned down as well as
  // "../b.xml".
  if (!plain) {
    std::fprintf(stderr, "-exportstats: \"%s\" is not a plain file name; no results log is written\n", value.c_str());
    return nullptr;
  }
  return std::make_unique<ResultsLog>(group, ResolveDiskPath(saveDir) + "/" + value, source);
}

// Arms the log and drops the previous race's outcome before touching the file, so an early return
// cannot leave old results to be written under a new race.
void ResultsLog::OnRaceStart(bool /*ratedGame*/, int32_t sessionId) {
  armed_ = true;
  ended_ = false;
  kept_.reset();
  XMLDocument doc;
  Loaded loaded = Load(doc, fileName_);
  if (loaded == Loaded::kKeepOut) return;
  if (loaded == Loaded::kFresh) Fresh(doc);
  XMLElement* root = doc.FirstChildElement("Competitions");
  ResultsLogRace race = source_.RaceAtStart();
  XMLElement* competition = nullptr;
  // The first race of a schedule opens a new Competition even if the last one has the same id. A
  // later race joins the last Competition only when the ids match; otherwise, as when the log
  // begins in mid-tournament, it opens its own.
  if (race.nextRace != 0) {
    competition = root->LastChildElement("Competition");
    if (!SameCompetition(competition, race.tournamentId)) competition = nullptr;
  }
  if (competition == nullptr) competition = NewCompetition(root, race.tournamentId);
  WriteRace(competition->InsertNewChildElement("Race"), race, sessionId);
  // The save folder may not exist yet on a fresh installation.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(fileName_).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  doc.SaveFile(fileName_.c_str());
}

void ResultsLog::Update() {
  // Work starts only after both a race start and a race end, and the flags are cleared once the
  // race is dealt with, so its results are written at most once.
  if (!armed_ || !ended_) return;
  if (source_.RaceAborted()) {
    armed_ = ended_ = false;
    return;
  }
  // An empty outcome does not overwrite the kept one. This must run before the ResultsUpdated
  // test, so that an outcome first available in this very call is still written.
  if (std::optional<ResultsLogOutcome> outcome = source_.Outcome()) kept_ = std::move(outcome);
  if (!source_.ResultsUpdated()) return;
  XMLDocument doc;
  std::error_code ec;
  // An absent or unreadable file is left as it is here; only OnRaceStart moves files aside or
  // begins new ones.
  if (kept_ && std::filesystem::exists(fileName_, ec) && LoadResults(doc, fileName_)) {
    XMLElement* competition = doc.FirstChildElement("Competitions")->LastChildElement("Competition");
    // The id check keeps results out of another tournament's Competition, for instance when this
    // race's start was not saved.
    XMLElement* race = SameCompetition(competition, kept_->tournamentId) ? competition->LastChildElement("Race")
                                                                          : nullptr;
    if (race != nullptr) WriteResults(race->InsertNewChildElement("Results"), *kept_);
    doc.SaveFile(fileName_.c_str());
  }
  // Reached even when nothing could be written, so a failure is not retried on every later Update.
  armed_ = ended_ = false;
  kept_.reset();
}

}  // namespace vv::net

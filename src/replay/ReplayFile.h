#pragma once

// The replay file: "REPL", version, the participant count N, "PRER" and
// the race settings block, "PLRS" and N player blocks, "KEYF", then for
// each participant its car, driver and object chunks (the one props'
// recording again each time) and, after a stunt race, the event log chunk.
// Files are built whole in memory and read whole before anything of them
// is used: a file that does not read to the end of what it says, or breaks
// a limit of the running race, loads nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/flow/RaceData.h"
#include "replay/RaceEventLog.h"
#include "replay/RecordingChunk.h"

namespace vv {

class CarRecorder;
class DriverRecorder;
class ObjectRecorder;

// What the running race allows a file to hold.
struct ReplayLimits {
  int participants = 0;  // N must be this
  uint32_t carBufferBytes = 0;
  uint32_t driverBufferBytes = 0;
  int objectsHere = 0;  // the props' recorder's bodies
  bool eventLog = false;  // the event log chunk is read (tutorials)
};

// A file read whole and checked.
struct ReplayContents {
  int32_t version = 0;
  PreRace preRace{};
  std::vector<PlayerInfo> players;
  std::vector<RecordingChunk> cars, drivers;
  // The last participant's: each object chunk replaces the one before.
  ObjectChunk objects;
  // The stunt race's event log, when it was read (tutorials).
  bool hasEventLog = false;
  RaceEventLog::Chunk eventLog;
};

class ReplayFile {
 public:
  static constexpr uint32_t kVersion = 2;

  struct Participant {
    const CarRecorder* car = nullptr;
    const DriverRecorder* driver = nullptr;
  };

  // The file of a race: one player block and one set of chunks per
  // participant; the event log's chunk follows when the settings' rules
  // are the stunt rules (a log of no entries without a log).
  static void Write(const PreRace& preRace, const std::vector<PlayerInfo>& players,
                    const std::vector<Participant>& participants, const ObjectRecorder* objects,
                    const RaceEventLog* log, std::vector<uint8_t>& out);
  // False with the reason when the bytes are no replay file, are cut short
  // or damaged, or break a limit.
  static bool Read(const uint8_t* data, size_t size, const ReplayLimits& limits, ReplayContents& out,
                   std::string& reason);
};

}  // namespace vv

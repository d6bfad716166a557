/*
 * Builds a whole replay file in memory and parses one back into ReplayContents. Both directions
 * follow the same block order, with tags between the blocks, and leave the car, driver, object and
 * event log bodies to their own code. Reading checks the version and the participant count before
 * sizing anything, then stops at the first failure and reports where it happened. No recorder is
 * changed here; the caller gets either complete contents or an empty result with a reason.
 */
#include "replay/ReplayFile.h"

#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"
#include "replay/ObjectRecorder.h"

namespace vv {

namespace {

constexpr uint8_t kMagic[4] = {'R', 'E', 'P', 'L'};
constexpr uint8_t kPreRaceTag[4] = {'P', 'R', 'E', 'R'};
constexpr uint8_t kPlayersTag[4] = {'P', 'L', 'R', 'S'};
constexpr uint8_t kKeyframesTag[4] = {'K', 'E', 'Y', 'F'};
constexpr size_t kPreRaceWords = 16;

void AppendTag(std::vector<uint8_t>& out, const uint8_t (&tag)[4]) { out.insert(out.end(), tag, tag + 4); }

// Lets Write treat the settings as an array, which relies on PreRace holding 16 consecutive 32-bit
// fields from Mode on. Adding or moving a field among them changes the file layout.
const int32_t* PreRaceWords(const PreRace& p) { return &p.Mode; }

// The name goes out as all its 16-bit units, unused ones included, so every player block has the
// same size. ReadPlayer must list the nine numbers in this same order.
void AppendPlayer(std::vector<uint8_t>& out, const PlayerInfo& p) {
  for (char16_t unit : p.Name) AppendLE16(out, uint16_t(unit));
  for (int32_t v : {p.Car, p.CarSkin, p.CarUpgrades, p.Type, p.Controller, p.CharType, p.PeerId, p.NetworkId,
                    p.Primary})
    AppendLE32(out, uint32_t(v));
}

bool ReadPlayer(ByteReader& in, PlayerInfo& p) {
  for (char16_t& unit : p.Name) {
    uint8_t bytes[2];
    if (!in.Read(bytes, 2)) return false;
    unit = char16_t(LoadLE16(bytes));
  }
  for (int32_t* v : {&p.Car, &p.CarSkin, &p.CarUpgrades, &p.Type, &p.Controller, &p.CharType, &p.PeerId,
                     &p.NetworkId, &p.Primary})
    if (!in.I32(*v)) return false;
  return true;
}

bool ReadPreRace(ByteReader& in, int32_t version, PreRace& p) {
  int32_t words[kPreRaceWords];
  for (int32_t& w : words)
    if (!in.I32(w)) return false;
  // Filled by position, so the words land in the declaration order of PreRace, the order in which
  // Write emits them. The two multipliers come last and start at 1.
  p = PreRace{words[0], words[1], words[2],  words[3],  words[4],  words[5],  words[6],  words[7],
              words[8], words[9], words[10], words[11], words[12], words[13], words[14], words[15],
              1.0f,     1.0f};
  // The multipliers came with the second version; the first's count as 1.
  return version < 2 || (in.F32(p.NitroMultiplier) && in.F32(p.DamageMultiplier));
}

bool ReadTag(ByteReader& in, const uint8_t (&tag)[4], const char* name) {
  uint8_t bytes[4];
  if (!in.Read(bytes, 4)) return false;
  if (bytes[0] == tag[0] && bytes[1] == tag[1] && bytes[2] == tag[2] && bytes[3] == tag[3]) return true;
  return in.Fail(std::string("no \"") + name + "\" block");
}

}  // namespace

void ReplayFile::Write(const PreRace& preRace, const std::vector<PlayerInfo>& players,
                       const std::vector<Participant>& participants, const ObjectRecorder* objects,
                       const RaceEventLog* log, std::vector<uint8_t>& out) {
  AppendTag(out, kMagic);
  AppendLE32(out, kVersion);
  AppendLE32(out, uint32_t(participants.size()));
  AppendTag(out, kPreRaceTag);
  const int32_t* words = PreRaceWords(preRace);
  for (size_t i = 0; i < kPreRaceWords; ++i) AppendLE32(out, uint32_t(words[i]));
  AppendLEF32(out, preRace.NitroMultiplier);
  AppendLEF32(out, preRace.DamageMultiplier);
  AppendTag(out, kPlayersTag);
  // The participants set the number of blocks, since the header announces that count; a
  // participant without player info gets a default block.
  for (size_t i = 0; i < participants.size(); ++i) AppendPlayer(out, i < players.size() ? players[i] : PlayerInfo{});
  AppendTag(out, kKeyframesTag);
  // Encoded once, because the same bytes are repeated after every participant's car and driver
  // chunks.
  std::vector<uint8_t> objectChunk;
  if (objects) objects->SaveToStream(objectChunk);
  else WriteObjectChunk(BitStream(), 0, 0, 0, 0, objectChunk);
  for (const Participant& p : participants) {
    // A missing recorder still writes an empty chunk. Chunks are found only by their order, so
    // leaving one out would shift everything after it.
    if (p.car) p.car->SaveToStream(out);
    else WriteCarChunk(BitStream(), 0, 0, out);
    if (p.driver) p.driver->SaveToStream(out);
    else WriteDriverChunk(BitStream(), 0, 0, out);
    out.insert(out.end(), objectChunk.begin(), objectChunk.end());
  }
  if (preRace.Rules != GR_STUNT) return;
  if (log) {
    log->Save(out);
  } else {
    AppendLE32(out, RaceEventLog::kChunkTag);
    AppendLE32(out, 0);
  }
}

bool ReplayFile::Read(const uint8_t* data, size_t size, const ReplayLimits& limits, ReplayContents& out,
                      std::string& reason) {
  out = ReplayContents();
  ByteReader in(data, size);
  uint8_t magic[4] = {};
  if (!in.Read(magic, 4) || !in.I32(out.version)) {
    reason = "no replay file: " + in.error;
    return false;
  }
  if (magic[0] != kMagic[0] || magic[1] != kMagic[1] || magic[2] != kMagic[2] || magic[3] != kMagic[3]) {
    reason = "no replay file: no \"REPL\" at its start";
    return false;
  }
  if (out.version != 1 && out.version != 2) {
    reason = "version " + std::to_string(out.version) + " is not 1 or 2";
    return false;
  }
  int32_t n = 0;
  if (!in.I32(n)) {
    reason = in.error;
    return false;
  }
  // The count must equal the running race's before it sizes the vectors below, so a damaged number
  // cannot cause a huge allocation.
  if (n != limits.participants) {
    reason = "it holds " + std::to_string(n) + " participants, the race " + std::to_string(limits.participants);
    return false;
  }
  out.players.resize(size_t(n));
  bool ok = ReadTag(in, kPreRaceTag, "PRER") && ReadPreRace(in, out.version, out.preRace) &&
            ReadTag(in, kPlayersTag, "PLRS");
  // Once `ok` is false, the short circuit skips every later read, so the reader's error still
  // describes the first failure.
  for (PlayerInfo& p : out.players) ok = ok && ReadPlayer(in, p);
  ok = ok && ReadTag(in, kKeyframesTag, "KEYF");
  out.cars.resize(size_t(n));
  out.drivers.resize(size_t(n));
  std::string where = "the header";
  for (int32_t i = 0; ok && i < n; ++i) {
    const std::string participant = "participant " + std::to_string(i) + ", ";
    where = participant + "car chunk";
    ok = ReadCarChunk(in, limits.carBufferBytes, out.cars[size_t(i)]);
    // The label moves on only after a success, so it names the chunk that failed: a bad driver
    // chunk of the second participant gives "participant 1, driver chunk: " and the reader's
    // error.
    if (ok) where = participant + "driver chunk";
    ok = ok && ReadDriverChunk(in, limits.driverBufferBytes, out.drivers[size_t(i)]);
    if (ok) where = participant + "object chunk";
    ok = ok && ReadObjectChunk(in, limits.objectsHere, out.objects);
  }
  // Without limits.eventLog, a stunt file's log is left unread and hasEventLog stays false, so the
  // file can still load.
  if (ok && limits.eventLog && out.preRace.Rules == GR_STUNT) {
    where = "the event log";
    ok = out.hasEventLog = RaceEventLog::Read(in, out.eventLog);
  }
  if (!ok) {
    reason = where + ": " + in.error;
    // Drops whatever was parsed before the failure, so the caller never sees half a file.
    out = ReplayContents();
    return false;
  }
  return true;
}

}  // namespace vv

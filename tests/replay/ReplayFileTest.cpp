// The replay file's bytes: the layout the writer gives, files made by hand
// in every chunk form, and files that must load nothing (cut, damaged, or
// beyond the race's limits).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KeyframeGenerator.h"
#include "RecordedKeyframes.h"
#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "physics/RigidBody.h"
#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"
#include "replay/LegacyCarRecord.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "replay/ReplayFile.h"

namespace vv {
namespace {

// The buffer sizes in bytes that the recorders' pools give for 600 seconds of car and 120 seconds
// of driver recording. Limits() passes them on as the most a read recording may fill.
constexpr uint32_t kCarBuffer = 138000, kDriverBuffer = 107400;

// Packs n generated keyframes into the recorder's stream, 200 ms apart from time 0. Nothing is
// recorded from a car, so count and endMs are set by hand to match the stream, since the writer
// puts both in the chunk's header. For n = 3 the times are 0, 200 and 400 and endMs is 400. The
// stream is appended to, so the recorder must be fresh, and n must be at least 1.
void FillCar(CarRecorder& r, int n, uint32_t seed) {
  test::KeyframeGenerator g(seed);
  CarKeyframe k;
  r.packed.Clear();
  for (int i = 0; i < n; ++i) {
    g.NextCar(k);
    k.time = i * 200;
    k.active = i != 1;  // one keyframe out of the world
    r.packed.FromKeyframe(k);
    r.packed.Write(r.stream);
  }
  r.count = n;
  r.endMs = (n - 1) * 200;
}

// The driver's counterpart of FillCar. Its times start at 1000 and step by 150, so two keyframes
// end at 1150. The end time lives in lastWrittenMs here, not in endMs.
void FillDriver(DriverRecorder& r, int n, uint32_t seed) {
  test::KeyframeGenerator g(seed);
  DriverKeyframe k;
  r.packed.Clear();
  for (int i = 0; i < n; ++i) {
    g.NextDriver(k);
    k.time = 1000 + i * 150;
    r.packed.FromKeyframe(k);
    r.packed.Write(r.stream);
  }
  r.count = n;
  r.lastWrittenMs = 1000 + (n - 1) * 150;
}

// A log of `entries` race events, one every 100 ms.
std::vector<uint8_t> EventLogChunk(uint32_t entries) {
  std::vector<uint8_t> chunk;
  AppendLE32(chunk, RaceEventLog::kChunkTag);
  AppendLE32(chunk, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    Message m;
    m.id = 6001 + int32_t(i);
    m.SetCategory();
    // The log's record carries the entry's time in the player field: entry 1 is written with 100
    // and is read back with timeMs 100.
    m.player = int32_t(i) * 100;
    uint8_t record[Message::kRecordSize];
    m.Write(record);
    chunk.insert(chunk.end(), record, record + sizeof record);
  }
  return chunk;
}

// The log holding that chunk.
std::unique_ptr<RaceEventLog> EventLog(uint32_t entries) {
  auto log = std::make_unique<RaceEventLog>();
  const std::vector<uint8_t> chunk = EventLogChunk(entries);
  ByteReader in(chunk.data(), chunk.size());
  // An ASSERT needs a function returning void, so a failed load is only reported here and the log
  // is still returned.
  EXPECT_TRUE(log->Load(in)) << in.error;
  return log;
}

// What the race accepts from a file. The event log is always allowed, so whether one is read
// depends on the file's rules; objects is the number of props the race has, none unless given.
ReplayLimits Limits(int participants, int objects = 0) {
  ReplayLimits limits;
  limits.participants = participants;
  limits.carBufferBytes = kCarBuffer;
  limits.driverBufferBytes = kDriverBuffer;
  limits.objectsHere = objects;
  limits.eventLog = true;
  return limits;
}

// Settings whose two multipliers differ from each other and from the 1.0 a first version file
// reads as, so a swapped or defaulted value shows. Both are exact in binary, which lets the tests
// compare them with ==.
PreRace Stunt() {
  PreRace p{};
  p.Rules = GR_STUNT;
  p.Level = 3;
  p.NitroMultiplier = 1.5f;
  p.DamageMultiplier = 0.5f;
  return p;
}

// A race of two participants written, then read back.
struct WrittenRace {
  CarRecorder cars[2];
  DriverRecorder drivers[2];
  std::vector<uint8_t> bytes;
  WrittenRace(const PreRace& preRace, uint32_t events) {
    FillCar(cars[0], 3, 1);
    FillDriver(drivers[0], 2, 2);
    // The second driver's recorder stays empty, so the file also holds a driver chunk that is only
    // its 12-byte header.
    FillCar(cars[1], 5, 3);
    std::vector<PlayerInfo> players(2, PlayerInfo{});
    // Only the second player is marked, so finding these values proves the 68-byte step from one
    // player record to the next.
    players[1].Name[0] = u'Z';
    players[1].Car = 7;
    // The temporary log lives until the end of this full expression, so the pointer from get()
    // holds for the whole call.
    ReplayFile::Write(preRace, players, {{&cars[0], &drivers[0]}, {&cars[1], &drivers[1]}}, nullptr,
                      EventLog(events).get(), bytes);
  }
};

TEST(ReplayFile, TheWriterLaysOutHeaderBlocksAndChunks) {
  const WrittenRace race(Stunt(), 2);
  const std::vector<uint8_t>& b = race.bytes;
  // Header 96 + 68 N; per participant 24 + 138 c + 576 d + 8; a stunt's
  // event log 8 + 36 E.
  EXPECT_EQ(b.size(), 96u + 68 * 2 + (24 + 138 * 3 + 576 * 2 + 8) + (24 + 138 * 5 + 8) + 8 + 36 * 2);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "REPL");
  EXPECT_EQ(LoadLE32(&b[4]), 2u);
  EXPECT_EQ(LoadLE32(&b[8]), 2u);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "PRER");
  // The settings start at 16, after the PRER tag, and the rules are their second 32-bit word.
  EXPECT_EQ(LoadLE32(&b[16 + 4]), uint32_t(GR_STUNT));
  float nitro;
  // The multipliers follow the 64 bytes that make up a first version file's whole settings block.
  std::memcpy(&nitro, &b[16 + 64], 4);
  EXPECT_EQ(nitro, 1.5f);
  EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), "PLRS");
  EXPECT_EQ(LoadLE16(&b[92 + 68]), u'Z');
  EXPECT_EQ(LoadLE32(&b[92 + 68 + 32]), 7u);
  // Two player records of 68 bytes from offset 92 end at 228, where the keyframe tag stands; the
  // first car chunk follows at 232.
  EXPECT_EQ(std::string(b.begin() + 228, b.begin() + 232), "KEYF");
  // The tag 0x5151000b in little-endian order, spelled out byte by byte so that the test does not
  // lean on the same helper for the order.
  const uint8_t carTag[] = {0x0B, 0x00, 0x51, 0x51};
  EXPECT_EQ(std::memcmp(&b[232], carTag, 4), 0);
  EXPECT_EQ(LoadLE32(&b[236]), 3u);
  EXPECT_EQ(LoadLE32(&b[240]), 400u);
  // Past the car chunk (12 + 414) and the driver chunk (12 + 1152) this is 1822. With no props the
  // object chunk is a tag and a zero slot count, 8 bytes, so the second car's chunk starts at
  // 1830.
  const size_t objectAt = 232 + 12 + 138 * 3 + 12 + 576 * 2;
  EXPECT_EQ(LoadLE32(&b[objectAt]), 0x5151000cu);
  EXPECT_EQ(LoadLE32(&b[objectAt + 4]), 0u);
  EXPECT_EQ(LoadLE32(&b[objectAt + 8]), 0x5151000bu);  // the next car chunk

  // Outside the stunt rules no event log follows.
  PreRace race2 = Stunt();
  race2.Rules = GR_RACE;
  // The same log of two events is handed to the writer, yet the file is 80 bytes shorter: the
  // rules decide, not whether there is a log.
  EXPECT_EQ(WrittenRace(race2, 2).bytes.size(), b.size() - 8 - 36 * 2);
}

// A round trip in both directions: file to contents, compared with the recorders that were
// written, then contents to file, compared byte for byte.
TEST(ReplayFile, WhatIsReadPlaysTheSameKeyframesAndWritesTheSameFile) {
  WrittenRace race(Stunt(), 2);
  ReplayContents contents;
  std::string reason;
  ASSERT_TRUE(ReplayFile::Read(race.bytes.data(), race.bytes.size(), Limits(2), contents, reason)) << reason;
  EXPECT_EQ(contents.version, 2);
  EXPECT_EQ(contents.preRace.Level, 3);
  EXPECT_EQ(contents.preRace.DamageMultiplier, 0.5f);
  EXPECT_EQ(contents.players[1].Car, 7);
  ASSERT_TRUE(contents.hasEventLog);
  ASSERT_EQ(contents.eventLog.entries.size(), 2u);
  EXPECT_EQ(contents.eventLog.entries[1].message.id, 6002);
  EXPECT_EQ(contents.eventLog.entries[1].timeMs, 100);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(contents.cars[i].count, race.cars[i].count);
    EXPECT_EQ(contents.cars[i].endMs, race.cars[i].endMs);
    EXPECT_EQ(contents.drivers[i].count, race.drivers[i].count);
    // Quantised values come back to the codes they had.
    EXPECT_TRUE(test::SameBits(contents.cars[i].bits, race.cars[i].stream)) << i;
    EXPECT_TRUE(test::SameBits(contents.drivers[i].bits, race.drivers[i].stream)) << i;
  }
  // The read recordings written again make the same file.
  CarRecorder cars[2];
  DriverRecorder drivers[2];
  for (int i = 0; i < 2; ++i) {
    cars[i].stream = contents.cars[i].bits;
    cars[i].count = contents.cars[i].count;
    cars[i].endMs = contents.cars[i].endMs;
    drivers[i].stream = contents.drivers[i].bits;
    drivers[i].count = contents.drivers[i].count;
    // A read chunk has one endMs for both kinds of recording; for a driver it goes back into
    // lastWrittenMs, where the writer takes it from.
    drivers[i].lastWrittenMs = contents.drivers[i].endMs;
  }
  RaceEventLog log;
  // This moves the event log out of the contents, so the checks on its entries have to come before
  // it. The settings and players are still whole for the write below.
  log.Install(std::move(contents.eventLog));
  std::vector<uint8_t> again;
  ReplayFile::Write(contents.preRace, contents.players, {{&cars[0], &drivers[0]}, {&cars[1], &drivers[1]}}, nullptr,
                    &log, again);
  EXPECT_EQ(again, race.bytes);
}

// A file of the first version made by hand: a 64-byte settings block, and
// the car recording in each of its three forms.
TEST(ReplayFile, AFirstVersionFileAndEveryCarChunkFormRead) {
  CarRecorder car;
  FillCar(car, 4, 9);
  std::vector<uint8_t> keyframes;
  car.SaveToStream(keyframes);
  std::vector<uint8_t> raw;
  AppendLE32(raw, ChunkTag::kRawBits);
  AppendLE32(raw, 4);
  AppendLE32(raw, 600);
  AppendLE32(raw, car.stream.WritePosition());
  // The raw form stores position / 8 + 1 bytes, so a position on a byte boundary still takes one
  // more: 64 bits take 9 bytes. A different count here would shift the driver chunk that follows.
  raw.insert(raw.end(), car.stream.Data(), car.stream.Data() + car.stream.WritePosition() / 8 + 1);
  LegacyCarRecord record;
  record.bytes[0] = 100;
  record.bytes[46] = LegacyCarRecord::kActiveBit | 2;
  std::vector<uint8_t> legacy;
  AppendLE32(legacy, ChunkTag::kLegacy);
  AppendLE32(legacy, 2);
  AppendLE32(legacy, 100);
  for (int i = 0; i < 2; ++i) legacy.insert(legacy.end(), record.bytes, record.bytes + LegacyCarRecord::kBytes);

  // Each form goes into an otherwise identical file, so a reader that takes too few or too many
  // bytes of one form misses the driver tag after it.
  for (const std::vector<uint8_t>* chunk : {&keyframes, &raw, &legacy}) {
    std::vector<uint8_t> b = {'R', 'E', 'P', 'L'};
    AppendLE32(b, 1);
    AppendLE32(b, 1);
    b.insert(b.end(), {'P', 'R', 'E', 'R'});
    // Sixteen words make the 64-byte block; word 1 holds the rules. GR_RACE means the file may end
    // after the object chunk, with no event log.
    for (int i = 0; i < 16; ++i) AppendLE32(b, i == 1 ? GR_RACE : 0);
    b.insert(b.end(), {'P', 'L', 'R', 'S'});
    b.resize(b.size() + 68);
    b.insert(b.end(), {'K', 'E', 'Y', 'F'});
    b.insert(b.end(), chunk->begin(), chunk->end());
    AppendLE32(b, ChunkTag::kKeyframes);  // no driver keyframes
    AppendLE32(b, 0);
    AppendLE32(b, 0);
    AppendLE32(b, ChunkTag::kObjectFrames);
    AppendLE32(b, 0);
    ReplayContents contents;
    std::string reason;
    ASSERT_TRUE(ReplayFile::Read(b.data(), b.size(), Limits(1), contents, reason)) << reason;
    EXPECT_EQ(contents.version, 1);
    // The file holds no multipliers, so these values come from the reader.
    EXPECT_EQ(contents.preRace.NitroMultiplier, 1.0f);
    EXPECT_EQ(contents.preRace.DamageMultiplier, 1.0f);
    // Legacy records are converted to packed keyframes and have no stream here to compare with, so
    // only the count and the presence of bits are checked. The other two forms must give the very
    // bits of the recorder.
    if (chunk == &legacy) {
      EXPECT_EQ(contents.cars[0].count, 2);
      EXPECT_GT(contents.cars[0].bits.WritePosition(), 0u);
    } else {
      EXPECT_EQ(contents.cars[0].count, 4);
      EXPECT_TRUE(test::SameBits(contents.cars[0].bits, car.stream));
    }
  }
}

// Props recorded live, saved as unpacked frames and read back for a race
// with as many props, and for one with fewer.
TEST(ReplayFile, ObjectFramesComeBackForTheSlotsTheRaceHas) {
  std::deque<RigidBody> bodies(3);
  ObjectRecorder recorder;
  for (size_t i = 0; i < bodies.size(); ++i) {
    RigidBody& b = bodies[i];
    b.flags = kBodyConstructed | kBodyInWorld;
    b.SetOrientation({});
    b.SetPosition({float(i), 1.0f, 0.0f});
    // Step is given only a time, so the recorder reaches the bodies through what it is handed
    // here: they must outlive its use. The order of adding sets each body's slot.
    recorder.AddObject(b);
  }
  // Three slots and a buffer of 100000 bytes; both numbers appear in the saved chunk's header.
  recorder.Start(3, 100000);
  recorder.ResetSlots(ObjectRecorder::kRecord);
  for (int32_t t = 0; t <= 1000; t += 10) {
    bodies[1].flags |= kBodyEnabled;
    // Only the middle body moves, at 0.01 per ms from x = 1: it is at 7 at time 600 and at 11 when
    // the recording ends.
    bodies[1].SetPosition({1.0f + float(t) * 0.01f, 1.0f, 0.0f});
    recorder.Step(t);
  }
  std::vector<uint8_t> chunk;
  recorder.SaveToStream(chunk);
  ASSERT_EQ(LoadLE32(&chunk[0]), 0x5151000cu);
  EXPECT_EQ(LoadLE32(&chunk[4]), 3u);
  EXPECT_EQ(LoadLE32(&chunk[8]), 100000u);
  EXPECT_EQ(int32_t(LoadLE32(&chunk[12])), recorder.FrameCount());
  EXPECT_EQ(int32_t(LoadLE32(&chunk[16])), recorder.LastFrameTime());

  ByteReader in(chunk.data(), chunk.size());
  ObjectChunk all;
  ASSERT_TRUE(ReadObjectChunk(in, 3, all)) << in.error;
  EXPECT_EQ(in.Left(), 0u);
  EXPECT_TRUE(test::SameBits(all.bits, recorder.Stream()));
  EXPECT_EQ(all.frames, recorder.FrameCount());
  ByteReader again(chunk.data(), chunk.size());
  ObjectChunk fewer;
  ASSERT_TRUE(ReadObjectChunk(again, 2, fewer)) << again.error;
  // The third slot's data is left out of the bits but still read past, so that a following chunk
  // would be found in its place.
  EXPECT_EQ(again.Left(), 0u);
  EXPECT_LT(fewer.bits.WritePosition(), all.bits.WritePosition());

  // Installed into the recorder, the recording plays from its start.
  ObjectRecorder player;
  for (RigidBody& b : bodies) player.AddObject(b);
  player.Install(all);
  EXPECT_EQ(player.GetKind(), ObjectRecorder::kPlay);
  EXPECT_EQ(player.FrameCount(), recorder.FrameCount());
  EXPECT_TRUE(test::SameBits(player.Stream(), recorder.Stream()));
  player.Step(600);
  // The body was left at x = 11 by the recording, so 7 can only come from playing the frame data
  // for time 600: 1 + 600 * 0.01.
  EXPECT_NEAR(bodies[1].Position().x, 7.0f, 0.01f);
}

// A hand-made file of one participant with every chunk, and the offsets of
// what the refusals change.
struct HandMade {
  std::vector<uint8_t> b;
  size_t n, carTag, carCount, carFloat, driverTag, objectTag, objectSlots, objectSize, objectFrames, eventTag, eventCount;
  HandMade() {
    b = {'R', 'E', 'P', 'L'};
    AppendLE32(b, 2);
    // The offsets are noted while the bytes are appended, so they follow the layout if a chunk
    // before them changes size. This one is the participant count's, 8.
    n = b.size();
    AppendLE32(b, 1);
    b.insert(b.end(), {'P', 'R', 'E', 'R'});
    for (int i = 0; i < 16; ++i) AppendLE32(b, i == 1 ? GR_STUNT : 0);
    AppendLEF32(b, 1.0f);
    AppendLEF32(b, 1.0f);
    b.insert(b.end(), {'P', 'L', 'R', 'S'});
    b.resize(b.size() + 68);
    b.insert(b.end(), {'K', 'E', 'Y', 'F'});
    CarRecorder car;
    FillCar(car, 3, 4);
    carTag = b.size();
    carCount = carTag + 4;
    // Skips the chunk's 12-byte header, the first keyframe's 138 bytes and 44 bytes into the
    // second.
    carFloat = carTag + 12 + 138 + 44;  // the second keyframe's position x
    car.SaveToStream(b);
    DriverRecorder driver;
    FillDriver(driver, 2, 5);
    driverTag = b.size();
    driver.SaveToStream(b);
    objectTag = b.size();
    objectSlots = objectTag + 4;
    AppendLE32(b, ChunkTag::kObjectFrames);
    AppendLE32(b, 2);
    objectSize = b.size();
    // The header's remaining words are in the order ObjectRecorder saves them: buffer size, frame
    // count, last frame's time. The count and the 200 must agree with the frames appended below.
    AppendLE32(b, 4096);
    objectFrames = b.size();
    AppendLE32(b, 2);
    AppendLE32(b, 200);
    for (int32_t t : {0, 200}) {
      AppendLE32(b, uint32_t(t));
      b.insert(b.end(), {1, 0});
      for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        AppendLEF32(b, f);
      b.insert(b.end(), {0, 1});
    }
    eventTag = b.size();
    eventCount = b.size() + 4;
    const std::vector<uint8_t> log = EventLogChunk(2);
    b.insert(b.end(), log.begin(), log.end());
  }
  // Overwrites four bytes in place, so the file keeps its length and the other offsets stay valid.
  void Put(size_t at, uint32_t v) { StoreLE32(&b[at], v); }
};

// The baseline for the refusals below: with the unchanged file accepted under the same limits, a
// refusal there comes from the change made.
TEST(ReplayFile, TheHandMadeFileReadsWhole) {
  HandMade file;
  ReplayContents contents;
  std::string reason;
  ASSERT_TRUE(ReplayFile::Read(file.b.data(), file.b.size(), Limits(1, 2), contents, reason)) << reason;
  EXPECT_EQ(contents.cars[0].count, 3);
  EXPECT_EQ(contents.drivers[0].count, 2);
  EXPECT_EQ(contents.objects.slots, 2);
  EXPECT_EQ(contents.objects.frames, 2);
  EXPECT_EQ(contents.eventLog.entries.size(), 2u);
}

TEST(ReplayFile, AFileCutAnywhereLoadsNothing) {
  const HandMade file;
  // Covers each length from 0 to one byte short of the whole. A cut exactly at eventTag ends on a
  // chunk boundary and is refused too, since a stunt's file must have its event log.
  for (size_t size = 0; size < file.b.size(); ++size) {
    ReplayContents contents;
    std::string reason;
    ASSERT_FALSE(ReplayFile::Read(file.b.data(), size, Limits(1, 2), contents, reason)) << "cut at " << size;
    EXPECT_FALSE(reason.empty());
    // Earlier chunks may have read well before the cut was met; none of their recordings may be
    // left in the contents.
    EXPECT_TRUE(contents.cars.empty());
  }
}

TEST(ReplayFile, DamagedFilesAndFilesBeyondTheRacesLimitsLoadNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t nanBits;
  std::memcpy(&nanBits, &nan, 4);
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the NaN's bits are passed
    // as an argument, which one case uses.
    void (*change)(HandMade&, uint32_t);
    // Text that must occur in the reported reason, so that a file refused by some other check does
    // not pass for this one.
    const char* reason;
  };
  const Case cases[] = {
      {"bad magic", [](HandMade& f, uint32_t) { f.b[3] = 'X'; }, "REPL"},
      {"version 3", [](HandMade& f, uint32_t) { f.Put(4, 3); }, "version 3"},
      {"version 0", [](HandMade& f, uint32_t) { f.Put(4, 0); }, "version 0"},
      {"two participants", [](HandMade& f, uint32_t) { f.Put(f.n, 2); }, "participants"},
      {"unknown car tag", [](HandMade& f, uint32_t) { f.Put(f.carTag, 0x5151000d); }, "0x5151000d"},
      {"car count past the file", [](HandMade& f, uint32_t) { f.Put(f.carCount, 0x7fffffff); }, "count"},
      {"negative car count", [](HandMade& f, uint32_t) { f.Put(f.carCount, 0xffffffff); }, "count"},
      {"a position that is no number", [](HandMade& f, uint32_t bits) { f.Put(f.carFloat, bits); }, "nan"},
      {"unknown driver tag", [](HandMade& f, uint32_t) { f.Put(f.driverTag, 7); }, "driver chunk tag"},
      {"101 object slots", [](HandMade& f, uint32_t) { f.Put(f.objectSlots, 101); }, "slot count 101"},
      {"object buffer of 1,000,001", [](HandMade& f, uint32_t) { f.Put(f.objectSize, 1000001); }, "1000001"},
      {"object frames past the file", [](HandMade& f, uint32_t) { f.Put(f.objectFrames, 1000000); }, "frame count"},
      {"unknown object tag", [](HandMade& f, uint32_t) { f.Put(f.objectTag, 0x5151000a); }, "object chunk tag"},
      {"events past the file", [](HandMade& f, uint32_t) { f.Put(f.eventCount, 3); }, "event log count"},
      {"unknown event log tag", [](HandMade& f, uint32_t) { f.Put(f.eventTag, 0x5151000c); }, "event log tag"},
  };
  for (const Case& c : cases) {
    // A new file for each case, so that changes do not add up and each refusal has one cause.
    HandMade file;
    c.change(file, nanBits);
    ReplayContents contents;
    std::string reason;
    EXPECT_FALSE(ReplayFile::Read(file.b.data(), file.b.size(), Limits(1, 2), contents, reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
  // A log of no entries reads: it replaces the race's log with an empty
  // one.
  HandMade file;
  file.Put(file.eventCount, 0);
  // Cuts off the two 36-byte records as well, leaving the count as the file's last four bytes.
  file.b.resize(file.eventCount + 4);
  ReplayContents contents;
  std::string reason;
  EXPECT_TRUE(ReplayFile::Read(file.b.data(), file.b.size(), Limits(1, 2), contents, reason)) << reason;
  EXPECT_TRUE(contents.hasEventLog);
  EXPECT_TRUE(contents.eventLog.entries.empty());
}

// Lengths and counts beyond the recorders' buffers are refused before
// anything of their size is made.
TEST(ReplayFile, RecordingsLargerThanTheirBuffersAreRefused) {
  std::vector<uint8_t> raw;
  AppendLE32(raw, ChunkTag::kRawBits);
  AppendLE32(raw, 1);
  AppendLE32(raw, 0);
  // One bit more than the buffer holds: 138000 * 8 + 1 = 1104001.
  AppendLE32(raw, kCarBuffer * 8 + 1);
  // The bytes for that length, 1104001 / 8 + 1 = 138001, are really there, so the refusal is for
  // the buffer's limit and not for a file that ends early.
  raw.resize(raw.size() + kCarBuffer + 1);
  ByteReader in(raw.data(), raw.size());
  RecordingChunk chunk;
  EXPECT_FALSE(ReadCarChunk(in, kCarBuffer, chunk));
  EXPECT_NE(in.error.find("bit length 1104001"), std::string::npos) << in.error;
  // Raw bits that do not hold the keyframes counted.
  StoreLE32(&raw[12], 64);
  // The length is now 64 bits for the one keyframe counted. A new reader starts at the chunk's tag
  // again, without the first reader's position and error.
  ByteReader shortBits(raw.data(), raw.size());
  EXPECT_FALSE(ReadCarChunk(shortBits, kCarBuffer, chunk));
  EXPECT_NE(shortBits.error.find("does not read"), std::string::npos) << shortBits.error;
  // Keyframes that pack to more than the buffer.
  CarRecorder car;
  FillCar(car, 60, 8);
  std::vector<uint8_t> keyframes;
  car.SaveToStream(keyframes);
  ByteReader big(keyframes.data(), keyframes.size());
  // The limit applies to the packed bits, not to the chunk's size in the file: 200 bytes would
  // leave 60 keyframes under 27 bits each.
  EXPECT_FALSE(ReadCarChunk(big, 200, chunk));
  EXPECT_NE(big.error.find("larger than its buffer of 200"), std::string::npos) << big.error;
}

}  // namespace
}  // namespace vv

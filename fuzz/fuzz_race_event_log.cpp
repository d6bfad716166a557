// Loads bytes as a replay file's event-log chunk into a log that already
// holds a recording (and their first record as a peer's event). A refused chunk must leave that recording as it was; a
// loaded one must play back and save to the bytes it was read from (less
// the records past the log's capacity).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "replay/RaceEventLog.h"

namespace {

using namespace vv;

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<uint8_t> seed;
  AppendLE32(seed, RaceEventLog::kChunkTag);
  AppendLE32(seed, 3);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t word : {6001 + i, 0x20u, i, 100 * i, 0u, 0u, 0u, 0u, 7u}) AppendLE32(seed, word);
  return {seed};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, Seeds);
  MessageQueue::Acquire();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first record as a peer's: taken only for an event peers are shown.
  if (size >= Message::kRecordSize) {
    RaceEventLog watcher;
    if (watcher.AppendFromPeer(data)) {
      const int32_t id = watcher.EntryAt(0).message.id;
      if (id != 6001 && id != 6004 && id != 6006 && id != 6007 && id != 6008 && id != 6031) std::abort();
    }
  }
  RaceEventLog log;
  log.StartRecording();
  Message before;
  before.id = 6002;
  before.SetCategory();
  log.Record(before);
  log.StopRecording();

  ByteReader in(data, size);
  if (!log.Load(in)) {
    if (log.Count() != 1 || !(log.EntryAt(0).message == before) || log.GetMode() != RaceEventLog::kOff) std::abort();
    return 0;
  }
  const size_t read = size - in.Left();
  std::vector<uint8_t> saved;
  log.Save(saved);
  const size_t kept = 8 + size_t(log.Count()) * Message::kRecordSize;
  if (saved.size() != kept || kept > read || std::memcmp(saved.data() + 8, data + 8, kept - 8) != 0) std::abort();
  for (int32_t t = -5000; t < 20000; t += 10) log.Play(t, 10);
  return 0;
}

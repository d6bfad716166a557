#pragma once

// The stunt race's event log: the race events (ids 6000-6999) sent during
// the race, each kept with the race time it was sent at, and played back
// frame by frame in a replay. A replay file carries the log as its last
// chunk: a tag, a count and 36-byte message records whose fourth word holds
// the entry's race time instead of the player.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "core/Message.h"
#include "game/GameRaceEventLog.h"

namespace vv {

class RaceEventLog : public GameRaceEventLog {
 public:
  static constexpr int kCapacity = 200;
  static constexpr uint32_t kChunkTag = 0x51510009;
  static constexpr int32_t kFirstRaceEvent = 6000, kLastRaceEvent = 6999;
  // Peers see a landing this much earlier than it was judged.
  static constexpr int32_t kOnlineLandingLeadMs = 600;
  enum Mode : int32_t { kOff = 0, kRecording = 1, kPlaying = 2 };

  struct Entry {
    Message message;
    int32_t timeMs = 0;
    bool operator==(const Entry& o) const { return message == o.message && timeMs == o.timeMs; }
  };

  // A log read from a file and checked, not yet in use: a replay's loader
  // reads every chunk of a file before it installs any.
  struct Chunk {
    std::vector<Entry> entries;
  };

  // The log the program runs with, or null when another is installed.
  static RaceEventLog* Current();

  void StartRecording() override;
  // Keeps a race event at the message queue's current time.
  void Record(const Message& message) override;
  void StopRecording() override;
  // Sends, each at its recorded time, the entries whose time t has
  // startMs <= t <= startMs + frameMs, from the playback position on;
  // entries before startMs are passed over unsent.
  void Play(int32_t startMs, int32_t frameMs) override;
  void Rewind() override;

  // Appends the log's chunk to `out`.
  void Save(std::vector<uint8_t>& out) const;
  // Reads one chunk and checks all of it (tag, count, every record's id and
  // time); an over-full log keeps its first entries. False, with the reason
  // in in.error, for a damaged chunk; `out` is then unspecified.
  static bool Read(ByteReader& in, Chunk& out);
  // Replaces the log with a read chunk, ready to play; a recording log
  // stops first.
  void Install(Chunk&& chunk);
  // Read, then Install; on failure the log is unchanged.
  bool Load(ByteReader& in);

  int32_t GetMode() const { return mode_; }
  int Count() const { return count_; }
  const Entry& EntryAt(int i) const { return entries_[size_t(i)]; }
  // The next entry to send to the peers; the network advances it.
  int networkCursor = 0;
  // The next entry not yet sent to the peers as its 36-byte record (the
  // player word holding its time, as in a replay file); false when every
  // entry has gone.
  bool NextForNetwork(uint8_t out[Message::kRecordSize]);
  // An entry a performing peer sent, appended to the log played here.
  // False, and nothing appended, for a record that is no race event the
  // online filter lets through (nothing that would finish or put out this
  // machine's own players), a full log or a log that records this
  // machine's own events.
  bool AppendFromPeer(const uint8_t record[Message::kRecordSize]);

 private:
  std::array<Entry, kCapacity> entries_{};
  int count_ = 0;
  int playCursor_ = 0;
  int32_t mode_ = kOff;
};

}  // namespace vv

#include "replay/RaceEventLog.h"

#include <string>
#include <utility>

#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"

namespace vv {

namespace {

// The category every race event is delivered under.
constexpr uint32_t kRaceEventCategory = 0x20;

bool IsRaceEvent(int32_t id) { return id >= RaceEventLog::kFirstRaceEvent && id <= RaceEventLog::kLastRaceEvent; }

// Online, the peers replay only the events that change what they show.
// The receiving side holds a peer's records to the same list: any other
// race event would act on this machine's own players (a finish, a
// participant out) or carry what only the sender could read.
bool ShownOnline(int32_t id) {
  switch (id) {
    case 6001:
    case 6004:
    case 6006:
    case 6007:
    case 6008:
    case 6031:
      return true;
    default:
      return false;
  }
}

// The sender's side of the online filter: a landing is moved earlier;
// false drops the event.
bool KeepOnline(int32_t id, int32_t& timeMs) {
  if (!ShownOnline(id)) return false;
  if (id == 6004) timeMs -= RaceEventLog::kOnlineLandingLeadMs;
  return true;
}

void WriteEntry(const RaceEventLog::Entry& entry, uint8_t out[Message::kRecordSize]) {
  // The record's player word carries the entry's race time.
  Message record = entry.message;
  record.player = entry.timeMs;
  record.Write(out);
}

// False for a record that is not a race event under its category.
bool ReadEntry(const uint8_t bytes[Message::kRecordSize], RaceEventLog::Entry& entry) {
  entry.message = Message::Read(bytes);
  entry.timeMs = entry.message.player;
  entry.message.player = Message::kCurrentPlayer;
  return IsRaceEvent(entry.message.id) && entry.message.category == kRaceEventCategory;
}

}  // namespace

RaceEventLog* RaceEventLog::Current() { return dynamic_cast<RaceEventLog*>(GameRaceEventLog::Instance()); }

void RaceEventLog::StartRecording() {
  count_ = 0;
  playCursor_ = 0;
  networkCursor = 0;
  mode_ = kRecording;
}

void RaceEventLog::Record(const Message& message) {
  if (mode_ != kRecording || !IsRaceEvent(message.id) || count_ >= kCapacity) return;
  int32_t timeMs = 0;
  if (MessageQueue* queue = MessageQueue::Instance()) timeMs = queue->GetCurrentTime();
  if (Player::race.gameMode == GM_ONLINE_MULTIPLAYER && !KeepOnline(message.id, timeMs)) return;
  Entry& entry = entries_[size_t(count_++)];
  entry.message = message;
  // Only the data's word is kept: a replay file holds no more, and no race
  // event carries a pointer (a crash-bonus text names its phrase).
  entry.message.data = MessageData::FromWord(message.data.Word());
  entry.timeMs = timeMs;
}

void RaceEventLog::StopRecording() {
  if (mode_ == kRecording) mode_ = kOff;
}

void RaceEventLog::Play(int32_t startMs, int32_t frameMs) {
  // A log still recording would take its own events again.
  if (mode_ == kRecording) return;
  mode_ = kPlaying;
  MessageQueue* queue = MessageQueue::Instance();
  if (!queue) return;
  const int32_t frameTime = queue->GetCurrentTime();
  const int64_t endMs = int64_t(startMs) + frameMs;
  // Entries whose time has gone by are passed over, not sent late: a
  // replay starts at race time 0, after the countdown's entries, and a
  // clock that jumps ahead skips what lies between. Stopping at them
  // would keep every later entry from playing.
  while (playCursor_ < count_ && entries_[size_t(playCursor_)].timeMs < startMs) ++playCursor_;
  while (playCursor_ < count_) {
    const Entry& entry = entries_[size_t(playCursor_)];
    if (entry.timeMs > endMs) break;
    ++playCursor_;
    queue->SetCurrentTime(entry.timeMs);
    queue->Send(entry.message);
  }
  queue->SetCurrentTime(frameTime);
}

void RaceEventLog::Rewind() {
  playCursor_ = 0;
  networkCursor = 0;
}

void RaceEventLog::Save(std::vector<uint8_t>& out) const {
  AppendLE32(out, kChunkTag);
  AppendLE32(out, uint32_t(count_));
  for (int i = 0; i < count_; ++i) {
    const Entry& entry = entries_[size_t(i)];
    uint8_t bytes[Message::kRecordSize];
    WriteEntry(entry, bytes);
    out.insert(out.end(), bytes, bytes + Message::kRecordSize);
  }
}

bool RaceEventLog::NextForNetwork(uint8_t out[Message::kRecordSize]) {
  if (networkCursor < 0 || networkCursor >= count_) return false;
  WriteEntry(entries_[size_t(networkCursor++)], out);
  return true;
}

bool RaceEventLog::AppendFromPeer(const uint8_t record[Message::kRecordSize]) {
  if (mode_ == kRecording || count_ >= kCapacity) return false;
  Entry entry;
  // The sender already moved its landings earlier: the time stays.
  if (!ReadEntry(record, entry) || !ShownOnline(entry.message.id)) return false;
  entries_[size_t(count_++)] = entry;
  return true;
}

bool RaceEventLog::Read(ByteReader& in, Chunk& out) {
  out.entries.clear();
  uint32_t tag = 0, count = 0;
  if (!in.U32(tag)) return false;
  if (tag != kChunkTag) return in.Fail("bad event log tag " + std::to_string(tag));
  if (!in.Count(count, Message::kRecordSize, "event log")) return false;
  // Entries past the log's capacity are read over and checked, not kept.
  out.entries.reserve(count < uint32_t(kCapacity) ? count : uint32_t(kCapacity));
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t bytes[Message::kRecordSize];
    for (size_t w = 0; w < Message::kRecordSize; w += 4) {
      uint32_t word = 0;
      if (!in.U32(word)) return false;
      StoreLE32(bytes + w, word);
    }
    Entry entry;
    ReadEntry(bytes, entry);
    if (!IsRaceEvent(entry.message.id))
      return in.Fail("event " + std::to_string(i) + " has id " + std::to_string(entry.message.id) +
                     ", not a race event");
    if (entry.message.category != kRaceEventCategory)
      return in.Fail("event " + std::to_string(i) + " has category " + std::to_string(entry.message.category));
    if (i < uint32_t(kCapacity)) out.entries.push_back(entry);
  }
  return true;
}

void RaceEventLog::Install(Chunk&& chunk) {
  StopRecording();
  count_ = 0;
  for (const Entry& entry : chunk.entries) {
    if (count_ >= kCapacity) break;
    entries_[size_t(count_++)] = entry;
  }
  playCursor_ = 0;
  networkCursor = 0;
  mode_ = kPlaying;
}

bool RaceEventLog::Load(ByteReader& in) {
  Chunk chunk;
  if (!Read(in, chunk)) return false;
  Install(std::move(chunk));
  return true;
}

}  // namespace vv

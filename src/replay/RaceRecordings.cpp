/*
 * Saves the current race as a replay file and loads one back into the recorders of the race in
 * progress. Saving gathers the participants, their car and driver recorders, the props' recorder
 * and the event log, and passes them to ReplayFile. Loading reads the whole file into a local copy
 * and checks that each recorder can take its part before installing any, then posts the message
 * that starts playback. Recordings are matched to participants by position alone, so both
 * directions take their list from FileParticipants.
 */
#include "replay/RaceRecordings.h"

#include <cstdio>
#include <utility>

#include "car/Car.h"
#include "core/ByteReader.h"
#include "core/File.h"
#include "core/MessageQueue.h"
#include "core/SaveFile.h"
#include "game/GameMessages.h"
#include "game/GameObjectRecorder.h"
#include "game/flow/GameFlow.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "replay/CarStateRecord.h"
#include "replay/GameMessage.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "replay/RecorderPools.h"
#include "replay/ReplayCarRecorders.h"
#include "replay/ReplayFile.h"
#include "replay/TutorialPlayback.h"

namespace vv {

namespace {

// Null when there is no recorder or the installed one is of another class; callers must check.
ObjectRecorder* Objects() { return dynamic_cast<ObjectRecorder*>(GameObjectRecorder::Instance()); }

CarRecorderPair* PairOf(const Player* p) { return p && p->car ? CarRecorderPair::Of(*p->car) : nullptr; }

void SayNotLoaded(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "Velvane 2: the replay %s cannot be loaded (%s)\n", path.c_str(), reason.c_str());
}

// Null without a session or for a position outside the list; PairOf accepts that null.
Player* ParticipantAt(int position) {
  if (!currentRaceSession || position < 0) return nullptr;
  const std::vector<Player*>& all = currentRaceSession->AllParticipants();
  return position < int(all.size()) ? all[size_t(position)] : nullptr;
}

}  // namespace

// The name "lap" gives "Replays/lap.rep", or "data/Tutorials/lap.rep" for a tutorial.
std::string RaceRecordings::ReplayPath(const std::string& name, bool tutorial) {
  return (tutorial ? "data/Tutorials/" : "Replays/") + name + ".rep";
}

// With a single focus the list holds participant 0 alone, and is empty while focusPlayer is 0 or
// less. The order returned here is the order of the recordings in the file.
std::vector<Player*> RaceRecordings::FileParticipants() {
  if (!currentRaceSession) return {};
  const RaceSession& session = *currentRaceSession;
  if (!session.singleFocus) return session.AllParticipants();
  Player* focused = session.GetParticipantUnchecked(0);
  if (session.focusPlayer <= 0 || !focused) return {};
  return {focused};
}

bool RaceRecordings::SaveReplay(const std::string& name) {
  const GameFlow* game = GameFlow::Instance();
  if (!currentRaceSession || (game && game->GetMode() != GameFlowState::kModeRace)) return false;
  PreRace preRace{};
  // These defaults serve only when there is no GameFlow; otherwise the whole struct is replaced by
  // the race's own settings.
  preRace.Rules = Player::race.rulesKind;
  preRace.NitroMultiplier = preRace.DamageMultiplier = 1.0f;
  if (game) preRace = game->RaceDataOf().preRace;
  // The file names the rules the race ran under: a level's own rules
  // (settings' 0) would leave a stunt's event log out of its file.
  if (preRace.Rules == 0) preRace.Rules = Player::race.rulesKind;
  std::vector<PlayerInfo> players;
  std::vector<ReplayFile::Participant> participants;
  for (const Player* p : FileParticipants()) {
    // Player numbers start at 1 and the info table at 0: player 1 reads slot 0. A number of 0
    // gives slot -1, which gets a default PlayerInfo instead of reading outside the table.
    const int slot = p->playerNumber - 1;
    players.push_back(game && slot >= 0 && slot < kMaxRacePlayers ? game->RaceDataOf().playerInfo[slot] : PlayerInfo{});
    const CarRecorderPair* pair = PairOf(p);
    // A participant without recorders still gets an entry, with null pointers, so that players and
    // participants stay the same length and in step.
    participants.push_back({pair ? &pair->car : nullptr, pair ? &pair->driver : nullptr});
  }
  std::vector<uint8_t> bytes;
  ReplayFile::Write(preRace, players, participants, Objects(), RaceEventLog::Current(), bytes);
  return SaveFile(ReplayPath(name, false), bytes.data(), bytes.size(), "the replay");
}

bool RaceRecordings::LoadReplay(const std::string& name, bool tutorial) {
  const std::string path = ReplayPath(name, tutorial);
  // Saved replays are the player's files on disk; tutorials ship in the
  // archives.
  const uint32_t flags = tutorial ? 0 : kOpenDiskOnly;
  if (!FileExists(path.c_str(), flags)) {
    SayNotLoaded(path, "not found");
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(path.c_str(), flags, &bytes, &reason)) {
    SayNotLoaded(path, reason);
    return false;
  }
  const std::vector<Player*> participants = FileParticipants();
  ObjectRecorder* objects = Objects();
  ReplayLimits limits;
  // The limits describe the race in progress, not the file: its participants, the pools' buffer
  // sizes and the listed props, 0 when there is no props' recorder.
  limits.participants = int(participants.size());
  limits.carBufferBytes = RecorderPools::Program().CarBufferBytes();
  limits.driverBufferBytes = RecorderPools::Program().DriverBufferBytes();
  limits.objectsHere = objects ? objects->ObjectCount() : 0;
  ReplayContents contents;
  if (!currentRaceSession) {
    SayNotLoaded(path, "no race is loaded");
    return false;
  }
  if (!ReplayFile::Read(bytes.data(), bytes.size(), limits, contents, reason)) {
    SayNotLoaded(path, reason);
    return false;
  }
  // Every recorder must take its recording before any does.
  for (const Player* p : participants) {
    // Passing this loop also proves that each pair exists, which the install loop below relies on
    // when it uses the pointers unchecked.
    const CarRecorderPair* pair = PairOf(p);
    if (!pair || !pair->car.CanInstall() || !pair->driver.CanInstall()) {
      SayNotLoaded(path, "a participant's car has no free recording buffer");
      return false;
    }
  }
  for (size_t i = 0; i < participants.size(); ++i) {
    CarRecorderPair* pair = PairOf(participants[i]);
    pair->car.Install(contents.cars[i]);
    pair->driver.Install(contents.drivers[i]);
  }
  // A file without props is installed too: a chunk with no slots empties the stream, so props
  // recorded in this race do not play in the loaded replay.
  if (objects && !participants.empty()) objects->Install(contents.objects);
  // The file's log replaces the race's, even when it holds no entry: the
  // race's own events must not play in a tutorial or another race's
  // replay.
  // The race's log stops first (a running one would keep its mode and go
  // on recording through the replay); the replay's start plays the file's.
  if (RaceEventLog* log = RaceEventLog::Current(); log && contents.hasEventLog) {
    currentRaceSession->StopEventLog();
    log->Install(std::move(contents.eventLog));
  }
  // Without a queue no start message goes out, but the recordings stay installed and the load
  // still counts as done.
  if (MessageQueue* queue = MessageQueue::Instance()) {
    Message m;
    // Argument 1: the replay comes from its file (the game keeps no copy).
    GameMessage::Set(m, tutorial ? int32_t(msg::kTutorialStart) : int32_t(msg::kReplayStart), 1, MessageData::Int(0));
    queue->Post(m);
  }
  return true;
}

bool RaceRecordings::SaveCarRecording(int position, const std::string& name) {
  // The position counts through all participants, even with a single focus, so it can differ from
  // a position in a replay file.
  const CarRecorderPair* pair = PairOf(ParticipantAt(position));
  return pair && pair->car.SaveToFile(ReplayPath(name, false));
}

bool RaceRecordings::LoadCarRecording(int position, const std::string& name) {
  CarRecorderPair* pair = PairOf(ParticipantAt(position));
  return pair && pair->car.LoadFromFile(ReplayPath(name, false));
}

void RaceRecordings::StartTutorialReplay() {
  Player::race.tutorial = true;
  // Stays true until OnTutorialDriverLanded clears it. Both flags are set even when no session
  // exists; only the engine speeds need one.
  TutorialPlayback::Program().driverInCar = true;
  if (currentRaceSession)
    for (Player* p : currentRaceSession->AllParticipants())
      if (p && p->car) p->car->tutorialEngineSpeed = 0.0f;
}

void RaceRecordings::OnTutorialDriverLanded() { TutorialPlayback::Program().driverInCar = false; }

void RaceRecordings::PackCarState(Car& car, const CarStateFlags& flags, uint8_t out[kCarStateBytes]) {
  CarStateRecord::Pack(car, flags, out);
}

// True as soon as one playing car has run out, even if others go on. The comparison is strict: a
// recording ending at 42000 ms gives false at 42000 and true at 42001.
bool RaceRecordings::RecordingEndsBefore(int32_t raceMs) const {
  if (!currentRaceSession) return false;
  for (const Player* p : currentRaceSession->AllParticipants()) {
    if (!p || !p->car || p->car->replay.state != kReplayPlaying) continue;
    const CarRecorderPair* pair = CarRecorderPair::Of(*p->car);
    // An empty recording is passed over, so its end time cannot make the replay look finished.
    if (pair && pair->car.count > 0 && pair->car.endMs < raceMs) return true;
  }
  return false;
}

void RaceRecordings::CreateRecorderPools(int large, int small, int participants) {
  RecorderPools::Program().Create(large, small, participants, participants);
}

void RaceRecordings::FreeRecorderPools() { RecorderPools::Program().Free(); }

}  // namespace vv

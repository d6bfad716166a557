/*
 * Writes a line-by-line text record of a network race to the file that an environment variable
 * names. Frame stores the shared and monotonic clocks, and the start and clock lines print those
 * stored values, so it has to run earlier in the same frame. Periodic lines are held back by a
 * next-due time, while repeated events, car positions and participant counts are dropped by
 * comparing them with what was written before. Most methods flush after writing, so their lines
 * reach the file even if the process ends abruptly.
 */
#include "net/race/NetworkRaceTrace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "car/Car.h"
#include "core/Message.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"

namespace vv {

namespace {

// The spacing of the clock and sync lines in milliseconds. The waiting lines use five times as
// much.
constexpr int32_t kClockEveryMs = 1000;

}  // namespace

std::unique_ptr<NetworkRaceTrace> NetworkRaceTrace::FromEnvironment() {
  const char* path = std::getenv("VELVANE_RACE_TRACE");
  if (!path || !*path) return nullptr;
  // Opened for appending, so lines from an earlier run stay in the file.
  std::FILE* file = std::fopen(path, "a");
  if (!file) {
    std::fprintf(stderr, "Velvane 2: cannot write the race trace %s\n", path);
    return nullptr;
  }
  return std::make_unique<NetworkRaceTrace>(file);
}

// The trace owns the file it was constructed with and closes it here.
NetworkRaceTrace::~NetworkRaceTrace() { std::fclose(file_); }

void NetworkRaceTrace::Frame(uint32_t sharedTime) {
  frameShared_ = sharedTime;
  frameMonotonic_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
}

void NetworkRaceTrace::Times(const char* what, int32_t raceTime) {
  std::fprintf(file_, "%s %u %d %lld\n", what, unsigned(frameShared_), int(raceTime), frameMonotonic_);
  std::fflush(file_);
}

void NetworkRaceTrace::Start(int32_t raceTime) {
  Times("start", raceTime);
  nextClock_ = raceTime + kClockEveryMs;
}

void NetworkRaceTrace::Clock(int32_t raceTime) {
  // nextClock_ is 0 until Start sets it, so no clock line comes before the start line.
  if (nextClock_ <= 0 || raceTime < nextClock_) return;
  // Counted from this frame, not from the time that was due: after a start at 16 the line is due
  // at 1016, and if the next frame comes at 1030 the following one is due at 2030.
  nextClock_ = raceTime + kClockEveryMs;
  Times("clock", raceTime);
}

void NetworkRaceTrace::Cars(const RaceSession& race) {
  // Negative race times are before the start. An unchanged time is a frame in which the race clock
  // stood still, and would only repeat the same positions.
  if (race.raceTime < 0 || race.raceTime == lastTime_) return;
  lastTime_ = race.raceTime;
  for (const Player* p : race.AllParticipants()) {
    if (!p || !p->car) continue;
    const Vector3 at = p->car->Body().Position();
    // Not flushed here, since this runs for every car at each new race time. The lines go out with
    // the next flushed line or when the file is closed.
    std::fprintf(file_, "car %d %d %s %.3f %.3f %.3f\n", int(race.raceTime), int(p->playerNumber),
                 p->kind == Player::kRemote ? "copy" : "own", double(at.x), double(at.y), double(at.z));
  }
}

void NetworkRaceTrace::Event(const Message& message) {
  if (message.id != msg::kLapDone && message.id != msg::kFinished) return;
  // A lap or a finish happens once: the rules hand another machine's
  // finish on to the game's listeners, and the echo is no second event.
  const Seen seen{message.id, message.argument, message.player, message.data.Word()};
  if (std::find(seen_.begin(), seen_.end(), seen) != seen_.end()) return;
  seen_.push_back(seen);
  std::fprintf(file_, "event %d %d %d %u\n", int(message.id), int(message.argument), int(message.player),
               unsigned(message.data.Word()));
  std::fflush(file_);
}

void NetworkRaceTrace::Over(int32_t raceTime) {
  std::fprintf(file_, "over %d\n", int(raceTime));
  std::fflush(file_);
}

void NetworkRaceTrace::Sync(int32_t waitedMs, const ClockState& clock, int32_t syncFrames) {
  // nextSync_ starts at 0, so the first call with a wait of 0 or more writes at once. A line at 0
  // puts the next at 1000.
  if (waitedMs < nextSync_) return;
  nextSync_ = waitedMs + kClockEveryMs;
  std::fprintf(file_, "sync %d %lld %d %d %d %d %d %d\n", int(waitedMs), frameMonotonic_, clock.stable ? 1 : 0,
               clock.roundTrips, int(clock.threshold), clock.offsets, int(clock.lastStep), int(syncFrames));
  std::fflush(file_);
}

void NetworkRaceTrace::Ready(int32_t waitedMs) {
  std::fprintf(file_, "ready %d\n", int(waitedMs));
  std::fflush(file_);
}

void NetworkRaceTrace::Waiting(int32_t waitedMs, int32_t dueMs, const std::string& channel) {
  if (waitedMs < nextWaiting_) return;
  // Next due five seconds after this line.
  nextWaiting_ = waitedMs + 5 * kClockEveryMs;
  std::fprintf(file_, "waiting %d %lld due %d\n%s", int(waitedMs), frameMonotonic_, int(dueMs), channel.c_str());
  std::fflush(file_);
}

void NetworkRaceTrace::Begin(uint32_t sentAt, int32_t senderPeer, bool believed) {
  std::fprintf(file_, "begin %u %d %d\n", unsigned(sentAt), int(senderPeer), believed ? 1 : 0);
  std::fflush(file_);
}

void NetworkRaceTrace::GaveUp(int32_t waitedMs, const std::string& channel) {
  std::fprintf(file_, "gave up %d\n%s\n", int(waitedMs), channel.c_str());
  std::fflush(file_);
}

void NetworkRaceTrace::HostGone(int32_t goneMs, int32_t frameMs, bool reachable, bool alone) {
  std::fprintf(file_, "host gone %d, frame %d, reachable %d, alone %d\n", int(goneMs), int(frameMs), int(reachable),
               int(alone));
  std::fflush(file_);
}

void NetworkRaceTrace::Told(int32_t phrase) {
  std::fprintf(file_, "told %d\n", int(phrase));
  std::fflush(file_);
}

void NetworkRaceTrace::Migrated(bool hosting, int32_t connected) {
  std::fprintf(file_, "migrated, hosting %d, connected %d\n", int(hosting), int(connected));
  std::fflush(file_);
}

void NetworkRaceTrace::Connected(int32_t raceTime, int32_t connected) {
  // connected_ starts at -1, which no real count equals, so the first call writes its line even
  // for a count of 0.
  if (connected == connected_) return;
  connected_ = connected;
  std::fprintf(file_, "connected %d at %d\n", int(connected), int(raceTime));
  std::fflush(file_);
}

void NetworkRaceTrace::Turn(int32_t playerNumber, bool local) {
  std::fprintf(file_, "turn %d %s\n", int(playerNumber), local ? "local" : "remote");
  std::fflush(file_);
}

void NetworkRaceTrace::PerformersEvent(int32_t messageId, bool kept) {
  std::fprintf(file_, "performer's event %d %s\n", int(messageId), kept ? "kept" : "refused");
  std::fflush(file_);
}

}  // namespace vv

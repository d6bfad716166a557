#pragma once

// What a network race did on this machine, for tests that compare
// machines: the shared time at which the race clock passed zero (with this
// machine's monotonic clock, which processes on one machine share, so that
// the shared clocks' error of each other shows), where each car was by race
// time (this machine's own cars and its copies of the others'), the laps
// and finishes in the order the race-event dispatcher delivered them, and
// the race's end. The lines go to the file VELVANE_RACE_TRACE names;
// without one nothing is made.
//
//   start <shared time> <race time> <monotonic ms>   the frame of the start signal
//   clock <shared time> <race time> <monotonic ms>   about once a second after it
//
// The times of those two are the frame's: the shared and monotonic clocks
// as the frame began, and the race time it ran to.
//   car <race time> <player number> own|copy <x> <y> <z>
//   event <message id> <argument> <player word> <data word>   each once
//   over <race time>
//   sync <waited ms> <monotonic ms> <stable> <round trips> <threshold> <trusted offsets> <last step> <frames>
//                                                    about once a second before this machine is ready
//   gave up <waited ms>                              the race went on without this machine; then its channel
//   ready <waited ms>                                this machine is ready for the start
//   waiting <ms> <monotonic ms>                      a ready client still without the begin; then its channel
//   begin <shared time> <sender peer> 0|1            a race-begin record, and whether it was believed
//   host gone <ms>, frame <ms>, reachable 0|1, alone 0|1   a client's host unreachable, the player told
//   told <phrase>                                    the error page's first reason the race ended here
//   migrated, hosting 0|1, connected <n>             a host migration ended
//   connected <n> at <race time>                     the participants not disconnected, at the first
//                                                    frame and whenever their number changes
//   turn <player number> local|remote                a stunt turn's performer, here or on another machine
//   performer's event <message id> kept|refused       a remote performer's race event, and whether this
//                                                    machine's event log took it to play back

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vv {

class RaceSession;
struct Message;

class NetworkRaceTrace {
 public:
  static std::unique_ptr<NetworkRaceTrace> FromEnvironment();
  explicit NetworkRaceTrace(std::FILE* file) : file_(file) {}
  ~NetworkRaceTrace();
  NetworkRaceTrace(const NetworkRaceTrace&) = delete;
  NetworkRaceTrace& operator=(const NetworkRaceTrace&) = delete;

  // The shared time as a frame begins; the monotonic clock is read with it.
  void Frame(uint32_t sharedTime);
  void Start(int32_t raceTime);
  void Clock(int32_t raceTime);
  // Every car's place once per race time from zero on.
  void Cars(const RaceSession& race);
  // Laps and finishes; other messages are left out.
  void Event(const Message& message);
  void Over(int32_t raceTime);
  // The shared clock while this machine waits to be ready for the start.
  struct ClockState {
    bool stable;
    int roundTrips;
    int32_t threshold;
    int offsets;
    int32_t lastStep;
  };
  void Sync(int32_t waitedMs, const ClockState& clock, int32_t syncFrames);
  // With the state of this machine's group channel.
  void GaveUp(int32_t waitedMs, const std::string& channel);
  void Ready(int32_t waitedMs);
  // A client's host was unreachable this long and the player was told:
  // with the last frame's length, whether the host was reachable then and
  // whether a migration had left this machine the host of nobody.
  void HostGone(int32_t goneMs, int32_t frameMs, bool reachable, bool alone);
  // The in-game flow's error page told the player why the race is over
  // for this machine (its phrase).
  void Told(int32_t phrase);
  // A host migration ended: whether this machine hosts now, and how many
  // participants race on.
  void Migrated(bool hosting, int32_t connected);
  // The participants not disconnected, when their number changed.
  void Connected(int32_t raceTime, int32_t connected);
  // About every five seconds while a ready client waits for the begin:
  // in all, and since nobody it sees was still getting ready.
  void Waiting(int32_t waitedMs, int32_t dueMs, const std::string& channel);
  void Begin(uint32_t sentAt, int32_t senderPeer, bool believed);
  void Turn(int32_t playerNumber, bool local);
  void PerformersEvent(int32_t messageId, bool kept);

 private:
  void Times(const char* what, int32_t raceTime);

  struct Seen {
    int32_t id, argument, player;
    uint32_t data;
    bool operator==(const Seen&) const = default;
  };

  std::FILE* file_;
  std::vector<Seen> seen_;
  int32_t lastTime_ = -1;
  int32_t nextClock_ = 0;
  int32_t nextSync_ = 0;
  int32_t nextWaiting_ = 0;
  int32_t connected_ = -1;
  uint32_t frameShared_ = 0;
  long long frameMonotonic_ = 0;
};

}  // namespace vv

#pragma once

// Friends on the presence port: requests (kept until answered, pushed at
// once or at the target's next log-in), authorisation (friends both
// ways), denial, removal, friend messages, game invitations, the profile
// search by unique nick and a profile's names (never its e-mail). At
// log-in a profile gets its whole friend list with each friend's status,
// then every change. Statuses, messages and invitations pass only between
// friends.
//
// Several server processes may serve one database: each logged-in
// profile's row in the store names the process (its holder name) and the
// connection that holds it. A frame for a connection of this process goes
// out at once; one for another process waits in the store, which wakes
// that process (PostgreSQL's NOTIFY). A log-in of a profile held by
// another process logs the older connection out there with error 6.
// Each process stamps a heartbeat in the store as it polls; one whose
// stamp grows older than the silence limit (it crashed or was killed) is
// swept by the others: its profiles are logged out and their friends
// told so. Requests, polls and deliveries read and write the store on
// presence's store worker; their answers go out when the work is back.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FriendsStore.h"
#include "PresenceService.h"
#include "platform/matchmaking/FriendsWire.h"

namespace vv::lobby {

class FriendsService : public PresenceObserver {
 public:
  // Deliveries are looked for, and the heartbeat stamped, at least this
  // often even without a wake-up.
  static constexpr int64_t kPollMs = 1000;
  // A process silent this long is taken for dead.
  static constexpr int64_t kDefaultSilenceMs = 15000;

  // `holder`: this process's name, unique among the database's processes.
  // `nowMs`: the wall clock at start (all processes' stamps compare).
  FriendsService(LobbyStore& store, std::string holder, PresenceService& presence, int64_t nowMs,
                 int64_t silenceMs = kDefaultSilenceMs);
  ~FriendsService() override;

  void OnLogIn(uint64_t connection, int32_t profile) override;
  void OnLogOut(uint64_t connection, int32_t profile) override;
  void OnStatus(uint64_t connection, int32_t profile, uint32_t status, const std::string& text,
                const std::string& location) override;
  void OnFrame(uint64_t connection, int32_t profile, const FrameView& frame) override;

  // Hands this process's waiting deliveries to their connections: when
  // the store woke it, or every kPollMs of `nowMs` (one poll under way at
  // a time: a wake-up meanwhile is taken by the next).
  void Poll(int64_t nowMs);
  // What a log-in brings (its friends' statuses, the requests waiting)
  // goes out after the log-in's answer, a few frames at a time while the
  // connection's output is short; the server loop calls this each round.
  static constexpr size_t kPacedFrames = 64;
  static constexpr size_t kPacedOutputBytes = 32 * 1024;
  void Pace();
  bool Pacing() const { return !paced_.empty(); }
  // Tests: runs on the store worker in each log-in between its presence
  // row and its read of the waiting requests (in the friends lock).
  void SetLogInHook(std::function<void()> hook) { logInHook_ = std::move(hook); }

 private:
  // A frame for a connection of this process, found on a store worker's
  // lane and sent from the loop.
  struct Local {
    uint64_t connection = 0;
    int32_t profile = 0;
    std::vector<unsigned char> frame;
  };
  // What a poll's store work brings back to the loop.
  using Frames = std::deque<std::vector<unsigned char>>;
  // A profile written back after this process was taken for dead, with
  // what a log-in brings it.
  struct Arrived {
    uint64_t connection = 0;
    int32_t profile = 0;
    Frames frames;
  };
  struct Polled {
    std::vector<Local> local;
    std::vector<std::pair<int32_t, uint64_t>> lost;  // profiles a newer log-in elsewhere took
    std::vector<Arrived> arrived;
    bool rewrite = false;  // a write-back failed: the next beat tries again
    std::vector<FriendsStore::Delivery> deliveries;
  };
  // Stamps the heartbeat; when others had swept this process's rows (or
  // `rewrite`: the last write-back failed), the profiles it still held
  // (`held`) are written back and announced. Runs on a worker with its
  // store.
  static void Beat(FriendsStore& store, const std::string& holder, int64_t nowMs, bool rewrite,
                   const std::map<int32_t, FriendsStore::Presence>& held, Polled* polled);
  // What a log-in brings: the friends' statuses, then the requests.
  static void Brought(FriendsStore& store, int32_t profile,
                      const std::vector<std::pair<int32_t, std::string>>& requests, Frames* frames);
  // The row of a connection that went goes, and its friends see it go.
  void Forget(uint64_t connection, int32_t profile);
  static void SweepSilent(FriendsStore& store, const std::string& holder, int64_t staleBeforeMs,
                          std::vector<Local>* local);
  void TakePolled(Polled& polled);
  void Answer(uint64_t connection, int32_t profile, const FriendAnswerFrame& answer);
  void Handle(uint64_t connection, int32_t profile, const FriendRequestFrame& q);
  // The frame to the profile wherever it is logged in (those of `holder`
  // onto `local`); nothing when it is not. These run on any thread with
  // the store they are given.
  static void Deliver(FriendsStore& store, const std::string& holder, int32_t to,
                      const std::vector<unsigned char>& frame, std::vector<Local>* local);
  static std::vector<unsigned char> StatusOf(FriendsStore& store, int32_t profile);
  // The profile's status (0 when not logged in) to each of its friends.
  static void Announce(FriendsStore& store, const std::string& holder, int32_t profile, std::vector<Local>* local);
  // From the loop: a profile this process holds gets it at once (its row
  // may still be on the way to the store), another through the worker.
  void Deliver(int32_t to, const std::vector<unsigned char>& frame);
  void SendLocal(const std::vector<Local>& local);

  LobbyStore& store_;
  FriendsStore friends_;
  std::string holder_;
  PresenceService& presence_;
  int64_t silenceMs_;
  int64_t lastPollMs_ = 0;
  bool polling_ = false;  // a poll's store work is under way
  bool woken_ = false;    // the store woke this process since the last poll began
  bool rewrite_ = false;  // the last write-back failed
  // The rows this process wrote for its own connections, by profile.
  std::map<int32_t, FriendsStore::Presence> held_;
  // Frames of a log-in still to go, by connection (with its profile).
  struct Paced {
    int32_t profile = 0;
    Frames frames;
  };
  std::map<uint64_t, Paced> paced_;
  std::function<void()> logInHook_;
};

}  // namespace vv::lobby

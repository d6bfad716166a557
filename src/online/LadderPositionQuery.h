#pragma once

// Asks the lobby's web page for a player's ladder position. The player is
// the one the statistics list moved to, else the logged-in profile; with
// neither there is nothing to ask and no request is made.

#include <cstdint>
#include <mutex>
#include <string>

#include "online/WebQuery.h"

namespace vv {

// A player's place on the ladder as the page tells it.
struct LadderStanding {
  bool listed = false;  // false: the page knows the player but not on the ladder
  int64_t position = 0, points = 0, races = 0, wins = 0, podiums = 0;
};
// Reads the page's "name value" lines; false when the text is no answer
// of the page (no "pid" line, a figure that does not read).
bool ParseLadderStanding(const std::string& text, LadderStanding* out);

class LadderPositionQuery : public WebQuery {
 public:
  static constexpr const char* kPath = "/games/st_ladder/web/playerposition.asp";
  // webHost: host and port of the lobby's web pages, "host:port".
  LadderPositionQuery(LockedList* clients, const std::string& webHost);
  // The manager's list and web host when a manager exists, else none and
  // the default lobby's.
  LadderPositionQuery();

  void Start() override;
  // The profile to ask for; 0 falls back to the logged-in profile.
  void SetProfile(int64_t profileId) { profileId_ = profileId; }
  // Whether the last Start made a request.
  bool Requested() const { return requested_; }
  // The answer goes to the console as before, and is kept (up to
  // kMaxAnswer bytes) for the page to show; it arrives on the web
  // client's thread.
  void OnData(const char* bytes, int32_t count) override;
  static constexpr size_t kMaxAnswer = 4096;
  // The standing of the last answer; false while none read.
  bool Standing(LadderStanding* out);

 private:
  int64_t profileId_ = 0;
  bool requested_ = false;
  std::mutex answerLock_;
  std::string answer_;
};

}  // namespace vv

/*
 * Picks a player id, asks the lobby's page about it through WebQuery and turns the reply into a
 * standing. Start empties the kept answer before sending, OnData appends bytes as they arrive, and
 * Standing parses whatever has arrived at the time of the call.
 */
#include "online/LadderPositionQuery.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "online/OnlineServiceManager.h"
#include "online/PresenceConnection.h"

namespace vv {

LadderPositionQuery::LadderPositionQuery(LockedList* clients, const std::string& webHost) : WebQuery(clients) {
  url_ = webHost + kPath;
}

namespace {
LockedList* ManagerClients() {
  OnlineServiceManager* manager = OnlineServiceManager::Instance();
  return manager ? &manager->HttpClients() : nullptr;
}
std::string ManagerWebHost() {
  OnlineServiceManager* manager = OnlineServiceManager::Instance();
  return manager ? manager->WebHost() : OnlineServiceManager::DefaultWebHost();
}
}  // namespace

LadderPositionQuery::LadderPositionQuery() : LadderPositionQuery(ManagerClients(), ManagerWebHost()) {}

bool ParseLadderStanding(const std::string& text, LadderStanding* out) {
  LadderStanding s;
  bool pid = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    int64_t* field = name == "position" ? &s.position
                     : name == "points"  ? &s.points
                     : name == "races"   ? &s.races
                     : name == "wins"    ? &s.wins
                     : name == "podiums" ? &s.podiums
                                         : nullptr;
    if (name == "pid") pid = true;
    // Lines with other names are ignored, so additional lines do not spoil the answer.
    if (!field) continue;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), *field);
    // The whole value must be a number: an empty value or "12x" refuses the entire text.
    if (error != std::errc() || end != value.data() + value.size()) return false;
    s.listed = true;
  }
  // A lone "pid" line succeeds with listed false. With "points 50" but no position, position stays
  // 0 and the text is refused.
  if (!pid || (s.listed && s.position < 1)) return false;
  *out = s;
  return true;
}

void LadderPositionQuery::OnData(const char* bytes, int32_t count) {
  WebQuery::OnData(bytes, count);
  std::lock_guard hold(answerLock_);
  // With 4000 bytes held and 200 arriving, 96 are appended; the inner min keeps the subtraction
  // from wrapping below zero.
  if (count > 0) answer_.append(bytes, std::min(size_t(count), kMaxAnswer - std::min(kMaxAnswer, answer_.size())));
}

bool LadderPositionQuery::Standing(LadderStanding* out) {
  std::lock_guard hold(answerLock_);
  return ParseLadderStanding(answer_, out);
}

void LadderPositionQuery::Start() {
  {
    std::lock_guard hold(answerLock_);
    // Without this, Standing could report the previous player's figures while the new request
    // runs.
    answer_.clear();
  }
  ClearParameters();
  int32_t pid = 0;
  // An id outside the positive 32-bit range is treated like none and falls back to the logged-in
  // profile.
  if (profileId_ > 0 && profileId_ <= INT32_MAX)
    pid = static_cast<int32_t>(profileId_);
  else if (!PresenceConnection::LoggedInProfile(&pid))
    pid = 0;
  requested_ = pid > 0;
  if (!requested_) {
    // Forgets the earlier request, so its state is not taken for the outcome of this Start.
    client_.DropCurrent();
    return;
  }
  AddParameter("pid", pid);
  WebQuery::Start();
}

}  // namespace vv

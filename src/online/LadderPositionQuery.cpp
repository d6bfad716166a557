#include "online/LadderPositionQuery.h"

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

void LadderPositionQuery::Start() {
  ClearParameters();
  int32_t pid = 0;
  if (profileId_ > 0 && profileId_ <= INT32_MAX)
    pid = static_cast<int32_t>(profileId_);
  else if (!PresenceConnection::LoggedInProfile(&pid))
    pid = 0;
  requested_ = pid > 0;
  if (!requested_) {
    client_.DropCurrent();
    return;
  }
  AddParameter("pid", pid);
  WebQuery::Start();
}

}  // namespace vv

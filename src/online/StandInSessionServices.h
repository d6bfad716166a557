#pragma once

// What the session reaches of the online layer until the voice manager,
// the online players list and the presence login exist: no voice is
// played, nobody is kicked, nobody is logged in.

#include <cstdint>

#include "net/peer/SessionServices.h"

namespace vv {

// Stand-in: the voice manager of the voice chat.
class StandInSessionVoice : public net::SessionVoiceManager {
 public:
  void AttachPlayer(ReplicatedPlayer&) override {}
  void DetachPlayer(ReplicatedPlayer&) override {}
  void OnVoiceRecord(const unsigned char*, int32_t) override {}
  bool HasVoiceLayer() const override { return false; }
};

// Stand-in: the online players list.
class StandInSessionPlayersList : public net::SessionPlayersList {
 public:
  bool IsKicked(uint64_t) const override { return false; }
};

// Stand-in: the presence connection's login.
class StandInSessionPresence : public net::SessionPresence {
 public:
  bool LoggedIn() const override { return false; }
  int32_t ProfileId() const override { return 0; }
};

// Makes the three the services of every new session.
void InstallStandInSessionServices();

}  // namespace vv

#pragma once

// A session list whose selected entry is a replicated session (the LAN's
// from a host's summary, the online list's from a listing's key values):
// the selected session's name, next track and slots are read from it, and
// nothing measures connection quality. Without a selection the readers
// give an empty name and zeros.

#include <cstdint>
#include <string>

#include "net/peer/SessionList.h"

namespace vv {
class ReplicatedSession;
}

namespace vv::net {

class ReplicatedSessionList : public SessionList {
 public:
  using SessionList::SessionList;

  std::u16string GetSessionName() override;
  int32_t GetTrackNum() override;
  int32_t GetMaxPublicSlots() override;
  int32_t GetMaxPrivateSlots() override;
  int32_t GetPublicFilledSlots() override;
  int32_t GetPrivateFilledSlots() override;
  void RefreshConnectionQuality() override {}
  bool IsRefreshConnectionQualityCompleted() override { return true; }

 private:
  // The selected entry's session (GetSessionInfo), or null.
  ReplicatedSession* Selection();
};

}  // namespace vv::net

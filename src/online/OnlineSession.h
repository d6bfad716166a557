#pragma once

// The session of a game played over the lobby service. A host reports its
// game to the master through the kit's query and reporting (the key values
// below), answers the NAT cookies the master passes on, and once a minute
// asks the master's browser whether games are still listed under its
// machine id: an empty listing or a browser error means the master lost
// it, and the session goes to NET_ERROR with reporting stopped.
//
// The "hostkey" key is the machine id; a dedicated host's machine id is
// the CRC-32 of its password, so anyone can read it from the listing.
// Joining is the base session's, with the address block the online list
// prepared.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/peer/Session.h"
#include "online/OnlineSessionParts.h"

namespace vv {

class OnlineServiceManager;

namespace platform {
class KeyBuffer;
class ServerBrowser;
}  // namespace platform

class OnlineSession : public net::Session {
 public:
  static constexpr int32_t kCheckEveryMs = 60000;
  // Milliseconds of the listing check's timer.
  using Timer = std::function<int64_t()>;

  OnlineSession(NetContext& context, OnlineServiceManager& services, MessageQueue* messages = nullptr,
                OnlineSessionParts parts = {}, Timer timer = nullptr);
  ~OnlineSession() override;

  bool Host() override;
  void Reset() override;
  void Update(int32_t stepMs) override;
  bool StartRace() override;
  void EndRace() override;
  bool IsGameSpy() const override { return true; }
  void KickPlayer(uint64_t userId) override;
  void UnKickPlayer(uint64_t userId) override;
  void OnJoinFinished(bool ok) override;
  void ClearRaceFlags() override;
  bool CanAcceptJoin(const unsigned char* request, uint8_t* slotKinds) override;
  void OnPeerJoined(int32_t peerId) override;
  void OnSessionReplicated() override;
  void OnRacesChanged() override;

  // What the kit asks of the reporting host.
  void ServerKey(int key, platform::KeyBuffer& out);
  void KeyList(std::vector<int>* keys) const;
  void OnPublicAddress(uint32_t address, uint16_t port);

  bool ReportChanged() const { return reportChanged_ != 0; }
  bool ReportingStarted() const { return reportingStarted_ != 0; }
  bool HasBrowser() const { return browser_ != nullptr; }
  int32_t NextCheckMs() const { return nextCheckMs_; }

 private:
  void StopReporting();
  void FreeBrowser();
  void StartReporting();
  void ReportingWork();
  void OnBrowser(int event);
  void ReportRaceResult();
  uint32_t NewSessionId() const;
  int32_t TimerReading() const;

  OnlineServiceManager& services_;
  OnlineSessionParts parts_;
  Timer timer_;
  // Fields added to the session's.
  uint8_t reportChanged_ = 0;
  int32_t checkReading_ = 0;
  int32_t nextCheckMs_ = 0;
  std::unique_ptr<platform::ServerBrowser> browser_;
  uint8_t reportingStarted_ = 0;
  uint32_t lastFilledPublic_ = 0;
};

// What the script method that makes an online session calls: destroys
// nothing itself; the caller ends the current session first.
std::unique_ptr<OnlineSession> CreateOnlineSession(NetContext& context, OnlineServiceManager& services,
                                                   MessageQueue* messages = nullptr, OnlineSessionParts parts = {});

}  // namespace vv

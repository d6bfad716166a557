#pragma once

// What the presence connection asks of the kit's presence client; the game
// uses the client, tests may put their own service behind it. Requests
// return 0 when taken (their callback follows inside Process), or a code
// at once when their arguments cannot be sent. Secrets given to a request
// are copied: the caller wipes its own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/matchmaking/PresenceWire.h"

namespace vv::platform {

class PresenceOperations {
 public:
  using ErrorCallback = std::function<void(int code)>;
  // Result, the profile id, and a login token when one was asked for.
  using ProfileCallback = std::function<void(int result, int32_t profileId, const std::string& token)>;
  using NicksCallback =
      std::function<void(int result, const std::vector<lobby::PresenceNickPair>& nicks, const std::string& token)>;
  using FoundCallback = std::function<void(int result, bool found)>;
  using ResultCallback = std::function<void(int result, const std::string& token)>;

  virtual ~PresenceOperations() = default;
  virtual void SetErrorCallback(ErrorCallback callback) = 0;
  virtual void Process() = 0;
  virtual int NewUser(const std::string& nick, const std::string& email, const std::string& password, bool wantToken,
                      ProfileCallback done) = 0;
  virtual int Connect(const std::string& nick, const std::string& email, lobby::PresenceSecretKind kind,
                      const std::string& secret, bool wantToken, ProfileCallback done) = 0;
  virtual void Disconnect() = 0;
  virtual int UserNicks(const std::string& email, lobby::PresenceSecretKind kind, const std::string& secret,
                        bool wantToken, NicksCallback done) = 0;
  virtual int CheckEmail(const std::string& email, FoundCallback done) = 0;
  virtual int NewProfile(const std::string& nick, ProfileCallback done) = 0;
  virtual int RegisterUniqueNick(const std::string& nick, ResultCallback done) = 0;
  virtual int SetPassword(const std::string& password, bool wantToken, ResultCallback done) = 0;
  virtual void SetStatus(uint32_t status, const std::string& text, const std::string& location) = 0;
  virtual void SetInvitableProducts(const std::vector<uint32_t>& products) = 0;
  virtual int IssueToken(ResultCallback done) = 0;
  virtual void RevokeTokens(const std::string& token) = 0;
  // A race result of the logged-in profile for the ladder; -1 when the
  // service cannot carry one (done is then never called).
  virtual int ReportResult(uint32_t /*session*/, uint32_t /*raceStart*/, uint8_t /*position*/, uint16_t /*points*/,
                           ResultCallback /*done*/) {
    return -1;
  }
};

}  // namespace vv::platform

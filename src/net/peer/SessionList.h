#pragma once

// The base of the lists of sessions a player may join (found on the LAN or
// through the online service). At most one exists: it makes itself the
// context's current session list, which the network tick updates, and
// scripts reach it as the global "SessionList" of the class
// "SessionListClass". The subclasses hold the entries; the base keeps the
// selection and answers scripts: with a selection outside the list the
// getters give nil, 0 or an empty text instead of asking the subclass.

#include <cstdint>
#include <string>

#include "net/NetworkParts.h"
#include "net/transport/NetAddressBlock.h"
#include "script/ClassBind.h"

namespace vv {
class NetContext;
class ReplicatedObject;
}

namespace vv::net {

class SessionList : public NetTickPart, public ClassBind {
 public:
  static constexpr int32_t kJoinTimeoutMs = 10000;

  // Becomes the context's current list and, while the script host runs,
  // the global "SessionList".
  SessionList(NetContext& context, bool createSessionOnJoin);
  // Stops being current and sets the global "SessionList" to nil.
  ~SessionList() override;

  virtual void SetSessionNum(int32_t index) { selected_ = index; }
  virtual NetAddressBlock GetNetId() = 0;
  virtual uint32_t GetSessionId() = 0;
  virtual std::u16string GetSessionName() = 0;
  virtual int32_t GetTrackNum() = 0;
  virtual int32_t GetMaxPublicSlots() = 0;
  virtual int32_t GetMaxPrivateSlots() = 0;
  virtual int32_t GetPublicFilledSlots() = 0;
  virtual int32_t GetPrivateFilledSlots() = 0;
  virtual int32_t GetNumSessions() = 0;
  virtual bool Update() = 0;
  virtual void Refresh() = 0;
  virtual bool IsRefreshCompleted() = 0;
  virtual void RefreshConnectionQuality() = 0;
  virtual bool IsRefreshConnectionQualityCompleted() = 0;
  virtual void GetCompleteSession() {}
  virtual bool IsCurrentSessionComplete() { return true; }
  virtual void SetParameter(const char* /*name*/, int64_t /*value*/) {}
  // The selected session's replicated session.
  virtual ReplicatedObject* GetSessionInfo() = 0;
  // Makes a session of the list's kind the current one.
  virtual void CreateSession() = 0;

  // The network tick.
  void Update(int32_t) override { Update(); }

  int32_t Selected() const { return selected_; }
  bool HasSelection() { return selected_ >= 0 && selected_ < GetNumSessions(); }
  bool CreatesSessionOnJoin() const { return createSessionOnJoin_; }
  NetContext& Context() { return context_; }

  // The class "SessionListClass"; binds the context's current list again
  // as the global "SessionList" (the script state is made anew after each
  // race).
  static void RegisterScriptClass(lua_State* L, NetContext& context);
  // A script's 64-bit parameter: a number, or a decimal text read signed
  // when it begins with '-' and unsigned otherwise.
  static int64_t ScriptParameter(lua_State* L, int index);

 protected:
  void SetCreateSessionOnJoin(bool create) { createSessionOnJoin_ = create; }

 private:
  void BindGlobal(lua_State* L);

  NetContext& context_;
  int32_t selected_ = 0;
  bool createSessionOnJoin_;
};

}  // namespace vv::net

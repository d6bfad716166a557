#pragma once

// The script object through which the menus ask for a player's online
// profile. The online profile answers at once: ready, not valid, failed,
// and its profile is empty.

#include <cstdint>

#include "script/ClassBind.h"
#include "script/Lua.h"

namespace vv {

class MultiplayerProfile : public ClassBind {
 public:
  // userIndex is element 1 of the table minus 1; userId element 2 (a user
  // id value; anything else gives 0).
  MultiplayerProfile(lua_State* L, int tableIndex);
  ~MultiplayerProfile() override = default;

  virtual void Update(int32_t ms) = 0;
  virtual bool IsReady() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsFailed() = 0;
  virtual void Refresh() = 0;
  // Pushes two values: the profile tables.
  virtual void GetProfile(lua_State* L) = 0;

  int32_t UserIndex() const { return userIndex_; }
  int64_t UserId() const { return userId_; }

  int ScriptUpdate(lua_State* L);
  int ScriptGetProfile(lua_State* L);
  // Registers the script class "MultiplayerProfile" in the state.
  static void RegisterScript(lua_State* L);

 protected:
  int32_t userIndex_ = -1;
  int64_t userId_ = 0;
};

class OnlineMultiplayerProfile : public MultiplayerProfile {
 public:
  using MultiplayerProfile::MultiplayerProfile;
  void Update(int32_t) override {}
  bool IsReady() override { return true; }
  bool IsValid() override { return false; }
  bool IsFailed() override { return true; }
  void Refresh() override {}
  void GetProfile(lua_State* L) override;
};

}  // namespace vv

/*
 * Exposes the presence connection to Lua as a table of plain functions and error constants. Most
 * functions go through With, which finds the connection, holds its lock and runs a small body that
 * reads arguments, calls one operation and pushes the answer. The connection is counted: the two
 * globals and the network hooks acquire and release the same one. The numbers scripts use for
 * accounts and profiles are shifted by one at this boundary.
 */
#include "online/OnlinePresence.h"

#include <cstring>
#include <string>

#include "game/replication/ReplicatedIds.h"
#include "net/NetworkScript.h"
#include "online/PresenceConnection.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv {

namespace {

using Connection = PresenceConnection;

Connection* Presence() { return Connection::Instance(); }

// A text argument; a secret's copy is wiped by its user.
std::string Text(lua_State* L, int index) {
  // Numbers pass lua_isstring as well and arrive as their text. The explicit length keeps embedded
  // zero bytes; a missing argument or another type gives an empty string.
  size_t n = 0;
  const char* text = lua_isstring(L, index) ? lua_tolstring(L, index, &n) : nullptr;
  return text ? std::string(text, n) : std::string();
}

// Values outside the int range, and NaN, which only n != n catches, become 0 because converting
// them to int is undefined. In-range fractions are truncated: 2.9 gives 2.
int Integer(lua_State* L, int index) {
  const lua_Number n = lua_isnumber(L, index) ? lua_tonumber(L, index) : 0;
  return n > 2147483647.0 || n < -2147483648.0 || n != n ? 0 : int(n);
}

// Runs `body` with the connection held, or answers nothing without one.
template <typename Body>
int With(lua_State* L, Body body) {
  // The body's return value is the number of Lua results it pushed, so 0 means the script receives
  // nothing. The lock is held until the body returns, which keeps pointers such as the current
  // account usable while they are read. Being recursive, it can be taken again by the same thread
  // inside the call.
  Connection* c = Presence();
  if (!c) return 0;
  std::lock_guard<std::recursive_mutex> hold(c->Lock());
  return body(*c, L);
}

int PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

int PushInt(lua_State* L, lua_Integer value) {
  lua_pushinteger(L, value);
  return 1;
}

// Doesn't use With, which would answer nothing instead of false when there is no connection.
int HasInstance(lua_State* L) { return PushBool(L, Presence() != nullptr); }

int LoadAccountData(lua_State* L) {
  // The comma expression runs the operation and then yields 0, the number of results; the other
  // commands below use the same form.
  return With(L, [](Connection& c, lua_State*) { return c.LoadAccountData(), 0; });
}

int Login(lua_State* L) {
  return With(L, [](Connection& c, lua_State*) { return c.Login(), 0; });
}

int Logout(lua_State* L) {
  return With(L, [](Connection& c, lua_State*) { return c.Logout(), 0; });
}

int IsUserLoggedIn(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return PushBool(S, c.LoggedIn()); });
}

int GetLoggedInProfileID(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // Sign-extended to 64 bits, in memory order.
    const int64_t id = c.ProfileId();
    uint8_t bytes[8];
    std::memcpy(bytes, &id, sizeof bytes);
    // The script receives an eight-byte block with the user id metatable, not a number. A profile
    // id of -1 becomes eight bytes of 0xFF.
    PushIdBlock(S, bytes, sizeof bytes, kUserIdMetatable);
    return 1;
  });
}

// Looks only at the text, so it needs neither a connection nor its lock.
int IsEmailValid(lua_State* L) { return PushBool(L, lobby::IsValidPresenceEmail(Text(L, 1))); }

// (current password, new password)
int ChangeAccountPassword(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // The passwords are held in named strings, not passed as temporaries, so that these copies can
    // be wiped after the call.
    std::string current = Text(S, 1);
    std::string typed = Text(S, 2);
    c.ChangeAccountPassword(current, typed);
    WipeSecret(current);
    WipeSecret(typed);
    return 0;
  });
}

int SetStorePassword(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return c.SetStorePassword(ScriptFlag(S, 1)), 0; });
}

int CheckAccount(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return c.CheckAccount(Text(S, 1)), 0; });
}

int CreateAccount(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // Argument 3 is the secret and is the one copy wiped here; 1 and 2 are ordinary texts and 4 is
    // a flag.
    std::string typed = Text(S, 3);
    c.CreateAccount(Text(S, 1), Text(S, 2), typed, ScriptFlag(S, 4));
    WipeSecret(typed);
    return 0;
  });
}

int DeleteAccount(lua_State* L) {
  return With(L, [](Connection& c, lua_State*) { return c.DeleteAccount(), 0; });
}

int GetNumAccounts(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return PushInt(S, lua_Integer(c.Accounts().size())); });
}

int GetAccountEmail(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // Without a current account the script gets no result, which is distinct from an account whose
    // email is an empty string.
    const auto* a = c.CurrentAccount();
    return a ? PushText(S, a->email) : 0;
  });
}

int GetAccountProfileName(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    const auto* p = c.CurrentProfile();
    return p ? PushText(S, p->nick) : 0;
  });
}

int GetProfileUniqueNick(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    const auto* p = c.CurrentProfile();
    return p ? PushText(S, p->uniqueNick) : 0;
  });
}

int RegisterUniqueNick(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return c.RegisterUniqueNick(Text(S, 1)), 0; });
}

int CreateProfile(lua_State* L) {
  // A second argument is read and ignored.
  return With(L, [](Connection& c, lua_State* S) { return c.CreateProfile(Text(S, 1)), 0; });
}

int DeleteProfile(lua_State* L) {
  return With(L, [](Connection& c, lua_State*) { return c.DeleteProfile(), 0; });
}

int GetNumProfiles(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    const auto* a = c.CurrentAccount();
    // No current account counts as 0 profiles, so scripts can compare the answer without testing
    // for nil.
    return PushInt(S, a ? lua_Integer(a->profiles.size()) : 0);
  });
}

int GetNumValidProfiles(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return PushInt(S, c.CountValidProfiles()); });
}

int FindProfile(lua_State* L) {
  // Shifts the connection's index to the script's: 0 is answered as 1, and -1 would be answered as
  // 0.
  return With(L, [](Connection& c, lua_State* S) { return PushInt(S, c.FindProfile(Text(S, 1)) + 1); });
}

int SetCurrentAccount(lua_State* L) {
  // A script's 1 selects index 0. A missing or non-numeric argument reads as 0 and is passed on as
  // -1.
  return With(L, [](Connection& c, lua_State* S) { return c.SetCurrentAccount(Integer(S, 1) - 1), 0; });
}

int SetCurrentProfile(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return c.SetCurrentProfile(Integer(S, 1) - 1), 0; });
}

int GetStorePassword(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    const auto* a = c.CurrentAccount();
    // False both when there is no current account and when the account doesn't store its password.
    return PushBool(S, a && a->storePassword);
  });
}

int GetAccountProfiles(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // The form is chosen by the number of arguments, not their values: (text, nil) still counts as
    // two and passes an empty second text. With one argument, that argument is the secret.
    const int given = lua_gettop(S);
    if (given >= 2) {
      std::string typed = Text(S, 2);
      c.GetAccountProfiles(Text(S, 1), typed);
      WipeSecret(typed);
    } else if (given == 1) {
      std::string typed = Text(S, 1);
      c.GetAccountProfiles(typed);
      WipeSecret(typed);
    } else {
      c.GetAccountProfiles();
    }
    return 0;
  });
}

int CanCreateAccount(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // The limit is exclusive: at kMaxAccounts accounts the answer turns false.
    return PushBool(S, c.Accounts().size() < size_t(Connection::kMaxAccounts));
  });
}

int CanCreateProfile(lua_State* L) {
  return With(L,
              [](Connection& c, lua_State* S) { return PushBool(S, c.CountValidProfiles() < Connection::kMaxProfiles); });
}

int SetControllerId(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) {
    // The argument is treated as a flag, so the id passed on is 0 or 1; a script's 3 becomes 1.
    c.SetControllerId(lua_isnoneornil(S, 1) ? 0 : (ScriptFlag(S, 1) ? 1 : 0));
    return 0;
  });
}

int GetLoggedInControllerId(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return PushInt(S, c.ControllerId()); });
}

int GetLastError(lua_State* L) {
  return With(L, [](Connection& c, lua_State* S) { return PushInt(S, c.LastError()); });
}

int CreateOnlinePresence(lua_State*) {
  // Must work when no connection exists yet, a case in which With would do nothing.
  PresenceConnection::Acquire();
  return 0;
}

int DeleteOnlinePresence(lua_State*) {
  // The test makes a call without a connection harmless to the reference count.
  if (Presence()) PresenceConnection::Release();
  return 0;
}

}  // namespace

void InstallNetworkPresenceHooks() {
  // Stored as functions so that the network's script code can count references without depending
  // on the connection's class.
  auto& hooks = ScriptMakers().presence;
  hooks.acquire = [] { PresenceConnection::Acquire(); };
  hooks.release = [] { PresenceConnection::Release(); };
  hooks.references = [] { return int32_t(PresenceConnection::References()); };
}

bool ScriptFlag(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return false;
  // Numbers are tested before Lua's own truth rule, under which 0 is true. The string "0" is not
  // of number type, so it goes by that rule and is true.
  if (lua_type(L, index) == LUA_TNUMBER) return lua_tonumber(L, index) != 0;
  return lua_toboolean(L, index) != 0;
}

void RegisterOnlinePresenceScript(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"HasInstance", HasInstance},
      {"LoadAccountData", LoadAccountData},
      {"Login", Login},
      {"Logout", Logout},
      {"IsUserLoggedIn", IsUserLoggedIn},
      {"GetLoggedInProfileID", GetLoggedInProfileID},
      {"IsEmailValid", IsEmailValid},
      {"ChangeAccountPassword", ChangeAccountPassword},
      {"SetStorePassword", SetStorePassword},
      {"CheckAccount", CheckAccount},
      {"CreateAccount", CreateAccount},
      {"DeleteAccount", DeleteAccount},
      {"GetNumAccounts", GetNumAccounts},
      {"GetAccountEmail", GetAccountEmail},
      {"GetAccountProfileName", GetAccountProfileName},
      {"GetProfileUniqueNick", GetProfileUniqueNick},
      {"RegisterUniqueNick", RegisterUniqueNick},
      {"CreateProfile", CreateProfile},
      {"DeleteProfile", DeleteProfile},
      {"GetNumProfiles", GetNumProfiles},
      {"GetNumValidProfiles", GetNumValidProfiles},
      {"FindProfile", FindProfile},
      {"SetCurrentAccount", SetCurrentAccount},
      {"SetCurrentProfile", SetCurrentProfile},
      {"GetStorePassword", GetStorePassword},
      {"GetAccountProfiles", GetAccountProfiles},
      {"CanCreateAccount", CanCreateAccount},
      {"CanCreateProfile", CanCreateProfile},
      {"SetControllerId", SetControllerId},
      {"GetLoggedInControllerId", GetLoggedInControllerId},
      {"GetLastError", GetLastError},
  };
  // Scripts see these codes by name only through this list, so a code that is added or changed
  // elsewhere has to be entered here too.
  static const struct {
    const char* name;
    int value;
  } kConstants[] = {
      {"GP_NO_ERROR", 0},
      {"GP_LOGIN_BAD_PASSWORD", 260},
      {"GP_FORCED_DISCONNECT", 6},
      {"GP_LOGIN_TIMEOUT", 257},
      {"GP_LOGIN_BAD_NICK", 258},
      {"GP_LOGIN_BAD_EMAIL", 259},
      {"GP_LOGIN_BAD_PROFILE", 261},
      {"GP_LOGIN_PROFILE_DELETED", 262},
      {"GP_LOGIN_CONNECTION_FAILED", 263},
      {"GP_LOGIN_SERVER_AUTH_FAILED", 264},
      {"GP_NEWUSER_BAD_PASSWORD", 514},
      {"GP_NEWUSER_BAD_NICK", 513},
      {"GP_NEWPROFILE_BAD_NICK", 1025},
      {"GP_NEWPROFILE_BAD_OLD_NICK", 1026},
      {"GP_ADDBUDDY_BAD_FROM", 1537},
      {"GP_ADDBUDDY_BAD_NEW", 1538},
      {"GP_ADDBUDDY_ALREADY_BUDDY", 1539},
      {"GP_AUTHADD_BAD_FROM", 1793},
      {"GP_AUTHADD_BAD_SIG", 1794},
      {"GP_CONNECTION_CLOSED", 7},
      {"GP_UNIQUENICK_RESERVED", 4097},
  };
  lua_newtable(L);
  for (const luaL_Reg& f : kFunctions) {
    // Each value is pushed above the table, which is then at -2; lua_setfield pops the value, so
    // the table is on top again for the next entry.
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  for (const auto& c : kConstants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  // Pops the finished table, leaving the stack as it was on entry. The two functions below become
  // globals outside the table, so scripts can call them before any connection exists.
  lua_setglobal(L, "OnlinePresence");
  lua_register(L, "CreateOnlinePresence", CreateOnlinePresence);
  lua_register(L, "DeleteOnlinePresence", DeleteOnlinePresence);
}

}  // namespace vv

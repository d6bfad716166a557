/*
 * Gives menu scripts a global table whose function sets up a race and asks for its start through
 * the message queue.
 */
#include "gui/CareerMenuScript.h"

#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "gui/GuiFrontEnd.h"
#include "script/Lua.h"

namespace vv {

namespace {

int StartNextRace(lua_State* L) {
  const bool ready = GuiFrontEnd::SetupCareerRace();
  // Posted only after a successful setup; the script's answer ignores a missing queue.
  if (MessageQueue* queue = MessageQueue::Instance(); ready && queue) queue->PostId(EVENT_RACE_BEGIN);
  lua_pushboolean(L, ready);
  return 1;
}

}  // namespace

void RegisterCareerMenuScript(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, StartNextRace);
  lua_setfield(L, -2, "StartNextRace");
  lua_setglobal(L, "Career");
}

}  // namespace vv

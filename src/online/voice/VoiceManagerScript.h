#pragma once

// The script classes of voice chat: "VoiceManager" (the one manager) and
// "VoiceManagerPlayer" (each voice player). Both objects belong to the
// program: collecting their userdata deletes nothing. A player or manager
// the scripts asked for that does not exist is nil.

#include "script/Lua.h"

namespace vv {

class VoiceManager;
class VoicePlayer;

void RegisterVoiceScriptClasses(lua_State* L);
// Push the object (nil for null).
void PushVoiceManager(lua_State* L, VoiceManager* manager);
void PushVoicePlayer(lua_State* L, VoicePlayer* player);

}  // namespace vv

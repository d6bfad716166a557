#include "game/replication/ReplicatedArray.h"

namespace vv {

// Stand-in: the script proxy of replicated arrays, which the script view of replicated objects brings.
void PushReplicatedArray(lua_State* L, ReplicatedMember&) { lua_pushnil(L); }

}  // namespace vv

#pragma once

// What the online layer adds to the network's script registration: the
// voice manager's classes, the friends list's table, the online services'
// table and the online session list's join methods. Start-up installs them
// once; the network's registration runs them for every new script state.

namespace vv {

void InstallOnlineScriptClasses();

}  // namespace vv

/*
 * Stores four registration functions in the shared record that ScriptClasses() returns. Nothing is
 * registered here, so this must run before the network's registration uses that record.
 */
#include "online/OnlineNetworkScript.h"

#include "net/NetworkScript.h"
#include "online/FriendsList.h"
#include "online/OnlineServiceManager.h"
#include "online/OnlineSessionList.h"
#include "online/voice/VoiceManagerScript.h"

namespace vv {

void InstallOnlineScriptClasses() {
  NetworkScriptClasses& classes = ScriptClasses();
  classes.voice = RegisterVoiceScriptClasses;
  classes.friends = FriendsList::RegisterScript;
  classes.onlineServices = OnlineServiceManager::RegisterOnlineScript;
  classes.onlineSessionList = RegisterOnlineSessionListMethods;
}

}  // namespace vv

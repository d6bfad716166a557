#include "online/OnlineNetworkScript.h"

#include "net/NetworkScript.h"
#include "online/OnlineServiceManager.h"
#include "online/OnlineSessionList.h"
#include "online/StandInNetworkScriptClasses.h"
#include "online/voice/VoiceManagerScript.h"

namespace vv {

void InstallOnlineScriptClasses() {
  NetworkScriptClasses& classes = ScriptClasses();
  classes.voice = RegisterVoiceScriptClasses;
  classes.friends = RegisterFriendsScript;
  classes.onlineServices = OnlineServiceManager::RegisterOnlineScript;
  classes.onlineSessionList = RegisterOnlineSessionListMethods;
}

}  // namespace vv

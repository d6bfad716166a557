// velvane2: the game. For now it brings up the services that exist and
// leaves; each subsystem joins the start-up as it is built.

#include <cstdio>

#include "core/FatalError.h"
#include "core/SmallBlockHeap.h"
#include "core/Timer.h"
#include "platform/MessageBox.h"

int main(int /*argc*/, char** /*argv*/) {
  vv::SetFatalDisplay(&vv::platform::ShowErrorBox);
  vv::GetSmallBlockHeap();
  vv::Timer timer;
  std::printf("Velvane 2: core services are up; the game itself is not built yet.\n");
  return 0;
}

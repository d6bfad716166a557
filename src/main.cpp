// velvane2: the game. For now it brings up the services that exist and
// leaves; each subsystem joins the start-up as it is built.

#include <cstdio>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "core/SmallBlockHeap.h"
#include "core/Timer.h"
#include "platform/MessageBox.h"

int main(int /*argc*/, char** /*argv*/) {
  vv::SetFatalDisplay(&vv::platform::ShowErrorBox);
  vv::GetSmallBlockHeap();
  vv::Timer timer;
  // The game's data: the archives of the list files, patches last so that
  // they override; then the property database, which may come from them.
  int mounted = vv::MountArchiveList("filesystem");
  mounted += vv::MountArchiveList("patch");
  std::printf("Velvane 2: %d archive%s mounted.\n", mounted, mounted == 1 ? "" : "s");
  vv::LoadBinaryDatabase(vv::kPropertyDbPath);
  std::printf("Velvane 2: core services are up; the game itself is not built yet.\n");
  vv::ShutdownFileSystem();
  vv::UnloadPropertyDatabase();
  return 0;
}

#pragma once

#include "core/File.h"

namespace vv::test {

// Makes a Fake the program's archive manager, held by the file system as a
// mounted archive's manager is, until ShutdownFileSystem. Later mounts make
// the archives' own manager again.
template <class Fake>
Fake* MountFakeArchives() {
  ShutdownFileSystem();
  ArchiveManager::Install<Fake>();
  auto* fake = static_cast<Fake*>(ArchiveManager::Acquire());
  ArchiveManager::Install(nullptr);
  return fake;
}

}  // namespace vv::test

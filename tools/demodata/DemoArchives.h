#pragma once

// The demo game's files served from memory as the mounted archives would
// serve them, so that tests and benchmarks can load a car (or change one of
// its files) without building the archive.

#include <deque>
#include <memory>
#include <string>

#include "DemoCar.h"
#include "DemoFiles.h"
#include "core/File.h"
#include "core/MemoryStream.h"

namespace vv::demo {

class DemoArchives : public ArchiveManager {
 public:
  Stream* OpenFile(const char* path, uint32_t flags) override;
  bool HasFile(const char* path) override;
  bool HasPendingReads() override { return false; }

  // The files under the folder (a path ending in '/').
  void Add(const std::string& folder, const DemoFiles& in);
  // A path as the archives compare it: lower case, forward slashes.
  static std::string Normal(std::string path);

  DemoFiles files;  // by normal path

 private:
  std::deque<std::unique_ptr<MemoryStream>> streams_;
};

// The demo cars ("data/cars/car01/" to "car06/") and the shared tyre models.
inline constexpr int kDemoCars = 6;
inline constexpr int kDemoTireModels = 3;

// The demo cars from their sources under the demo source folder (the
// first from `changed` when given), the shared car files and the drivers;
// false with the reason when a builder refuses them.
bool BuildDemoCarFolders(const std::string& demoSourceDir, const DemoCarSources* changed, DemoArchives& out,
                         std::string& error);

}  // namespace vv::demo

#pragma once

// The demo car's source files as the data tool reads them from demo/.

#include <string>

#include "DemoCar.h"
#include "../support/TempDir.h"
#include "TestPaths.h"

namespace vv::test {

inline demo::DemoCarSources DemoCarSources() {
  const std::string dir = std::string(VELVANE_DEMO_SOURCE_DIR) + "cars/car01/";
  demo::DemoCarSources s;
  s.bodyModel = ReadWholeFile(dir + "body.model");
  s.wipersModel = ReadWholeFile(dir + "wipers.model");
  s.panelsIni = ReadWholeFile(dir + "panels.ini");
  s.bodyIni = ReadWholeFile(dir + "body.ini");
  s.lightsIni = ReadWholeFile(dir + "lights.ini");
  return s;
}

}  // namespace vv::test

/*
 * Builds the demo cars' files in memory and serves them by path. BuildDemoCarFolders reads the
 * sources from disk, runs the builders and hands each result to Add, after which OpenFile and
 * HasFile find the files. Paths go through Normal both when stored and when looked up, so either
 * slash and either case will match.
 */
#include "DemoArchives.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DemoCar.h"
#include "DemoCarShape.h"
#include "DemoDriver.h"

namespace vv::demo {

namespace {

// A file that cannot be opened gives an empty string, not an error; for wipers.model that means a
// car built without wipers.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string DemoArchives::Normal(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

Stream* DemoArchives::OpenFile(const char* path, uint32_t) {
  auto it = files.find(Normal(path));
  if (it == files.end()) return nullptr;
  // The archive keeps each stream it opens, so the returned pointer is not the caller's to delete.
  streams_.push_back(std::make_unique<MemoryStream>(it->second.data(), it->second.size()));
  return streams_.back().get();
}

bool DemoArchives::HasFile(const char* path) { return files.count(Normal(path)) != 0; }

void DemoArchives::Add(const std::string& folder, const DemoFiles& in) {
  // A file already stored under the same normal path is replaced.
  for (const auto& [name, bytes] : in) files[Normal(folder + name)] = bytes;
}

bool BuildDemoCarFolders(const std::string& demoSourceDir, const DemoCarSources* changed, DemoArchives& out,
                         std::string& error) {
  DemoCarSources sources;
  if (changed) {
    sources = *changed;
  } else {
    const std::string dir = demoSourceDir + "cars/car01/";
    sources.bodyModel = ReadText(dir + "body.model");
    sources.wipersModel = ReadText(dir + "wipers.model");
    sources.panelsIni = ReadText(dir + "panels.ini");
    sources.bodyIni = ReadText(dir + "body.ini");
    sources.lightsIni = ReadText(dir + "lights.ini");
  }
  DemoFiles car, shared, drivers;
  std::vector<std::string> moreTires;
  for (int n = 1; n <= kDemoTireModels - 1; ++n)
    moreTires.push_back(ReadText(demoSourceDir + "cars/shared/tire_" + std::to_string(n) + ".model"));
  // Nothing reaches `out` until these three have succeeded, but a shaped car refused later leaves
  // the earlier cars in it.
  if (!BuildDemoCar(sources, car, error) ||
      !BuildDemoCarShared(ReadText(demoSourceDir + "cars/shared/tire_0.model"), shared, error, moreTires) ||
      !BuildDemoDriver(drivers, error))
    return false;
  out.Add("data/cars/car01/", car);
  // The cars described by their shapes.
  for (int n = 2; n <= kDemoCars; ++n) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "car%02d/", n);
    CarShape shape;
    DemoFiles files;
    if (!ReadCarShape(ReadText(demoSourceDir + "cars/" + folder + "shape.lua"), folder + std::string("shape.lua"), shape,
                      error) ||
        !BuildDemoCar(CarBodySources(shape), files, error))
      return false;
    out.Add(std::string("data/cars/") + folder, files);
  }
  out.Add("data/cars/shared/", shared);
  out.Add("data/drivers/", drivers);
  return true;
}

}  // namespace vv::demo

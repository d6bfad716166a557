#pragma once

// What the career's tests stand on: a property database of ten cars (the
// garage's catalogue; cars 0-4 "Beginner", 5-7 "Amateur", 8 "Stunt", 9
// "Bonus") and the side missions' targets, and a career structure read
// into a profile from script text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PropertyDbTestUtil.h"
#include "ScriptTestUtil.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "career/PlayerProfile.h"
#include "core/PropertyDbFile.h"
#include "script/ScriptState.h"

namespace vv::test {

// The side missions' targets.
inline constexpr const char* kMissionsSource =
    "Settings = { FunnyMissions = { NumFastestLap = int(2), NumSlam = int(3), NumCrashOut = int(1),"
    " NumBestWrecker = int(2), NumDerbyWin = int(1), NumStunt2ndOrBetter = int(1) } }";

inline std::string CareerCarsSource() {
  std::string cars = "Velvane2 = { Cars = { Car = tableref{";
  std::string groups[4];
  const char* const names[4] = {"Beginner", "Amateur", "Stunt", "Bonus"};
  for (int i = 0; i < 10; ++i) {
    const int g = i < 5 ? 0 : i < 8 ? 1 : i == 8 ? 2 : 3;
    cars += "\"Velvane2.Cars." + std::string(names[g]) + ".Car" + std::to_string(i) + "\", ";
    groups[g] += "Car" + std::to_string(i) + " = { Price = int(" + std::to_string(1000 * (i + 1)) + ") }, ";
  }
  cars += "}, ";
  for (int g = 0; g < 4; ++g) cars += std::string(names[g]) + " = { " + groups[g] + "}, ";
  return cars + "} }\n" + kMissionsSource;
}

// Holds the ten-car database for a fixture's life; a base class, so that
// the database is there before the fixture's members are made.
struct CareerCars {
  CareerCars() { LoadDbSource(CareerCarsSource().c_str()); }
  ~CareerCars() { FreePropertyDb(); }
};

// The demo game's database, compiled from its source.
struct DemoDatabase {
  DemoDatabase() {
    std::ifstream file(VELVANE_DEMO_DATABASE_SOURCE);
    std::stringstream text;
    text << file.rdbuf();
    LoadDbSource(text.str().c_str());
  }
  ~DemoDatabase() { FreePropertyDb(); }
};

// A fresh folder that is the working folder while it lives: a save device
// made after it keeps its saves there.
struct WorkInTempDir {
  WorkInTempDir() : previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.Path()); }
  ~WorkInTempDir() { std::filesystem::current_path(previous); }
  TempDir dir;
  std::filesystem::path previous;
};

// Runs the class tables and reads them into the profile.
inline void ReadStructure(PlayerProfile& profile, const char* classes) {
  ScriptState state("classes");
  RunScript(state, classes, "classes");
  profile.ReadCareerStructure(state.State());
}

}  // namespace vv::test

/*
 * Builds a property database from text held in the code: the source is parsed into a table tree,
 * the tree is written out as a binary image, and the image is loaded as the program's database.
 */
#pragma once

// The small car and upgrade catalogue the career's fuzz targets run on:
// eight cars in the garage classes, four upgrades, and the side missions'
// targets.

#include <string>
#include <vector>

#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::fuzz {

inline void LoadCareerGarageDb() {
  // Each tableref entry is the full dotted path of a table defined below it, so renaming or moving
  // a table means changing both places. Cars D to H have no Upgrades field.
  static const char* const kSource = R"(
Velvane2 = {
  Cars = {
    Car = tableref{"Velvane2.Cars.Beginner.A", "Velvane2.Cars.Beginner.B", "Velvane2.Cars.Amateur.C",
                   "Velvane2.Cars.Amateur.D", "Velvane2.Cars.Professional.E", "Velvane2.Cars.Professional.F",
                   "Velvane2.Cars.Stunt.G", "Velvane2.Cars.Bonus.H"},
    Beginner = { A = { Price = int(100), Upgrades = byte{15} }, B = { Price = int(200), Upgrades = byte{3} } },
    Amateur = { C = { Price = int(300), Upgrades = byte{12} }, D = { Price = int(400) } },
    Professional = { E = { Price = int(500) }, F = { Price = int(600) } },
    Stunt = { G = { Price = int(700) } },
    Bonus = { H = { Price = int(800) } },
  },
  Upgrades = {
    Upgrade = tableref{"Velvane2.Upgrades.U1", "Velvane2.Upgrades.U2", "Velvane2.Upgrades.U3", "Velvane2.Upgrades.U4"},
    U1 = { Group = int(1), Level = int(1), RpmLimit = int(10) },
    U2 = { Group = int(1), Level = int(2), RpmLimit = int(20) },
    U3 = { Weight = int(-50) },
    U4 = { Brakes = int(10), Handling = int(5) },
  },
}
Settings = { FunnyMissions = { NumFastestLap = int(2), NumSlam = int(3), NumCrashOut = int(1),
                               NumBestWrecker = int(2), NumDerbyWin = int(1), NumStunt2ndOrBetter = int(1) } }
)";
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  // Each step runs only if the one before succeeded, so a tree that failed to parse is not written
  // and a failed write is not loaded.
  if (ParsePropertyDbSource(kSource, &root, &error) && WritePropertyDb(root, &bytes, &error))
    LoadPropertyDbImage(bytes, &error);
}

}  // namespace vv::fuzz

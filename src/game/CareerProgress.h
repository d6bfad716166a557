#pragma once

// The career fields of the player's profile that the game object reads and
// writes directly after a race: money, the class and the cup or event being
// played, the unlock bit sets, the side missions, the finishing statistics
// and the cup in progress, which is saved with the profile so that a
// reloaded profile resumes its cup.

#include <cstdint>

namespace vv {

inline constexpr int kCareerClasses = 4;  // 1..3 and the finals
inline constexpr int kFinalsClass = 4;
inline constexpr int kCupDrivers = 8;
inline constexpr int kCupRaces = 12;
inline constexpr uint8_t kNoPosition = 255;  // and "locked" in a lock byte
inline constexpr uint8_t kOpenNoPosition = 254;
inline constexpr int32_t kFirstEventSelection = 128;  // event n is n + 127

// The cup in progress, cleared as one block when a cup ends.
struct CupInProgress {
  uint8_t currentRace;  // 1-based, 0: none
  uint8_t points[kCupDrivers];
  uint8_t positions[kCupDrivers][kCupRaces];  // driver-major
  uint8_t raceFlags[kCupRaces];               // bit 0 locked, bit 1 completed
};
static_assert(sizeof(CupInProgress) == 117, "the profile's cup bytes");

struct CareerProgress {
  int32_t money;
  int32_t prizeMoneyTotal;
  int32_t bonusMoneyTotal;
  int32_t currentClass;
  // A cup below 128, event + 127 from 128, 0: none.
  int32_t activeSelection;
  // The garage car chosen for the career: car index + 1, 0 when none.
  int32_t selectedCar;
  int32_t charType;
  char16_t name[16];
  uint32_t stuntMedals;  // bit (kind - 1)
  uint8_t classLocks;    // bit (class - 1), bit 3 the finals
  uint8_t classAwards;   // the award car of the class was given
  // Side missions and their targets.
  int32_t fastestLaps, bestWreckers;
  int32_t numFastestLap, numBestWrecker;
  // Finishing statistics of career races.
  int32_t golds, silvers, bronzes;
  uint32_t positionSum, racesFinished;
  int32_t cupRestarts;
  CupInProgress cup;
  // The race last played: class, selection and cup race.
  uint8_t savedClass, savedSelection, savedRace;
  // The driver's look and difficulty, as the menus number them.
  uint8_t gender, helmet, suit, difficulty;
  int32_t autosaveEnabled;
  uint8_t autosaveSlot;
  int32_t welcomeShown[3];
  int32_t moneySpentCars, moneySpentUpgrades;
  // Times the driver was thrown out and how far he flew in all (metres).
  int32_t ragdolled;
  float ragdollDistance;
  // The other side missions and the set of those completed.
  int32_t slams, crashOuts, derbyWins;
  uint16_t completedMissions;

  int32_t ActiveCup() const { return activeSelection < kFirstEventSelection ? activeSelection : 0; }
  int32_t ActiveEvent() const {
    return activeSelection >= kFirstEventSelection ? activeSelection - (kFirstEventSelection - 1) : 0;
  }
  bool IsClassLocked(int32_t cls) const { return cls >= 1 && cls <= 8 && (classLocks >> (cls - 1) & 1) != 0; }
  bool IsClassAwarded(int32_t cls) const { return cls >= 1 && cls <= 8 && (classAwards >> (cls - 1) & 1) != 0; }
};

}  // namespace vv

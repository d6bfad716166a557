#pragma once

// What the game object needs of the player's profile, which it embeds for
// its whole life: the profile's record tables cleared when it is made, the
// profile reset to its defaults once the settings files are read, the
// local player's statistics, and the career after a race: the fields it
// reads and writes directly (game/CareerProgress.h), money, the positions
// and locks of each class's cups and events, its sub-classes and the
// garage's locked cars. Classes are 1 to 4 (4 the finals); cups, events,
// sub-classes and cars as the career numbers them (cars from 0). A profile
// without a career structure has no cups, events or sub-classes and no
// locked cars. The career subsystem implements it; start-up installs it.

#include <cstdint>
#include <vector>

#include "game/CareerProgress.h"
#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

class GameProfile : public RefCounted<GameProfile> {
 public:
  virtual ~GameProfile() = default;
  // Empties the two record tables kept with the profile.
  virtual void ResetRecordTables() = 0;
  // The profile's defaults: no name, no progress, the default options.
  virtual void Reset() = 0;
  // The career structure from the class tables that the classes script
  // defines in the main script state; read once, when the game first runs
  // that script.
  virtual void ReadCareerStructure(lua_State* /*L*/) {}
  // The local player's statistics of career races, in metres: the distance
  // driven and the distance its thrown driver flew.
  virtual void AddDrivenDistance(float metres) = 0;
  virtual void AddEjectionDistance(float metres) = 0;
  // One more time the driver was thrown out.
  virtual void CountEjection() = 0;

  CareerProgress& Career() { return career_; }
  const CareerProgress& Career() const { return career_; }

  // Money won; each tells the menus that the money changed. Amounts come
  // from the scripts' tables: a sum an int cannot hold stays at its limit.
  virtual void AddPrizeMoney(int32_t amount) {
    career_.money = AddHeld(career_.money, amount);
    career_.prizeMoneyTotal = AddHeld(career_.prizeMoneyTotal, amount);
  }
  virtual void AddBonusMoney(int32_t amount) {
    career_.money = AddHeld(career_.money, amount);
    career_.bonusMoneyTotal = AddHeld(career_.bonusMoneyTotal, amount);
  }
  static int32_t AddHeld(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
  }

  virtual int32_t NumCups(int32_t /*cls*/) const { return 0; }
  virtual int32_t NumEvents(int32_t /*cls*/) const { return 0; }
  virtual int32_t NumSubClasses(int32_t /*cls*/) const { return 0; }
  // The sub-class listing the cup, 0 when none.
  virtual int32_t GetCupSubClass(int32_t /*cls*/, int32_t /*cup*/) const { return 0; }
  virtual int32_t SubClassMoneyAward(int32_t /*cls*/, int32_t /*subClass*/) const { return 0; }
  // The cars a sub-class unlocks when every one of its cups has a podium.
  virtual std::vector<int32_t> SubClassCarUnlocks(int32_t /*cls*/, int32_t /*subClass*/) const { return {}; }

  // Best positions 1 to 8, kNoPosition when none.
  virtual int32_t GetCupPosition(int32_t /*cls*/, int32_t /*cup*/) const { return kNoPosition; }
  virtual void SetCupPosition(int32_t /*cls*/, int32_t /*cup*/, int32_t /*position*/) {}
  virtual int32_t GetEventPosition(int32_t /*cls*/, int32_t /*event*/) const { return kNoPosition; }
  virtual void SetEventPosition(int32_t /*cls*/, int32_t /*event*/, int32_t /*position*/) {}
  virtual bool IsCupLocked(int32_t /*cls*/, int32_t /*cup*/) const { return false; }
  virtual bool IsEventLocked(int32_t /*cls*/, int32_t /*event*/) const { return false; }
  // Opening keeps no position.
  virtual void SetCupLocked(int32_t /*cls*/, int32_t /*cup*/, bool /*locked*/) {}
  virtual void SetEventLocked(int32_t /*cls*/, int32_t /*event*/, bool /*locked*/) {}
  // The worst best position over the cups (of a sub-class): kNoPosition
  // while one has none, 0 without cups.
  virtual int32_t GetWorstCupPosition(int32_t /*cls*/) const { return 0; }
  virtual int32_t GetWorstSubClassPosition(int32_t /*cls*/, int32_t /*subClass*/) const { return 0; }
  virtual void UnlockSubClassCups(int32_t /*cls*/, int32_t /*subClass*/) {}
  // Counts a cup restart and forgets the selection and the cup in progress.
  virtual void ResetActiveCup() {
    ++career_.cupRestarts;
    career_.activeSelection = 0;
    career_.cup = CupInProgress{};
  }
  // Side missions counted up to their targets.
  virtual void CountSlam() {}
  virtual void CountCrashOut() {}
  virtual void CountDerbyWin() {}

  // The garage: its cars (0 .. count - 1), each with its career class
  // (1-3, 4 and 5 the special classes, 0 none) and skin; a locked car is
  // unlocked and counted once.
  virtual int32_t NumGarageCars() const { return 0; }
  virtual int32_t GarageCarClass(int32_t /*car*/) const { return 0; }
  // The class (1-3) whose computer drivers race against the car.
  virtual int32_t GarageCarAiClass(int32_t car) const { return GarageCarClass(car); }
  virtual int32_t GarageCarSkin(int32_t /*car*/) const { return 1; }
  virtual bool IsCarLocked(int32_t /*car*/) const { return false; }
  virtual void UnlockCar(int32_t /*car*/) {}
  virtual void UnlockCarsOfClass(int32_t /*cls*/) {}

 protected:
  CareerProgress career_{};
};

}  // namespace vv

/*
 * Reads a cup's prizes and unlocks from the class scripts into the race's data, then turns a
 * finished career race into money, unlocks and stored places in the profile. ReadCupRewards must
 * come first, because UpdateCareerAfterRace takes its prices from the awards and then overwrites
 * the car fields with what was really won. The running cup is kept separately: StoreCupProgress
 * packs it into the profile's bytes after a race, and RestoreCupProgress feeds those bytes back to
 * the cup manager.
 */
#include "game/flow/CareerAwards.h"

#include <algorithm>
#include <vector>

#include "game/GameCareer.h"
#include "game/GameProfile.h"
#include "game/flow/RaceData.h"
#include "game/rules/PlayerRecord.h"
#include "script/ScriptNumber.h"

namespace vv {

namespace {

// Places count from 1 and lower is better, so a podium is a place of at most this.
constexpr int32_t kPodium = 3;
constexpr int kMaxListedCars = 12;
constexpr int kCupUnlockCars = 8;

int32_t IntField(lua_State* L, int table, const char* key, int32_t fallback) {
  lua_getfield(L, table, key);
  const int32_t value = ScriptNumberToInt(L, -1, fallback);
  lua_pop(L, 1);
  return value;
}

// Entries 1..8 of the list field `key`, when it is a table.
void ReadEight(lua_State* L, int table, const char* key, int32_t (&out)[kMaxRacePlayers]) {
  // When the field is no table, `out` keeps what it held.
  lua_getfield(L, table, key);
  if (lua_istable(L, -1))
    for (int i = 0; i < kMaxRacePlayers; ++i) {
      lua_rawgeti(L, -1, i + 1);
      out[i] = ScriptNumberToInt(L, -1, 0);
      lua_pop(L, 1);
    }
  lua_pop(L, 1);
}

// Cars listed by a race's awards, at most 12; a car of an unlock list is
// listed (and counted by the garage) only when it was locked.
struct CarList {
  std::vector<int32_t> cars;

  // A negative number stands for no car. A car named by two lists is listed once, since the first
  // unlock makes the second call return early.
  void UnlockLocked(GameProfile& profile, int32_t car) {
    if (car < 0 || !profile.IsCarLocked(car)) return;
    profile.UnlockCar(car);
    Add(car);
  }
  void Add(int32_t car) {
    // A thirteenth car is left off the list, though its unlock stands. This limit also bounds the
    // copy into awards.UnlockCar at the end of UpdateCareerAfterRace.
    if (int(cars.size()) < kMaxListedCars) cars.push_back(car);
  }
};

// The position's entry of an 8-place table, 0 outside 1..8.
int32_t ByPlace(const int32_t (&table)[kMaxRacePlayers], int32_t position) {
  // Place 2 reads table[1]. An unplaced player's 0 gives no money instead of reading before the
  // table.
  return position >= 1 && position <= kMaxRacePlayers ? table[position - 1] : 0;
}

}  // namespace

// Classes count from 1; a number out of range gives null, which ReadCupRewards checks for before
// its lookup.
const char* CareerClassName(int32_t cls) {
  static const char* const kNames[kCareerClasses] = {"ClassC", "ClassB", "ClassA", "Finals"};
  return cls >= 1 && cls <= kCareerClasses ? kNames[cls - 1] : nullptr;
}

// Walks from the class table to its list and on to entry `number`, counted from 1 as Lua does. The
// stack height noted on entry is restored at the end, so the tables on the way need no pops of
// their own. A missing class or list leaves no award car or no unlocks; the winnings and bonuses
// are written only when the entry is there.
void ReadCupRewards(lua_State* L, const char* className, const char* list, int32_t number, RaceData& race) {
  Awards& awards = race.awards;
  const int top = lua_gettop(L);
  lua_getglobal(L, className ? className : "");
  const bool classTable = lua_istable(L, -1);
  const int cls = lua_gettop(L);
  // This car belongs to the whole class, not to the cup, so it is read from the class table.
  awards.AwardCar = classTable ? IntField(L, cls, "CarAward", -1) : -1;
  std::fill(std::begin(awards.UnlockCar), std::end(awards.UnlockCar), -1);
  awards.NumUnlockCar = 0;
  race.classCupCount = 0;
  // Both branches push exactly one value, so the next test can look at the top of the stack.
  // Indexing a missing class directly would raise a script error.
  if (classTable) lua_getfield(L, cls, list);
  else lua_pushnil(L);
  if (lua_istable(L, -1)) {
    race.classCupCount = int32_t(lua_objlen(L, -1));
    lua_rawgeti(L, -1, number);
  } else {
    lua_pushnil(L);
  }
  if (lua_istable(L, -1)) {
    const int cup = lua_gettop(L);
    lua_getfield(L, cup, "CarUnlock");
    // Only a real number counts here; lua_isnumber would also accept a string that reads as one.
    if (lua_type(L, -1) == LUA_TNUMBER) {
      awards.UnlockCar[0] = ScriptNumberToInt(L, -1, -1);
      awards.NumUnlockCar = 1;
    }
    lua_pop(L, 1);
    ReadEight(L, cup, "RaceWinnings", awards.RaceWinnings);
    ReadEight(L, cup, "CupWinnings", awards.CupWinnings);
    lua_getfield(L, cup, "CrashBonuses");
    if (lua_istable(L, -1)) {
      const int t = lua_gettop(L);
      // Each script key is paired with the field it fills. A new kind of bonus needs a row here
      // and a term in the sum in UpdateCareerAfterRace.
      const std::pair<const char*, int32_t*> bonuses[] = {
          {"SuperFlip", &awards.SuperFlip}, {"Whammo", &awards.Whammo},   {"PowerHit", &awards.PowerHit},
          {"BlastOut", &awards.BlastOut},   {"Wrecked", &awards.Wrecked}, {"Ragdolled", &awards.Ragdolled},
          {"BigAir", &awards.BigAir}};
      for (const auto& [key, field] : bonuses) *field = IntField(L, t, key, 0);
    }
    lua_pop(L, 1);
    lua_getfield(L, cup, "TopDrivers");
    if (lua_istable(L, -1)) {
      const int t = lua_gettop(L);
      const std::pair<const char*, int32_t*> drivers[] = {{"BestWrecker", &awards.BestWrecker},
                                                          {"BlastMaster", &awards.BlastMaster},
                                                          {"FastestLap", &awards.FastestLap},
                                                          {"DareDevil", &awards.DareDevil}};
      for (const auto& [key, field] : drivers) *field = IntField(L, t, key, 0);
    }
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

// Pays for the race first, then, once the cup is finished, records its place and works out what
// that opens. Several unlocks are only noted in locals, where 0 means none (-1 for the car), and
// applied after the checks. The locals reach the awards on every path, so a race that wins nothing
// clears the script's offer. A second call for the same race would pay again.
void UpdateCareerAfterRace(RaceData& race, const PlayerRecord* player1, GameProfile& profile, GameCareer& cupManager) {
  CareerProgress& career = profile.Career();
  PreRace& pre = race.preRace;
  const PostRace& post = race.postRace;
  Awards& awards = race.awards;
  pre.Class = career.currentClass;
  if (player1) {
    awards.NumSuperFlip = player1->superFlips;
    awards.NumWhammo = player1->whammos;
    awards.NumPowerHit = player1->powerHits;
    awards.NumBlastOut = player1->blastOuts;
    awards.NumWrecked = player1->wrecks;
    awards.NumRagdolled = player1->ragdolls;
    awards.NumBigAir = player1->bigAirs;
  }
  // Taken before the first payment, because the total shown is the difference at the end: 5000
  // before and 7500 after gives 2500, whichever prizes made it up.
  const int32_t moneyBefore = career.money;

  int32_t unlockClass = 0, unlockSubClass = 0, unlockEvent = 0, unlockFinals = 0, finalCompleted = 0;
  int32_t subClassWinnings = 0, awardCar = -1;
  bool gameCompleted = false;
  CarList listed;

  if (pre.Mode == GM_CAREER && post.Result == RESULT_FINISHED) {
    if (const int32_t prize = ByPlace(awards.RaceWinnings, post.PlayerPosition[0])) profile.AddPrizeMoney(prize);
    // Stunt and derby races earn no crash bonuses and none of the four driver titles.
    if (race.rulesKind != GR_STUNT && race.rulesKind != GR_DERBY) {
      // The sum is 64-bit because a price times a count can pass the range of an int. Two super
      // flips at 100 and one wreck at 250 make 450.
      const int64_t bonus = int64_t(awards.SuperFlip) * awards.NumSuperFlip + int64_t(awards.Whammo) * awards.NumWhammo +
                            int64_t(awards.PowerHit) * awards.NumPowerHit +
                            int64_t(awards.BlastOut) * awards.NumBlastOut + int64_t(awards.Wrecked) * awards.NumWrecked +
                            int64_t(awards.Ragdolled) * awards.NumRagdolled + int64_t(awards.BigAir) * awards.NumBigAir;
      // Counts and prices come from scripts: what an int cannot hold is
      // held at its limit.
      const int32_t crash = int32_t(std::clamp<int64_t>(bonus, INT32_MIN, INT32_MAX));
      awards.CrashWinnings = GameProfile::AddHeld(awards.CrashWinnings, crash);
      if (crash) profile.AddBonusMoney(crash);
      // The titles pay only when player 1 holds them. The fastest lap goes in as prize money, the
      // other three as bonus money.
      if (post.BestWreckerId == 1 && awards.BestWrecker) profile.AddBonusMoney(awards.BestWrecker);
      if (post.BlastMasterId == 1 && awards.BlastMaster) profile.AddBonusMoney(awards.BlastMaster);
      if (post.FastestLapId == 1 && awards.FastestLap) profile.AddPrizeMoney(awards.FastestLap);
      if (post.DareDevilId == 1 && awards.DareDevil) profile.AddBonusMoney(awards.DareDevil);
    }
    if (cupManager.IsCupFinished()) {
      const int32_t place = cupManager.CupPosition(0);
      const int32_t cls = pre.Class;
      // Event 0 means that a cup was raced; otherwise the place belongs to an event.
      if (pre.Event == 0) {
        const int32_t n = pre.Cup;
        const int32_t sub = profile.GetCupSubClass(cls, n);
        // The worst places are read before the new place is stored and again afterwards, so a
        // reward comes only when the podium line is crossed. A worst place going from 5 to 3 opens
        // the finals cup; a later change from 3 to 2 does not.
        const int32_t worstBefore = profile.GetWorstCupPosition(cls);
        const int32_t subWorstBefore = sub > 0 ? profile.GetWorstSubClassPosition(cls, sub) : 0;
        const int32_t stored = profile.GetCupPosition(cls, n);
        // A worse result in a repeated cup leaves the better stored place alone.
        if (place < stored) profile.SetCupPosition(cls, n, place);
        // `stored` still holds the place from before this race, so a cup that already had a podium
        // does not pass here again.
        if (stored > kPodium && place <= kPodium) {
          // The first podium in this cup opens the class's event of the
          // same number.
          unlockEvent = profile.NumEvents(cls) >= n && profile.IsEventLocked(cls, n) ? n : 0;
          if (cls == kFinalsClass) {
            finalCompleted = n;
            // A first podium in finals cup 4 completes the game. Podiums in finals cups 1 to 3
            // together open cup 4, whichever of them came last.
            if (n == 4) {
              gameCompleted = true;
            } else if (profile.GetCupPosition(kFinalsClass, 1) <= kPodium &&
                       profile.GetCupPosition(kFinalsClass, 2) <= kPodium &&
                       profile.GetCupPosition(kFinalsClass, 3) <= kPodium) {
              unlockFinals = 4;
            }
          }
        }
        const int32_t worstAfter = profile.GetWorstCupPosition(cls);
        const int32_t subWorstAfter = sub > 0 ? profile.GetWorstSubClassPosition(cls, sub) : 0;
        // A podium in every cup of a class opens its finals cup.
        if (worstBefore > kPodium && worstAfter <= kPodium && cls >= 1 && cls <= 3) unlockFinals = cls;
        // The first finals cup to open also opens the finals class itself.
        if (unlockFinals > 0) {
          if (career.IsClassLocked(kFinalsClass)) unlockClass = kFinalsClass;
          if (profile.IsCupLocked(kFinalsClass, unlockFinals)) profile.SetCupLocked(kFinalsClass, unlockFinals, false);
        }
        // A first or second place in every cup gives the class's car, once.
        if (worstAfter >= 1 && worstAfter <= 2 && !career.IsClassAwarded(cls) && awards.AwardCar >= 0)
          awardCar = awards.AwardCar;
        // The last sub-class has no successor but still pays: of three, finishing the second opens
        // 3, and finishing the third opens none.
        if (sub > 0 && subWorstBefore > kPodium && subWorstAfter <= kPodium) {
          unlockSubClass = profile.NumSubClasses(cls) >= sub + 1 ? sub + 1 : 0;
          subClassWinnings = profile.SubClassMoneyAward(cls, sub);
          if (subClassWinnings) profile.AddPrizeMoney(subClassWinnings);
          for (int32_t car : profile.SubClassCarUnlocks(cls, sub)) listed.UnlockLocked(profile, car);
        }
      } else if (place < profile.GetEventPosition(cls, pre.Event)) {
        // Events keep only their best place and open no class, sub-class or finals cup.
        profile.SetEventPosition(cls, pre.Event, place);
      }
      // Cups and events both reach this, at every podium finish and not only the first; cars
      // already unlocked drop out in UnlockLocked.
      if (place <= kPodium) {
        const int count = std::clamp(awards.NumUnlockCar, 0, kCupUnlockCars);
        const std::vector<int32_t> cupCars(awards.UnlockCar, awards.UnlockCar + count);
        for (int32_t car : cupCars) listed.UnlockLocked(profile, car);
      }
      // Paid each time a cup or event is finished, whether or not the stored place improved.
      if (const int32_t money = ByPlace(awards.CupWinnings, place)) profile.AddPrizeMoney(money);
      if (unlockEvent) profile.SetEventLocked(cls, unlockEvent, false);
      if (unlockClass) {
        // Class n has bit n - 1, and a set bit means locked: opening class 3 would clear the bit
        // of value 4.
        career.classLocks &= uint8_t(~(1u << (unlockClass - 1)));
        if (unlockClass != kFinalsClass) profile.UnlockSubClassCups(unlockClass, 1);
        profile.UnlockCarsOfClass(unlockClass);
      }
      if (unlockSubClass) profile.UnlockSubClassCups(cls, unlockSubClass);
      if (awardCar >= 0) {
        // The award car is listed even when it was bought already.
        if (profile.IsCarLocked(awardCar)) profile.UnlockCar(awardCar);
        listed.Add(awardCar);
        // The bit is set even when the car was already unlocked, so the class gives its car once.
        // The range matches the eight bits of the byte.
        if (cls >= 1 && cls <= 8) career.classAwards |= uint8_t(1u << (cls - 1));
      }
    }
  }

  // These two counters also grow outside the career, and each stops at its target.
  if (pre.Mode == GM_CAREER || pre.Mode == GM_SINGLE_RACE || pre.Mode == GM_INSTANT_ACTION) {
    if (post.FastestLapId == 1 && career.fastestLaps < career.numFastestLap) ++career.fastestLaps;
    if (post.BestWreckerId == 1 && career.bestWreckers < career.numBestWrecker) ++career.bestWreckers;
  }

  awards.UnlockClass = unlockClass;
  awards.UnlockSubClass = unlockSubClass;
  awards.UnlockEvent = unlockEvent;
  awards.UnlockFinals = unlockFinals;
  awards.FinalCompleted = finalCompleted;
  awards.OMGGameCompletedGratzDING = gameCompleted ? 1 : 0;
  awards.SubClassWinnings = subClassWinnings;
  awards.AwardCar = awardCar;
  awards.UnlockProfile = 0;
  // From here the car fields tell what was won, no longer what the script offered; unused places
  // hold -1.
  awards.NumUnlockCar = int32_t(listed.cars.size());
  std::fill(std::begin(awards.UnlockCar), std::end(awards.UnlockCar), -1);
  std::copy(listed.cars.begin(), listed.cars.end(), awards.UnlockCar);
  awards.TotalCashAwarded = int32_t(std::clamp<int64_t>(int64_t(career.money) - moneyBefore, INT32_MIN, INT32_MAX));
}

// Brings the profile's copy of the cup up to date after a race. Driver rows are indexed by player
// slot here and by driver id in RestoreCupProgress, so the two numberings must agree.
void StoreCupProgress(RaceData& race, GameProfile& profile, GameCareer& cupManager) {
  CareerProgress& career = profile.Career();
  CupInProgress& cup = career.cup;
  const PostRace& post = race.postRace;
  if (post.Result != RESULT_FINISHED) {
    // A race that was not finished puts the manager back on the stored race; with none stored, the
    // whole cup is dropped.
    if (cup.currentRace) {
      cupManager.SetCurrentRace(cup.currentRace);
    } else {
      cupManager.ClearCup();
      profile.ResetActiveCup();
    }
    return;
  }
  // Only a pending race is scored in the manager, so one that already has its points is not given
  // them again there.
  if (cupManager.IsRacePending()) cupManager.AwardRacePoints(post);
  const int32_t current = cupManager.CurrentRace();
  for (int slot = 0; slot < kMaxRacePlayers; ++slot) {
    const int32_t position = post.PlayerPosition[slot];
    // Each placed local player counts, so a split screen can add several results from one race. A
    // second place adds one silver and 2 to the position sum.
    if (race.playerInfo[slot].Type == PLAYERTYPE_LOCAL && position >= 1) {
      career.golds += position == 1;
      career.silvers += position == 2;
      career.bronzes += position == 3;
      career.positionSum += uint32_t(position);
      ++career.racesFinished;
    }
    if (current >= 1 && current <= kCupRaces) cup.positions[slot][current - 1] = uint8_t(std::clamp(position, 0, 255));
    // Points are held at the byte's limit: 250 and 10 more give 255, not a wrapped 4.
    cup.points[slot] = uint8_t(std::clamp(cup.points[slot] + post.RacePoints[slot], 0, 255));
  }
  const int32_t races = std::min(cupManager.CupSize(), kCupRaces);
  // Bit 1 means locked and bit 2 completed, so a completed, unlocked race is stored as 2.
  // RestoreCupProgress reads the same bits.
  for (int32_t r = 1; r <= races; ++r)
    cup.raceFlags[r - 1] =
        uint8_t((cupManager.IsCupRaceCompleted(r) ? 2 : 0) | (cupManager.IsCupRaceLocked(r) ? 1 : 0));
  const PreRace& pre = race.preRace;
  career.savedClass = uint8_t(pre.Class);
  // One byte names either kind: cup n is stored as n, while event 1 becomes kFirstEventSelection
  // and later events follow it.
  career.savedSelection = uint8_t(pre.Cup ? pre.Cup : pre.Event + (kFirstEventSelection - 1));
  career.savedRace = uint8_t(std::clamp(current, 0, 255));
  // A finished cup leaves an empty record, whose current race of 0 is what the unfinished-race
  // branch above takes as no stored race.
  if (cupManager.IsCupFinished()) {
    career.activeSelection = 0;
    cup = CupInProgress{};
  } else {
    cup.currentRace = uint8_t(std::clamp(current, 0, 255));
  }
}

// Rebuilds the manager's cup from the bytes StoreCupProgress wrote. The standings are sorted only
// after the points, places and driver count are in.
void RestoreCupProgress(const GameProfile& profile, GameCareer& cupManager) {
  const CupInProgress& cup = profile.Career().cup;
  int32_t drivers = 0;
  for (int id = 0; id < kCupDrivers; ++id) {
    cupManager.SetDriverPoints(id, cup.points[id]);
    for (int r = 0; r < kCupRaces; ++r) cupManager.SetRacePosition(r + 1, id, cup.positions[id][r]);
    // A driver counts as taking part when he has a place in the first race; 0 there marks an
    // unused row.
    drivers += cup.positions[id][0] != 0;
  }
  cupManager.SetDriverCount(drivers);
  cupManager.SortStandings();
  const int32_t races = std::min(cupManager.CupSize(), kCupRaces);
  for (int32_t r = 1; r <= races; ++r)
    cupManager.SetRaceFlags(r, (cup.raceFlags[r - 1] & 1) != 0, (cup.raceFlags[r - 1] & 2) != 0);
  // With race 2 stored and its flags at 2, the race comes back as not pending; with flags 0 it is
  // still to be scored. A stored 0 leaves the pending state untouched.
  cupManager.SetCurrentRace(cup.currentRace);
  // The kept current race is the one last raced: once completed it has its
  // points, and the next race build moves on from it instead of racing it
  // again.
  if (cup.currentRace >= 1 && cup.currentRace <= races)
    cupManager.SetRacePending((cup.raceFlags[cup.currentRace - 1] & 2) == 0);
}

}  // namespace vv

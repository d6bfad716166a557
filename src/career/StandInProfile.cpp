/*
 * Keeps the player's career: which cups and events are open or finished, which cars are locked,
 * and the prize money. The class layouts are read from a script into plain structures, and one
 * progress array holds a byte for each cup and event, class after class. CupByte and EventByte
 * turn a class and a number into a place in that array, and Read and Write take the place, with -1
 * for none. As places depend on the counts in the layouts, a changed layout must be followed by
 * SizeProgress and then Reset, which starts a new career.
 */
#include "career/StandInProfile.h"

#include <algorithm>

#include "core/File.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/flow/CareerAwards.h"
#include "script/ScriptNumber.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr const char* kClassesFile = "data/scripts/classes.qed";
constexpr int32_t kStartMoney = 5000;
constexpr char16_t kDefaultName[] = u"PLAYER";

// The numbers of a list field, or the one number the field holds.
std::vector<int32_t> Numbers(lua_State* L, int table, const char* key, bool single) {
  // A missing field gives an empty list. A plain number counts only when single is set: a field
  // holding 7 then gives {7}, and otherwise an empty list.
  std::vector<int32_t> out;
  lua_getfield(L, table, key);
  if (lua_istable(L, -1)) {
    const int n = int(lua_objlen(L, -1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      out.push_back(ScriptNumberToInt(L, -1));
      lua_pop(L, 1);
    }
  } else if (single && lua_type(L, -1) == LUA_TNUMBER) {
    out.push_back(ScriptNumberToInt(L, -1));
  }
  lua_pop(L, 1);
  return out;
}

int32_t Length(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const int32_t n = lua_istable(L, -1) ? int32_t(lua_objlen(L, -1)) : 0;
  lua_pop(L, 1);
  return n;
}

void PostMoneyChanged() {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(EVENT_MENU_MONEY_UPDATED);
}

}  // namespace

// The script state lives only inside the block, so ReadClasses copies out everything it needs.
// Without the file the layouts keep their defaults, and the Reset below still sets up the career.
StandInProfile::StandInProfile() {
  if (FileExists(kClassesFile, 0)) {
    ScriptState state("classes");
    state.RunFile(kClassesFile, 0);
    ReadClasses(state.State());
  }
  Reset();
}

void StandInProfile::ReadClasses(lua_State* L) {
  const int top = lua_gettop(L);
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) {
    CareerClass& c = classes_[size_t(cls - 1)];
    // Cleared first, so a class whose global is missing or not a table ends up empty instead of
    // keeping an older layout.
    c = CareerClass{};
    lua_getglobal(L, CareerClassName(cls));
    if (lua_istable(L, -1)) {
      // An absolute index, because the fields pushed below would shift a negative one.
      const int t = lua_gettop(L);
      c.cups = Length(L, t, "Cups");
      c.events = Length(L, t, "Events");
      c.initialGarage = Numbers(L, t, "InitialGarage", false);
      lua_getfield(L, t, "SubClasses");
      if (lua_istable(L, -1)) {
        // The layout holds four sub-classes and eight cars each.
        const int n = std::min(int(lua_objlen(L, -1)), kMaxSubClasses);
        for (int s = 1; s <= n; ++s) {
          lua_rawgeti(L, -1, s);
          // An entry that is not a table still adds an empty sub-class. Skipping it would renumber
          // the later ones: with entry 2 malformed, entry 3 must stay sub-class 3.
          SubClass sub;
          if (lua_istable(L, -1)) {
            const int st = lua_gettop(L);
            lua_getfield(L, st, "MoneyAward");
            sub.moneyAward = ScriptNumberToInt(L, -1);
            lua_pop(L, 1);
            sub.carUnlock = Numbers(L, st, "CarUnlock", true);
            if (sub.carUnlock.size() > 8) sub.carUnlock.resize(8);
            sub.cups = Numbers(L, st, "Cups", false);
            sub.events = Numbers(L, st, "Events", false);
          }
          c.subClasses.push_back(std::move(sub));
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
    }
    lua_settop(L, top);
  }
  // Reset writes open cups into the progress bytes, so they must be sized for the new layouts
  // first.
  SizeProgress();
  Reset();
}

void StandInProfile::SetClass(int32_t cls, const CareerClass& layout) {
  // An invalid class changes nothing. A valid one restarts the whole career, since new counts can
  // move the bytes of every later class.
  if (!Valid(cls)) return;
  classes_[size_t(cls - 1)] = layout;
  if (classes_[size_t(cls - 1)].subClasses.size() > size_t(kMaxSubClasses))
    classes_[size_t(cls - 1)].subClasses.resize(kMaxSubClasses);
  SizeProgress();
  Reset();
}

void StandInProfile::SizeProgress() {
  size_t total = 0;
  // Negative counts are taken as 0, so 3 cups and -1 events add 3 bytes. ClassOffset must count in
  // the same way or places would run past the array.
  for (const CareerClass& c : classes_) total += size_t(std::max(c.cups, 0) + std::max(c.events, 0));
  progress_.assign(total, kNoPosition);
}

void StandInProfile::Reset() {
  career_ = CareerProgress{};
  // The array's end includes the terminator, so 7 characters are copied for the 6-letter name.
  std::copy(std::begin(kDefaultName), std::end(kDefaultName), career_.name);
  career_.money = kStartMoney;
  std::fill(progress_.begin(), progress_.end(), kNoPosition);
  // Bit cls - 1 stands for class cls, so only the finals start locked.
  career_.classLocks = uint8_t(1u << (kFinalsClass - 1));
  // Must follow the fill above, which would wipe the cups opened here.
  for (int32_t cls = 1; cls < kFinalsClass; ++cls) UnlockSubClassCups(cls, 1);
  carLocked_.fill(true);
  unlockedCars_ = 0;
  // Clears the locks directly and not through UnlockCar, so the starting cars are not counted in
  // unlockedCars_. The finals' garage stays locked.
  for (int32_t cls = 1; cls < kFinalsClass; ++cls)
    for (int32_t car : Class(cls).initialGarage)
      if (car >= 0 && car < kMaxCars) carLocked_[size_t(car)] = false;
  slams_ = crashOuts_ = derbyWins_ = 0;
  numSlam_ = numCrashOut_ = numDerbyWin_ = 0;
  PropertyDb* root = GetPropertyDb();
  if (PropertyDb* missions = root ? root->FindTable("Settings.FunnyMissions", false) : nullptr) {
    const auto target = [&](const char* name) {
      // A target that is missing or not an integer becomes 0, so GetInt is asked only for integer
      // properties.
      return missions->HasProperty(name) && missions->GetPropertyType(name) == PROPTYPE_INT ? missions->GetInt(name)
                                                                                           : 0;
    };
    career_.numFastestLap = target("NumFastestLap");
    career_.numBestWrecker = target("NumBestWrecker");
    numSlam_ = target("NumSlam");
    numCrashOut_ = target("NumCrashOut");
    numDerbyWin_ = target("NumDerbyWin");
  }
}

void StandInProfile::AddPrizeMoney(int32_t amount) {
  GameProfile::AddPrizeMoney(amount);
  // Posted after the base class has handled the amount, so the news does not run ahead of the
  // change.
  PostMoneyChanged();
}

void StandInProfile::AddBonusMoney(int32_t amount) {
  GameProfile::AddBonusMoney(amount);
  PostMoneyChanged();
}

int StandInProfile::ClassOffset(int32_t cls) const {
  int offset = 0;
  // As the progress bytes are sized: a negative count holds no place.
  for (int32_t k = 1; k < cls; ++k) offset += std::max(Class(k).cups, 0) + std::max(Class(k).events, 0);
  return offset;
}

int StandInProfile::CupByte(int32_t cls, int32_t cup) const {
  if (!Valid(cls) || cup < 1 || cup > Class(cls).cups) return -1;
  // Cups come first within a class. If class 1 has 3 cups and 2 events, cup 2 of class 2 is at 5 +
  // 2 - 1 = 6.
  return ClassOffset(cls) + cup - 1;
}

int StandInProfile::EventByte(int32_t cls, int32_t event) const {
  if (!Valid(cls) || event < 1 || event > Class(cls).events) return -1;
  // Events follow their class's cups. With 5 bytes before class 2 and 4 cups in it, its event 1 is
  // at 5 + 4 + 1 - 1 = 9.
  return ClassOffset(cls) + std::max(Class(cls).cups, 0) + event - 1;
}

int32_t StandInProfile::Read(int at) const {
  if (at < 0) return kNoPosition;
  const uint8_t value = progress_[size_t(at)];
  // Only 1 to 8 are finishing positions; other bytes read as kNoPosition.
  return value >= 1 && value <= 8 ? value : kNoPosition;
}

void StandInProfile::Write(int at, int32_t value) {
  // A place of -1 is ignored, which lets callers pass on the result of CupByte unchecked.
  if (at >= 0) progress_[size_t(at)] = uint8_t(value);
}

int32_t StandInProfile::GetCupSubClass(int32_t cls, int32_t cup) const {
  if (!Valid(cls)) return 0;
  const auto& subs = Class(cls).subClasses;
  // Sub-classes are numbered from 1, so 0 is free to mean that none lists the cup. If several list
  // it, the first wins.
  for (size_t s = 0; s < subs.size(); ++s)
    if (std::find(subs[s].cups.begin(), subs[s].cups.end(), cup) != subs[s].cups.end()) return int32_t(s) + 1;
  return 0;
}

int32_t StandInProfile::SubClassMoneyAward(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return 0;
  return Class(cls).subClasses[size_t(subClass - 1)].moneyAward;
}

std::vector<int32_t> StandInProfile::SubClassCarUnlocks(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return {};
  return Class(cls).subClasses[size_t(subClass - 1)].carUnlock;
}

int32_t StandInProfile::WorstOf(int32_t cls, const std::vector<int32_t>& cups) const {
  int32_t worst = 0;
  // The worst is the highest number: positions 1, 3 and 2 give 3, and an empty list gives 0.
  for (int32_t cup : cups) worst = std::max(worst, GetCupPosition(cls, cup));
  return worst;
}

int32_t StandInProfile::GetWorstCupPosition(int32_t cls) const {
  if (!Valid(cls)) return 0;
  std::vector<int32_t> cups(size_t(std::max(Class(cls).cups, 0)));
  for (size_t i = 0; i < cups.size(); ++i) cups[i] = int32_t(i) + 1;
  return WorstOf(cls, cups);
}

int32_t StandInProfile::GetWorstSubClassPosition(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return 0;
  return WorstOf(cls, Class(cls).subClasses[size_t(subClass - 1)].cups);
}

void StandInProfile::UnlockSubClassCups(int32_t cls, int32_t subClass) {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return;
  // Overwrites whatever the byte held, so opening a sub-class again drops the positions reached in
  // its cups.
  for (int32_t cup : Class(cls).subClasses[size_t(subClass - 1)].cups) Write(CupByte(cls, cup), kOpenNoPosition);
}

void StandInProfile::UnlockCar(int32_t car) {
  // Leaves a car that is already open alone, so it is not counted twice.
  if (!IsCarLocked(car)) return;
  carLocked_[size_t(car)] = false;
  ++unlockedCars_;
}

int32_t StandInProfile::GarageCarClass(int32_t car) const {
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) {
    const std::vector<int32_t>& cars = Class(cls).initialGarage;
    if (std::find(cars.begin(), cars.end(), car) != cars.end()) return cls;
  }
  return 0;
}

void StandInProfile::UnlockCarsOfClass(int32_t cls) {
  if (!Valid(cls)) return;
  // Goes through UnlockCar, so only cars that were still locked raise the count.
  for (int32_t car : Class(cls).initialGarage) UnlockCar(car);
}

}  // namespace vv

/*
 * Keeps one player's career: money, results, locks and counters, with the cars left to a
 * CareerGarage. The career's shape is read once from Lua tables and sets the length of the
 * progress bytes, one for each cup and event, which ClassOffset, CupByte and EventByte locate. A
 * save is the fixed block, then the progress bytes, the garage's records and a record table.
 * ReadCareerStructure has to run before a save is loaded, because Accepts compares the save with
 * the structure at hand. Loading checks first and changes the career only after that.
 */
#include "career/PlayerProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FatalError.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/flow/CareerAwards.h"
#include "script/ScriptHost.h"
#include "script/ScriptNumber.h"

namespace vv {

namespace {

constexpr char16_t kDefaultName[] = u"PLAYER";
constexpr const char* kMissionsTable = "Settings.FunnyMissions";
constexpr int32_t kCodeMoney = 1000000;
// A save's fixed parts around the progress bytes and car records: the 96-byte
// header is not in the payload; the block, the garage's counters
// and the record table are.
constexpr size_t kFixedSaveBytes = PlayerProfile::kBlockBytes + CareerGarage::kCounterBytes +
                                   PlayerProfile::kRecordTableBytes;

// The numbers of a list field, or the one number the field holds.
std::vector<int32_t> Numbers(lua_State* L, int table, const char* key, bool single) {
  std::vector<int32_t> out;
  lua_getfield(L, table, key);
  if (lua_istable(L, -1)) {
    // lua_objlen gives the length of the array part, so the fields are expected as a plain list
    // from 1 without gaps.
    const int n = int(lua_objlen(L, -1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      out.push_back(ScriptNumberToInt(L, -1, -1));
      lua_pop(L, 1);
    }
  } else if (single && lua_type(L, -1) == LUA_TNUMBER) {
    // With `single`, a bare number counts as a list of one: CarUnlock = 12 gives {12}.
    out.push_back(ScriptNumberToInt(L, -1, -1));
  }
  // Takes the field off again, so the caller's stack indices still hold.
  lua_pop(L, 1);
  return out;
}

int32_t Length(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  // A missing field, or one that is no table, counts as length 0.
  const int32_t n = lua_istable(L, -1) ? int32_t(lua_objlen(L, -1)) : 0;
  lua_pop(L, 1);
  return n;
}

// The block's fields by offset.
namespace at {
// These offsets are the save format, so moving one misreads existing saves unless kVersion changes
// too. Bytes without a name here, such as 249 to 587, pass from Read to Write through block_. The
// gaps are the field sizes: the name runs from 4 to 36, which is 16 units of two bytes.
constexpr size_t kVersion = 0, kGender = 1, kHelmet = 2, kSuit = 3, kName = 4, kDifficulty = 36, kMoney = 40,
                 kClassLocks = 44, kClassAwards = 45, kActiveCar = 46, kActiveClass = 47, kSelection = 48,
                 kCupRace = 49, kCupPoints = 50, kCupPositions = 58, kRaceFlags = 154, kPreviousClass = 166,
                 kPreviousSelection = 167, kPreviousRace = 168, kAutosave = 172, kAutosaveSlot = 176,
                 kWelcome = 180, kPrizeTotal = 192, kBonusTotal = 196, kSpentCars = 200, kSpentUpgrades = 204,
                 kGolds = 208, kSilvers = 212, kBronzes = 216, kPositionSum = 220, kRaces = 224, kRestarts = 228,
                 kRagdolled = 232, kRagdollDistance = 236, kProgressCount = 240, kCarCount = 242,
                 kStuntMedals = 244, kCharType = 248, kFastestLaps = 588, kSlams = 590, kCrashOuts = 592,
                 kBestWreckers = 593, kDerbyWins = 594, kMissions = 596;
}  // namespace at

void Put32(uint8_t* b, size_t offset, int32_t v) { StoreLE32(b + offset, uint32_t(v)); }
int32_t Get32(const uint8_t* b, size_t offset) { return int32_t(LoadLE32(b + offset)); }
// The bits are copied rather than the pointer cast, which keeps clear of alignment and aliasing
// trouble.
float GetFloat(const uint8_t* b, size_t offset) {
  const uint32_t bits = LoadLE32(b + offset);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void PutFloat(uint8_t* b, size_t offset, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  StoreLE32(b + offset, bits);
}

int32_t SubtractHeld(int32_t a, int32_t b) {
  // The 64-bit difference cannot overflow, and the clamp then holds it at the ends of the int32
  // range instead of wrapping. Below zero is allowed: 100 less 250 gives -150.
  return int32_t(std::clamp<int64_t>(int64_t(a) - int64_t(b), INT32_MIN, INT32_MAX));
}

// A counter kept in a byte or a word of the block.
uint8_t Byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

PlayerProfile::PlayerProfile() {
  // A CareerGarage that service_ already holds is shared; otherwise the profile makes one, loads
  // its data and owns it. garage_ has to be set before Reset, which resets the garage as well.
  garage_ = dynamic_cast<CareerGarage*>(service_.get());
  if (!garage_) {
    ownGarage_ = std::make_unique<CareerGarage>();
    ownGarage_->LoadData();
    garage_ = ownGarage_.get();
  }
  // Set before Reset, which carries this flag over from the old career.
  career_.autosaveEnabled = 1;
  ResetRecordTables();
  Reset();
  // The host keeps `this` as the callback's user pointer, so the destructor has to take the
  // registration back.
  if (ScriptHost* host = ScriptHost::Instance()) host->AddRegistration(&PlayerProfile::OnNewState, this);
  // The targets are the table's values: a change of the table reaches the
  // counters at once.
  constexpr uint32_t kInt = 0x406;
  // The table gets the raw addresses of these fields, so the profile must not move while the table
  // exists. Two targets lie inside career_, and code that replaces career_ has to carry their
  // values over, as Reset and Read do.
  const PropertyMapping missions[] = {
      {"NumFastestLap", kInt, reinterpret_cast<uintptr_t>(&career_.numFastestLap)},
      {"NumSlam", kInt, reinterpret_cast<uintptr_t>(&numSlam_)},
      {"NumCrashOut", kInt, reinterpret_cast<uintptr_t>(&numCrashOut_)},
      {"NumBestWrecker", kInt, reinterpret_cast<uintptr_t>(&career_.numBestWrecker)},
      {"NumDerbyWin", kInt, reinterpret_cast<uintptr_t>(&numDerbyWin_)},
      {"NumStunt2ndOrBetter", kInt, reinterpret_cast<uintptr_t>(&numStunt2nd_)},
      {nullptr, 0, 0},
  };
  // The null entry ends the mapping list. Without a database no table is made, and the destructor
  // then has nothing to delete.
  if (PropertyDb* root = GetPropertyDb()) missionTable_ = root->AddMappedTable(kMissionsTable, missions, 1, nullptr);
}

PlayerProfile::~PlayerProfile() {
  // A Lua state made after this point would otherwise call back into a destroyed profile.
  if (ScriptHost* host = ScriptHost::Instance()) host->RemoveRegistration(&PlayerProfile::OnNewState);
  // The table forgets the fields that go with the profile.
  if (PropertyDb* root = GetPropertyDb(); root && missionTable_ && root->HasTable(kMissionsTable))
    root->GetTable(kMissionsTable)->Delete();
}

void PlayerProfile::OnNewState(lua_State* L, void* user) { static_cast<PlayerProfile*>(user)->RegisterScriptObject(L); }

const PlayerProfile::CareerClass& PlayerProfile::Class(int32_t cls) const {
  // A class number out of range gives this empty class instead of an index past the array. It is
  // static, so the returned reference stays valid.
  static const CareerClass kNone;
  return ValidClass(cls) ? classes_[size_t(cls - 1)] : kNone;
}

void PlayerProfile::ReadCareerStructure(lua_State* L) {
  // The structure is read once. A second pass would end in Reset again and wipe the career under
  // way. A null state does not use up the one pass.
  if (structureRead_ || !L) return;
  structureRead_ = true;
  // ReadClass appends to the start lists, so they are emptied before the first class.
  garage_->ClearStartLists();
  const int top = lua_gettop(L);
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) {
    ReadClass(L, cls);
    // ReadClass leaves its tables on the stack, also when it returns early; this drops them before
    // the next class.
    lua_settop(L, top);
  }
  size_t total = 0;
  // One byte for each cup and event: a class with 3 cups and 4 events adds 7.
  for (const CareerClass& c : classes_) total += size_t(c.cups) + size_t(c.events);
  const size_t save = kFixedSaveBytes + total + size_t(garage_->GetNumCars()) * CareerGarage::kCarRecordBytes;
  // Tested when the structure is read, so a career or car list that outgrows the save shows at
  // once and not when a player saves.
  if (save > kSavePayloadBytes)
    FatalError("The career's %zu cups and events and %d cars need %zu bytes of a player save, which holds %zu",
               total, garage_->GetNumCars(), save, kSavePayloadBytes);
  // The bytes get their length here and their starting marks from Reset, which needs the classes
  // and start lists read above.
  progress_.assign(total, 0);
  Reset();
}

void PlayerProfile::ReadClass(lua_State* L, int32_t cls) {
  CareerClass& c = classes_[size_t(cls - 1)];
  // Starts from an empty class, which is what remains when the global is no table.
  c = CareerClass{};
  const char* name = CareerClassName(cls);
  lua_getglobal(L, name);
  if (!lua_istable(L, -1)) return;
  const int t = lua_gettop(L);
  // Both counts must be known before the sub-classes are read, as the range checks below compare
  // with them.
  c.cups = Length(L, t, "Cups");
  c.events = Length(L, t, "Events");
  for (int32_t car : Numbers(L, t, "InitialGarage", false)) garage_->AddStartCar(cls, car);
  lua_getfield(L, t, "SubClasses");
  if (!lua_istable(L, -1)) return;
  const int list = lua_gettop(L);
  const int count = int(lua_objlen(L, list));
  if (count > kMaxSubClasses)
    FatalError("%s: %d sub-classes, but a profile holds at most %d", name, count, kMaxSubClasses);
  for (int s = 1; s <= count; ++s) {
    lua_rawgeti(L, list, s);
    SubClass sub;
    if (lua_istable(L, -1)) {
      const int st = lua_gettop(L);
      lua_getfield(L, st, "MoneyAward");
      sub.moneyAward = ScriptNumberToInt(L, -1);
      lua_pop(L, 1);
      // CarUnlock may be a list or a single number; the lists of cups and events below have to be
      // tables.
      sub.carUnlock = Numbers(L, st, "CarUnlock", true);
      if (sub.carUnlock.size() > size_t(kMaxCarUnlocks))
        FatalError("%s sub-class %d: %zu cars to unlock, but a sub-class holds at most %d", name, s,
                   sub.carUnlock.size(), kMaxCarUnlocks);
      for (int32_t car : sub.carUnlock)
        if (!garage_->IsCar(car))
          FatalError("%s sub-class %d: car %d to unlock is not in the garage's %d cars", name, s, int(car),
                     garage_->GetNumCars());
      sub.cups = Numbers(L, st, "Cups", false);
      sub.events = Numbers(L, st, "Events", false);
      // Cups count from 1 within their class. After this check CupByte finds a byte for each
      // listed cup, so unlocking a sub-class skips none.
      for (int32_t cup : sub.cups)
        if (cup < 1 || cup > c.cups)
          FatalError("%s sub-class %d: cup %d is not one of its %d cups", name, s, int(cup), int(c.cups));
      for (int32_t event : sub.events)
        if (event < 1 || event > c.events)
          FatalError("%s sub-class %d: event %d is not one of its %d events", name, s, int(event), int(c.events));
    }
    // An entry that is no table still takes its place as an empty sub-class, so those after it
    // keep their numbers.
    c.subClasses.push_back(std::move(sub));
    lua_pop(L, 1);
  }
}

void PlayerProfile::Reset() {
  // The setting survives a new career, and the mission targets are the
  // database's.
  const CareerProgress kept = career_;
  // Assigned in place, because the mission table points at fields inside career_. The two targets
  // are 0 or default only until the lines below restore them.
  career_ = CareerProgress{};
  block_.fill(0);
  career_.autosaveEnabled = kept.autosaveEnabled;
  career_.numFastestLap = kept.numFastestLap;
  career_.numBestWrecker = kept.numBestWrecker;
  // The copied range includes the terminator.
  std::copy(std::begin(kDefaultName), std::end(kDefaultName), career_.name);
  // This has to come before the unlocking below, which overwrites the bytes of the first cups.
  std::fill(progress_.begin(), progress_.end(), kNoPosition);
  // Bit n - 1 stands for class n, so a new career starts with just the finals class locked.
  career_.classLocks = uint8_t(1u << (kFinalsClass - 1));
  // Each class before the finals starts with the cups of its first sub-class open.
  for (int32_t cls = 1; cls < kFinalsClass; ++cls) UnlockSubClassCups(cls, 1);
  career_.money = kStartMoney;
  garage_->Reset();
  // A new career may use the codes again. These marks are not part of a save, so loading one
  // leaves them as they are.
  codeUsed_[0] = codeUsed_[1] = false;
}

void PlayerProfile::AddDrivenDistance(float metres) {
  // One NaN or infinity would stay in the sum for good, and Accepts refuses a save whose distance
  // is not finite.
  if (std::isfinite(metres) && metres > 0.0f) garage_->AddDistance(metres);
}

void PlayerProfile::AddEjectionDistance(float metres) {
  // The same guard as for driven distance: Accepts also refuses a save whose ragdoll distance is
  // not finite.
  if (std::isfinite(metres) && metres > 0.0f) career_.ragdollDistance += metres;
}

void PlayerProfile::CountEjection() { career_.ragdolled = AddHeld(career_.ragdolled, 1); }

void PlayerProfile::PostMoneyChanged() const {
  // Called after the sum has changed, so whoever handles the message finds the new value. Without
  // a queue the change simply goes unannounced.
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(EVENT_MENU_MONEY_UPDATED);
}

void PlayerProfile::AddPrizeMoney(int32_t amount) {
  // The base class does the booking; this override adds the message for the menus.
  GameProfile::AddPrizeMoney(amount);
  PostMoneyChanged();
}

void PlayerProfile::AddBonusMoney(int32_t amount) {
  GameProfile::AddBonusMoney(amount);
  PostMoneyChanged();
}

int32_t PlayerProfile::AddMoney(int32_t amount) {
  career_.money = AddHeld(career_.money, amount);
  PostMoneyChanged();
  return career_.money;
}

// Takes the amount from the money and adds it to the total spent on cars. Nothing here checks that
// the player can pay, so the caller has to compare with the money first.
int32_t PlayerProfile::SubtractMoneyCars(int32_t amount) {
  career_.money = SubtractHeld(career_.money, amount);
  career_.moneySpentCars = AddHeld(career_.moneySpentCars, amount);
  PostMoneyChanged();
  return career_.money;
}

// Works as SubtractMoneyCars does, but books the amount under upgrades.
int32_t PlayerProfile::SubtractMoneyUpgrades(int32_t amount) {
  career_.money = SubtractHeld(career_.money, amount);
  career_.moneySpentUpgrades = AddHeld(career_.moneySpentUpgrades, amount);
  PostMoneyChanged();
  return career_.money;
}

// The classes lie one after another in the progress bytes, each with its cups first and its events
// after them. If class 1 has 3 cups and 4 events, class 2 starts at byte 7.
int PlayerProfile::ClassOffset(int32_t cls) const {
  int offset = 0;
  for (int32_t k = 1; k < cls; ++k) offset += Class(k).cups + Class(k).events;
  return offset;
}

int PlayerProfile::CupByte(int32_t cls, int32_t cup) const {
  if (!ValidClass(cls) || cup < 1 || cup > Class(cls).cups) return -1;
  // With class 2 starting at byte 7, its cup 2 is byte 7 + 2 - 1 = 8. What names no cup gives -1,
  // which ReadByte and WriteByte accept.
  return ClassOffset(cls) + cup - 1;
}

int PlayerProfile::EventByte(int32_t cls, int32_t event) const {
  if (!ValidClass(cls) || event < 1 || event > Class(cls).events) return -1;
  // Events follow the cups: if class 2 starts at byte 7 and has 5 cups, its event 1 is byte 7 + 5
  // + 1 - 1 = 12.
  return ClassOffset(cls) + Class(cls).cups + event - 1;
}

int32_t PlayerProfile::ReadByte(int at) const {
  if (at < 0) return kNoPosition;
  const uint8_t value = progress_[size_t(at)];
  // Finishing places 1 to 8 pass and any other byte reads as kNoPosition. Accepts does not look at
  // the progress bytes, so this is where an odd value from a save is held back.
  return value >= 1 && value <= 8 ? value : kNoPosition;
}

void PlayerProfile::WriteByte(int at, int32_t value) {
  // A position of -1 is ignored, so a result of CupByte can be passed on untested.
  if (at >= 0) progress_[size_t(at)] = uint8_t(value);
}

int32_t PlayerProfile::GetCupSubClass(int32_t cls, int32_t cup) const {
  const auto& subs = Class(cls).subClasses;
  for (size_t s = 0; s < subs.size(); ++s)
    if (std::find(subs[s].cups.begin(), subs[s].cups.end(), cup) != subs[s].cups.end()) return int32_t(s) + 1;
  return 0;
}

int32_t PlayerProfile::GetEventSubClass(int32_t cls, int32_t event) const {
  const auto& subs = Class(cls).subClasses;
  // The same search as for cups, over the event lists.
  for (size_t s = 0; s < subs.size(); ++s)
    if (std::find(subs[s].events.begin(), subs[s].events.end(), event) != subs[s].events.end())
      return int32_t(s) + 1;
  return 0;
}

int32_t PlayerProfile::SubClassMoneyAward(int32_t cls, int32_t subClass) const {
  // A number that names no sub-class earns nothing; the subtraction below turns numbers from 1
  // into an index from 0.
  if (subClass < 1 || subClass > NumSubClasses(cls)) return 0;
  return Class(cls).subClasses[size_t(subClass - 1)].moneyAward;
}

// Returns a copy, so the caller's list does not depend on the stored structure.
std::vector<int32_t> PlayerProfile::SubClassCarUnlocks(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return {};
  return Class(cls).subClasses[size_t(subClass - 1)].carUnlock;
}

bool PlayerProfile::IsSubClassLocked(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return false;
  const std::vector<int32_t>& cups = Class(cls).subClasses[size_t(subClass - 1)].cups;
  // UnlockSubClassCups opens the cups of a sub-class together, so the first stands for the rest. A
  // sub-class without cups counts as locked, while a number that names no sub-class answers false
  // above.
  return cups.empty() || IsCupLocked(cls, cups.front());
}

int32_t PlayerProfile::WorstOf(int32_t cls, const std::vector<int32_t>& cups) const {
  // A larger place is worse: cups finished 1st, 3rd and 2nd give 3. An empty list gives 0.
  int32_t worst = 0;
  for (int32_t cup : cups) worst = std::max(worst, GetCupPosition(cls, cup));
  return worst;
}

int32_t PlayerProfile::GetWorstCupPosition(int32_t cls) const {
  std::vector<int32_t> cups(size_t(NumCups(cls)));
  // Fills the list with the cup numbers 1, 2, 3 and so on, as WorstOf expects them.
  for (size_t i = 0; i < cups.size(); ++i) cups[i] = int32_t(i) + 1;
  return WorstOf(cls, cups);
}

int32_t PlayerProfile::GetWorstSubClassPosition(int32_t cls, int32_t subClass) const {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return 0;
  return WorstOf(cls, Class(cls).subClasses[size_t(subClass - 1)].cups);
}

void PlayerProfile::UnlockSubClassCups(int32_t cls, int32_t subClass) {
  if (subClass < 1 || subClass > NumSubClasses(cls)) return;
  // Overwrites whatever the bytes held, so unlocking a sub-class that has been played erases its
  // cup places. Event bytes are left alone.
  for (int32_t cup : Class(cls).subClasses[size_t(subClass - 1)].cups) WriteByte(CupByte(cls, cup), kOpenNoPosition);
}

int32_t PlayerProfile::GarageCarClass(int32_t car) const {
  // The garage's classes 1 to 3 keep their number, the stunt and bonus classes become 4 and 5, and
  // any other class gives 0.
  const int32_t garageClass = garage_->GarageClass(car);
  if (garageClass == CareerGarage::kStuntClass) return 4;
  if (garageClass == CareerGarage::kBonusClass) return 5;
  return garageClass >= 1 && garageClass <= 3 ? garageClass : 0;
}

// Returns 1 when a code takes effect, and 0 when the text is unknown or the code has been used in
// this career.
int32_t PlayerProfile::MatchCheatCode(std::u16string_view code) {
  static const struct {
    int kind;
    const char16_t* code;
  } kCodes[] = {{0, u"PLOWMIDX"}, {1, u"KRENTQUB"}};
  for (const auto& c : kCodes) {
    // The whole text has to match, including case and length.
    if (code != c.code) continue;
    if (codeUsed_[c.kind]) return 0;
    codeUsed_[c.kind] = true;
    // Sets the money rather than adding to it: a player with 1500000 ends up with 1000000.
    career_.money = kCodeMoney;
    // Just the first kind goes on to unlock the cars.
    if (c.kind == 0)
      for (int32_t car = 0; car < garage_->GetNumCars(); ++car) garage_->SetCarLocked(car, false);
    return 1;
  }
  return 0;
}

void PlayerProfile::SetName(std::u16string_view name) {
  // The field holds 15 units and the terminator.
  constexpr size_t kUnits = std::size(CareerProgress{}.name) - 1;
  // Clearing the whole field leaves the terminator in place and no rest of a longer old name in
  // the save.
  std::fill(std::begin(career_.name), std::end(career_.name), u'\0');
  // The name ends at the first null, or at 15 units if it is longer. When there is no null, find
  // returns the largest size_t, which then never is the minimum.
  const size_t n = std::min({name.size(), kUnits, size_t(name.find(u'\0'))});
  std::copy_n(name.begin(), n, career_.name);
}

size_t PlayerProfile::Write(uint8_t* out, size_t capacity) {
  const size_t total = SaveBytes();
  // Refused before the first byte is written, so a failed call leaves the buffer as it was.
  if (!out || capacity < total) return 0;
  career_.autosaveEnabled = 1;
  uint8_t* b = out;
  // Starts from the block last loaded, or zeros after Reset, so bytes without a field here survive
  // a load and a save. The known fields are then laid over it.
  std::copy(block_.begin(), block_.end(), b);
  const CareerProgress& c = career_;
  b[at::kVersion] = kVersion;
  b[at::kGender] = c.gender;
  b[at::kHelmet] = c.helmet;
  b[at::kSuit] = c.suit;
  for (size_t i = 0; i < std::size(c.name); ++i) StoreLE16(b + at::kName + 2 * i, uint16_t(c.name[i]));
  b[at::kDifficulty] = c.difficulty;
  Put32(b, at::kMoney, c.money);
  b[at::kClassLocks] = c.classLocks;
  b[at::kClassAwards] = c.classAwards;
  // The car is stored counting from 1, with 0 for none; Summarize takes 1 off again. Byte holds a
  // value outside 0 to 255 at the nearer end instead of wrapping it.
  b[at::kActiveCar] = Byte(c.selectedCar);
  b[at::kActiveClass] = Byte(c.currentClass);
  b[at::kSelection] = Byte(c.activeSelection);
  b[at::kCupRace] = c.cup.currentRace;
  // These three arrays are copied as they lie in memory. Their sizes must stay within the gaps
  // between the offsets (8, 96 and 12 bytes), or one would overwrite the next field.
  std::memcpy(b + at::kCupPoints, c.cup.points, sizeof c.cup.points);
  std::memcpy(b + at::kCupPositions, c.cup.positions, sizeof c.cup.positions);
  std::memcpy(b + at::kRaceFlags, c.cup.raceFlags, sizeof c.cup.raceFlags);
  b[at::kPreviousClass] = c.savedClass;
  b[at::kPreviousSelection] = c.savedSelection;
  b[at::kPreviousRace] = c.savedRace;
  Put32(b, at::kAutosave, c.autosaveEnabled);
  b[at::kAutosaveSlot] = c.autosaveSlot;
  for (int i = 0; i < 3; ++i) Put32(b, at::kWelcome + 4 * size_t(i), c.welcomeShown[i]);
  Put32(b, at::kPrizeTotal, c.prizeMoneyTotal);
  Put32(b, at::kBonusTotal, c.bonusMoneyTotal);
  Put32(b, at::kSpentCars, c.moneySpentCars);
  Put32(b, at::kSpentUpgrades, c.moneySpentUpgrades);
  Put32(b, at::kGolds, c.golds);
  Put32(b, at::kSilvers, c.silvers);
  Put32(b, at::kBronzes, c.bronzes);
  // The cast passes the bits through unchanged, and Read casts them back to unsigned.
  Put32(b, at::kPositionSum, int32_t(c.positionSum));
  Put32(b, at::kRaces, int32_t(c.racesFinished));
  Put32(b, at::kRestarts, c.cupRestarts);
  Put32(b, at::kRagdolled, c.ragdolled);
  PutFloat(b, at::kRagdollDistance, c.ragdollDistance);
  // The sizes of the structure the bytes follow, so that a save made with
  // another career or car list is refused instead of misread.
  StoreLE16(b + at::kProgressCount, uint16_t(progress_.size()));
  StoreLE16(b + at::kCarCount, uint16_t(garage_->GetNumCars()));
  Put32(b, at::kStuntMedals, int32_t(c.stuntMedals));
  b[at::kCharType] = Byte(c.charType);
  b[at::kFastestLaps] = Byte(c.fastestLaps);
  // The slams have two bytes where the counters around them have one: 70000 is saved as 65535.
  StoreLE16(b + at::kSlams, uint16_t(std::clamp(c.slams, 0, 65535)));
  b[at::kCrashOuts] = Byte(c.crashOuts);
  b[at::kBestWreckers] = Byte(c.bestWreckers);
  b[at::kDerbyWins] = Byte(c.derbyWins);
  StoreLE16(b + at::kMissions, c.completedMissions);
  // The variable parts follow the block: first the progress bytes, then the garage's records.
  // Read, Accepts and Summarize compute the same positions.
  std::copy(progress_.begin(), progress_.end(), out + kBlockBytes);
  garage_->WriteRecords(out + kBlockBytes + progress_.size());
  return total;
}

// Tests a save without changing anything, so both Read and Summarize can rely on it before they
// use a byte.
bool PlayerProfile::Accepts(const uint8_t* b, size_t size) const {
  if (!b || size < SaveBytes()) return false;
  if (b[at::kVersion] != kVersion) return false;
  const uint16_t progress = LoadLE16(b + at::kProgressCount), cars = LoadLE16(b + at::kCarCount);
  // A count of 0 passes as not stated; any other count must equal that of the present structure,
  // as the positions of everything after the block depend on it.
  if ((progress != 0 && progress != progress_.size()) || (cars != 0 && cars != garage_->GetNumCars())) return false;
  bool terminated = false;
  // The name needs a terminator within its field, since code that takes it as a C string would run
  // on past the end.
  for (size_t i = 0; i < std::size(CareerProgress{}.name); ++i) terminated |= LoadLE16(b + at::kName + 2 * i) == 0;
  if (!terminated) return false;
  // The number counts from 1, so one equal to the number of cars is still the last car.
  if (b[at::kActiveCar] > garage_->GetNumCars()) return false;
  const int32_t cls = b[at::kActiveClass], selection = b[at::kSelection];
  if (cls > kCareerClasses) return false;
  if (selection != 0) {
    // Selections from kFirstEventSelection on are events and lower ones are cups. The first event
    // selection becomes event 1, and the number must exist in the chosen class.
    const bool event = selection >= kFirstEventSelection;
    const int32_t number = event ? selection - (kFirstEventSelection - 1) : selection;
    if (number > (event ? NumEvents(cls) : NumCups(cls))) return false;
  }
  if (b[at::kCupRace] > kCupRaces) return false;
  // Later distances are added to these two sums, and a NaN or infinity would never leave them.
  const float flight = GetFloat(b, at::kRagdollDistance);
  const uint8_t* records = b + kBlockBytes + progress_.size();
  // The driven distance is the garage's first value after the car records.
  const float distance = GetFloat(records, size_t(garage_->GetNumCars()) * CareerGarage::kCarRecordBytes);
  return std::isfinite(flight) && std::isfinite(distance);
}

size_t PlayerProfile::Read(const uint8_t* in, size_t size) {
  // The one point of refusal, placed before any change, so a bad save leaves the present career
  // whole.
  if (!Accepts(in, size)) return 0;
  std::copy(in, in + kBlockBytes, block_.begin());
  const uint8_t* b = block_.data();
  // Starts from the present career, so what a save does not hold, such as the mission targets,
  // keeps its value.
  CareerProgress c = career_;
  c.gender = b[at::kGender];
  c.helmet = b[at::kHelmet];
  c.suit = b[at::kSuit];
  for (size_t i = 0; i < std::size(c.name); ++i) c.name[i] = char16_t(LoadLE16(b + at::kName + 2 * i));
  c.difficulty = b[at::kDifficulty];
  c.money = Get32(b, at::kMoney);
  c.classLocks = b[at::kClassLocks];
  c.classAwards = b[at::kClassAwards];
  c.selectedCar = b[at::kActiveCar];
  c.currentClass = b[at::kActiveClass];
  c.activeSelection = b[at::kSelection];
  c.cup.currentRace = b[at::kCupRace];
  std::memcpy(c.cup.points, b + at::kCupPoints, sizeof c.cup.points);
  std::memcpy(c.cup.positions, b + at::kCupPositions, sizeof c.cup.positions);
  std::memcpy(c.cup.raceFlags, b + at::kRaceFlags, sizeof c.cup.raceFlags);
  c.savedClass = b[at::kPreviousClass];
  c.savedSelection = b[at::kPreviousSelection];
  c.savedRace = b[at::kPreviousRace];
  // Whatever the save holds, autosave is on after loading, just as Write sets it before saving.
  c.autosaveEnabled = 1;
  c.autosaveSlot = b[at::kAutosaveSlot];
  for (int i = 0; i < 3; ++i) c.welcomeShown[i] = Get32(b, at::kWelcome + 4 * size_t(i));
  c.prizeMoneyTotal = Get32(b, at::kPrizeTotal);
  c.bonusMoneyTotal = Get32(b, at::kBonusTotal);
  c.moneySpentCars = Get32(b, at::kSpentCars);
  c.moneySpentUpgrades = Get32(b, at::kSpentUpgrades);
  c.golds = Get32(b, at::kGolds);
  c.silvers = Get32(b, at::kSilvers);
  c.bronzes = Get32(b, at::kBronzes);
  c.positionSum = uint32_t(Get32(b, at::kPositionSum));
  c.racesFinished = uint32_t(Get32(b, at::kRaces));
  c.cupRestarts = Get32(b, at::kRestarts);
  c.ragdolled = Get32(b, at::kRagdolled);
  c.ragdollDistance = GetFloat(b, at::kRagdollDistance);
  c.stuntMedals = uint32_t(Get32(b, at::kStuntMedals));
  c.charType = b[at::kCharType];
  c.fastestLaps = b[at::kFastestLaps];
  c.slams = LoadLE16(b + at::kSlams);
  c.crashOuts = b[at::kCrashOuts];
  c.bestWreckers = b[at::kBestWreckers];
  c.derbyWins = b[at::kDerbyWins];
  c.completedMissions = LoadLE16(b + at::kMissions);
  // Assigned in place, because the mission table holds addresses inside career_.
  career_ = c;
  std::copy(in + kBlockBytes, in + kBlockBytes + progress_.size(), progress_.begin());
  garage_->ReadRecords(in + kBlockBytes + progress_.size());
  return SaveBytes();
}

void PlayerProfile::ResetRecordTables() {
  // The two tables start from different fill values, 255 and 0. WriteSave and ReadSave handle the
  // first one, so the second does not survive in a save.
  recordTables_[0].Reset(255);
  recordTables_[1].Reset(0);
}

size_t PlayerProfile::WriteSave(uint8_t* out, size_t capacity) {
  const size_t profile = SaveBytes();
  // Room for the record table is tested before Write runs, so a buffer that holds just the profile
  // is refused untouched.
  if (!out || capacity < profile + kRecordTableBytes || Write(out, capacity) != profile) return 0;
  recordTables_[0].Write(out + profile);
  // Zeros up to the capacity keep old buffer contents out of the file. The returned size leaves
  // out this filling.
  std::fill(out + profile + kRecordTableBytes, out + capacity, uint8_t(0));
  return profile + kRecordTableBytes;
}

size_t PlayerProfile::ReadSave(const uint8_t* in, size_t size) {
  // The table takes any bytes, so a refused profile is the only refusal and
  // nothing is half loaded.
  if (!in || size < SaveBytes() + kRecordTableBytes) return 0;
  // Read returns the profile's length, which is also where the record table begins.
  const size_t profile = Read(in, size);
  if (profile == 0) return 0;
  recordTables_[0].Read(in + profile);
  return profile + kRecordTableBytes;
}

// Reads the figures straight from the save's bytes, so a menu can describe a slot while the
// present career stays as it is. `out` is written on success only.
bool PlayerProfile::Summarize(const uint8_t* in, size_t size, SaveSummary* out) const {
  if (!out || !Accepts(in, size)) return false;
  SaveSummary s;
  s.gender = in[at::kGender];
  s.helmet = in[at::kHelmet];
  s.suit = in[at::kSuit];
  s.difficulty = in[at::kDifficulty];
  s.money = Get32(in, at::kMoney);
  // The stored car counts from 1, so no car (0) becomes -1.
  s.currentCar = int32_t(in[at::kActiveCar]) - 1;
  s.currentClass = in[at::kActiveClass];
  const uint8_t* records = in + kBlockBytes + progress_.size();
  for (int32_t car = 0; car < garage_->GetNumCars(); ++car) {
    const int32_t cls = garage_->GarageClass(car);
    // Stunt and bonus cars count neither towards the total nor as unlocked.
    if (cls == CareerGarage::kStuntClass || cls == CareerGarage::kBonusClass) continue;
    ++s.carsTotal;
    // The first four bytes of a car's record are its lock: zero means unlocked and adds 1.
    s.carsUnlocked += LoadLE32(records + size_t(car) * CareerGarage::kCarRecordBytes) == 0;
  }
  // Each cup is worth 10 (10, 9, 8 for the podium), each event 5 (5, 4
  // and 3); an unplayed one still counts towards the whole.
  int32_t score = 0, most = 0;
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) {
    for (int32_t cup = 1; cup <= Class(cls).cups; ++cup) {
      // The loop stays within the class's cups, so CupByte cannot return -1 here.
      const uint8_t position = in[kBlockBytes + size_t(CupByte(cls, cup))];
      most += 10;
      if (position >= 1 && position <= 3) {
        // Places 1, 2 and 3 give 10, 9 and 8. A lower place earns nothing and does not count as
        // completed.
        score += 11 - position;
        ++s.cupsCompleted;
      }
    }
    for (int32_t event = 1; event <= Class(cls).events; ++event) {
      const uint8_t position = in[kBlockBytes + size_t(EventByte(cls, event))];
      most += 5;
      if (position >= 1 && position <= 3) score += 6 - position;
    }
  }
  // Whole percent, rounded down. With 2 cups and 4 events the most is 40; a cup won and an event
  // finished third give 10 + 3 = 13, so 1300 / 40 = 32. A career without cups or events gives 0
  // instead of dividing by zero.
  s.progress = most > 0 ? score * 100 / most : 0;
  *out = s;
  return true;
}

}  // namespace vv

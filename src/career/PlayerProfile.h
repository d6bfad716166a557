#pragma once

// The single-player career of the local player: who the driver is, the
// money, the career structure (four classes of sub-classes, cups and
// events, read once from the class tables of the classes script), one
// progress byte per cup and per event (255 locked, 254 open without a
// result, 1-8 the best position; any other value reads as 255), the cup in
// progress, the statistics, and the garage. The game object owns the one
// profile for the whole run; loading a save replaces its contents, saving
// writes them (Write and Read give the bytes).
//
// Classes are 1 to 4, cups, events, sub-classes and levels 1-based within
// the structure's counts. A call out of range changes nothing and answers
// "none" (255, 0, false); the script object raises an error instead.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "career/CareerGarage.h"
#include "career/ProfileRecordTable.h"
#include "game/GameProfile.h"
#include "script/ClassBind.h"

namespace vv {

class PropertyDb;

class PlayerProfile : public GameProfile, public ClassBind {
 public:
  static constexpr size_t kBlockBytes = 600;
  static constexpr uint8_t kVersion = 24;
  static constexpr int kMaxSubClasses = 4;
  static constexpr int kMaxCarUnlocks = 8;
  // A player save's payload: the profile, then the 4,160 bytes of the
  // profile record table.
  static constexpr size_t kSavePayloadBytes = 16288;
  static constexpr size_t kRecordTableBytes = 4160;
  static constexpr int32_t kStartMoney = 5000;

  struct SubClass {
    std::vector<int32_t> cups, events, carUnlock;
    int32_t moneyAward = 0;
  };
  struct CareerClass {
    int32_t cups = 0, events = 0;
    std::vector<SubClass> subClasses;
  };

  // Uses the program's career garage when one is installed, else a garage
  // of its own; registers the script objects "PlayerProfile" and "Garage"
  // on every state of the script host; binds the side missions' targets to
  // "Settings.FunnyMissions", which the database must hold.
  PlayerProfile();
  ~PlayerProfile() override;

  // Reads ClassC, ClassB, ClassA and Finals of the state once (later calls
  // change nothing), sizes the progress bytes and resets the profile. A
  // missing class table is an empty class; a structure beyond what a save
  // holds is fatal, naming the class and the value.
  void ReadCareerStructure(lua_State* L) override;
  bool HasCareerStructure() const { return structureRead_; }
  const CareerClass& Class(int32_t cls) const;
  CareerGarage& Garage() { return *garage_; }
  const CareerGarage& Garage() const { return *garage_; }

  // Both tables empty; the first one's positions 255, the second's 0.
  void ResetRecordTables() override;
  ProfileRecordTable& RecordTable(int index) { return recordTables_[size_t(index)]; }
  // Name "PLAYER", money 5000, classes 1-3 open with the cups of their
  // first sub-class, the finals locked, the garage reset; the autosave
  // setting stays.
  void Reset() override;
  void AddDrivenDistance(float metres) override;
  void AddEjectionDistance(float metres) override;
  void CountEjection() override;

  // Money; each posts that the money changed and returns the new sum.
  void AddPrizeMoney(int32_t amount) override;
  void AddBonusMoney(int32_t amount) override;
  int32_t AddMoney(int32_t amount);
  int32_t SubtractMoneyCars(int32_t amount);
  int32_t SubtractMoneyUpgrades(int32_t amount);

  int32_t NumCups(int32_t cls) const override { return ValidClass(cls) ? Class(cls).cups : 0; }
  int32_t NumEvents(int32_t cls) const override { return ValidClass(cls) ? Class(cls).events : 0; }
  int32_t NumSubClasses(int32_t cls) const override {
    return ValidClass(cls) ? int32_t(Class(cls).subClasses.size()) : 0;
  }
  int32_t NumLevels() const { return int32_t(progress_.size()); }
  int32_t GetCupSubClass(int32_t cls, int32_t cup) const override;
  int32_t GetEventSubClass(int32_t cls, int32_t event) const;
  int32_t SubClassMoneyAward(int32_t cls, int32_t subClass) const override;
  std::vector<int32_t> SubClassCarUnlocks(int32_t cls, int32_t subClass) const override;
  int32_t GetCupPosition(int32_t cls, int32_t cup) const override { return ReadByte(CupByte(cls, cup)); }
  void SetCupPosition(int32_t cls, int32_t cup, int32_t position) override { WriteByte(CupByte(cls, cup), position); }
  int32_t GetEventPosition(int32_t cls, int32_t event) const override { return ReadByte(EventByte(cls, event)); }
  void SetEventPosition(int32_t cls, int32_t event, int32_t position) override {
    WriteByte(EventByte(cls, event), position);
  }
  bool IsCupLocked(int32_t cls, int32_t cup) const override { return Locked(CupByte(cls, cup)); }
  bool IsEventLocked(int32_t cls, int32_t event) const override { return Locked(EventByte(cls, event)); }
  void SetCupLocked(int32_t cls, int32_t cup, bool locked) override {
    WriteByte(CupByte(cls, cup), locked ? kNoPosition : kOpenNoPosition);
  }
  void SetEventLocked(int32_t cls, int32_t event, bool locked) override {
    WriteByte(EventByte(cls, event), locked ? kNoPosition : kOpenNoPosition);
  }
  // Level n is progress byte n - 1 (1 .. NumLevels()).
  int32_t GetLevelPosition(int32_t level) const { return ReadByte(LevelByte(level)); }
  void SetLevelPosition(int32_t level, int32_t position) { WriteByte(LevelByte(level), position); }
  bool IsLevelLocked(int32_t level) const { return Locked(LevelByte(level)); }
  void SetLevelLocked(int32_t level, bool locked) { WriteByte(LevelByte(level), locked ? kNoPosition : kOpenNoPosition); }
  bool IsSubClassLocked(int32_t cls, int32_t subClass) const;
  int32_t GetWorstCupPosition(int32_t cls) const override;
  int32_t GetWorstSubClassPosition(int32_t cls, int32_t subClass) const override;
  void UnlockSubClassCups(int32_t cls, int32_t subClass) override;
  void CountSlam() override { CountUpTo(&career_.slams, numSlam_); }
  void CountCrashOut() override { CountUpTo(&career_.crashOuts, numCrashOut_); }
  void CountDerbyWin() override { CountUpTo(&career_.derbyWins, numDerbyWin_); }

  // The garage as the game object sees it: garage classes 1-3 are the
  // career classes, the stunt cars 4 and the bonus cars 5.
  int32_t NumGarageCars() const override { return garage_->GetNumCars(); }
  int32_t GarageCarClass(int32_t car) const override;
  int32_t GarageCarAiClass(int32_t car) const override { return garage_->AiClass(car); }
  int32_t GarageCarSkin(int32_t car) const override { return garage_->CarSkin(car); }
  bool IsCarLocked(int32_t car) const override { return garage_->IsCar(car) && garage_->IsCarLocked(car); }
  void UnlockCar(int32_t car) override { garage_->SetCarLocked(car, false); }
  void UnlockCarsOfClass(int32_t cls) override { garage_->UnlockCarsOfClass(cls); }

  // The two menu codes: 1 when the code matched and acted, 0 when it did
  // not match or was used since the last Reset.
  int32_t MatchCheatCode(std::u16string_view code);
  void SetName(std::u16string_view name);
  int32_t AverageRaceRank() const {
    return career_.racesFinished ? int32_t(career_.positionSum / career_.racesFinished) : 0;
  }

  // The profile as a save holds it: the 600-byte block, the progress
  // bytes, the garage's records and counters. Write returns the byte count
  // (0 when `capacity` cannot hold it); Read checks the bytes and returns
  // the count, or 0 and changes nothing when it refuses them.
  size_t SaveBytes() const { return kBlockBytes + progress_.size() + garage_->RecordBytes(); }
  size_t Write(uint8_t* out, size_t capacity);
  size_t Read(const uint8_t* in, size_t size);
  // A player save's payload: the profile, then the first record table,
  // zeros after. Both return the bytes used, 0 when the payload is too
  // small; ReadSave changes nothing when it refuses the bytes.
  size_t WriteSave(uint8_t* out, size_t capacity);
  size_t ReadSave(const uint8_t* in, size_t size);

  // What the load and save menus show of a save, read from its payload
  // against this profile's career and garage; false when the profile would
  // refuse the bytes.
  struct SaveSummary {
    int32_t difficulty = 0, gender = 0, helmet = 0, suit = 0, money = 0, currentCar = 0, currentClass = 0;
    int32_t cupsCompleted = 0, carsUnlocked = 0, carsTotal = 0, progress = 0;
  };
  bool Summarize(const uint8_t* in, size_t size, SaveSummary* out) const;

  void RegisterScriptObject(lua_State* L);

 private:
  static bool ValidClass(int32_t cls) { return cls >= 1 && cls <= kCareerClasses; }
  // The byte of a cup, event or level, -1 outside the structure.
  int CupByte(int32_t cls, int32_t cup) const;
  int EventByte(int32_t cls, int32_t event) const;
  int LevelByte(int32_t level) const { return level >= 1 && level <= NumLevels() ? level - 1 : -1; }
  int ClassOffset(int32_t cls) const;
  int32_t ReadByte(int at) const;
  void WriteByte(int at, int32_t value);
  bool Locked(int at) const { return at >= 0 && progress_[size_t(at)] == kNoPosition; }
  int32_t WorstOf(int32_t cls, const std::vector<int32_t>& cups) const;
  static void CountUpTo(int32_t* counter, int32_t target) {
    if (*counter < target) ++*counter;
  }
  void ReadClass(lua_State* L, int32_t cls);
  void PostMoneyChanged() const;
  // The checks of Read on a copy of the bytes.
  bool Accepts(const uint8_t* in, size_t size) const;
  static void OnNewState(lua_State* L, void* user);

  Acquired<vv::Garage> service_;
  CareerGarage* garage_ = nullptr;
  std::unique_ptr<CareerGarage> ownGarage_;
  std::array<CareerClass, kCareerClasses> classes_;
  bool structureRead_ = false;
  std::vector<uint8_t> progress_;
  // The block as last read: the bytes no field claims are written back.
  std::array<uint8_t, kBlockBytes> block_{};
  std::array<ProfileRecordTable, 2> recordTables_{};
  bool codeUsed_[2] = {false, false};
  // The side missions' targets, fields of the table "Settings.FunnyMissions"
  // (the other two are the career's).
  int32_t numSlam_ = 0, numCrashOut_ = 0, numDerbyWin_ = 0, numStunt2nd_ = 0;
  PropertyDb* missionTable_ = nullptr;
};

}  // namespace vv

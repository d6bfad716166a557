#pragma once

// The player's profile as far as the game object uses it: the career
// structure of "data/scripts/classes.qed" (four classes with their cups,
// events and sub-classes), one progress byte per cup and per event (255
// locked, 254 open without a result, 1-8 the best position), the garage's
// locked cars and the side-mission targets of "Settings.FunnyMissions".
// Stand-in: the career's player profile with its garage, statistics and saves.

#include <array>
#include <cstdint>
#include <vector>

#include "game/GameProfile.h"
#include "script/Lua.h"

namespace vv {

class StandInProfile : public GameProfile {
 public:
  static constexpr int kMaxSubClasses = 4;
  static constexpr int kMaxCars = 128;

  struct SubClass {
    std::vector<int32_t> cups, events, carUnlock;
    int32_t moneyAward = 0;
  };
  struct CareerClass {
    int32_t cups = 0, events = 0;
    std::vector<SubClass> subClasses;  // at most 4
    std::vector<int32_t> initialGarage;
  };

  // Reads the classes file when the game has one.
  StandInProfile();
  // The class tables `ClassC`, `ClassB`, `ClassA` and `Finals` of a state;
  // the progress bytes are sized for them and reset.
  void ReadClasses(lua_State* L);
  // A class's layout (classes 1 to 4; others read as class 1).
  const CareerClass& Class(int32_t cls) const { return classes_[size_t(Index(cls))]; }

  void ResetRecordTables() override {}
  // Name "PLAYER", money 5000, classes 1-3 open with the cups of their
  // first sub-class, the finals locked, every car locked but the classes'
  // start lists.
  void Reset() override;
  void AddDrivenDistance(float) override {}
  void AddEjectionDistance(float) override {}
  void CountEjection() override {}

  void AddPrizeMoney(int32_t amount) override;
  void AddBonusMoney(int32_t amount) override;
  int32_t NumCups(int32_t cls) const override { return Valid(cls) ? Class(cls).cups : 0; }
  int32_t NumEvents(int32_t cls) const override { return Valid(cls) ? Class(cls).events : 0; }
  int32_t NumSubClasses(int32_t cls) const override { return Valid(cls) ? int32_t(Class(cls).subClasses.size()) : 0; }
  int32_t GetCupSubClass(int32_t cls, int32_t cup) const override;
  int32_t SubClassMoneyAward(int32_t cls, int32_t subClass) const override;
  std::vector<int32_t> SubClassCarUnlocks(int32_t cls, int32_t subClass) const override;
  int32_t GetCupPosition(int32_t cls, int32_t cup) const override { return Read(CupByte(cls, cup)); }
  void SetCupPosition(int32_t cls, int32_t cup, int32_t position) override { Write(CupByte(cls, cup), position); }
  int32_t GetEventPosition(int32_t cls, int32_t event) const override { return Read(EventByte(cls, event)); }
  void SetEventPosition(int32_t cls, int32_t event, int32_t position) override {
    Write(EventByte(cls, event), position);
  }
  bool IsCupLocked(int32_t cls, int32_t cup) const override { return Locked(CupByte(cls, cup)); }
  bool IsEventLocked(int32_t cls, int32_t event) const override { return Locked(EventByte(cls, event)); }
  void SetCupLocked(int32_t cls, int32_t cup, bool locked) override {
    Write(CupByte(cls, cup), locked ? kNoPosition : kOpenNoPosition);
  }
  void SetEventLocked(int32_t cls, int32_t event, bool locked) override {
    Write(EventByte(cls, event), locked ? kNoPosition : kOpenNoPosition);
  }
  int32_t GetWorstCupPosition(int32_t cls) const override;
  int32_t GetWorstSubClassPosition(int32_t cls, int32_t subClass) const override;
  void UnlockSubClassCups(int32_t cls, int32_t subClass) override;
  void CountSlam() override { CountUpTo(&slams_, numSlam_); }
  void CountCrashOut() override { CountUpTo(&crashOuts_, numCrashOut_); }
  void CountDerbyWin() override { CountUpTo(&derbyWins_, numDerbyWin_); }
  // The garage's cars are those of the classes' start lists, each of the
  // class that lists it.
  int32_t NumGarageCars() const override { return kMaxCars; }
  int32_t GarageCarClass(int32_t car) const override;
  bool IsCarLocked(int32_t car) const override { return car >= 0 && car < kMaxCars && carLocked_[size_t(car)]; }
  void UnlockCar(int32_t car) override;
  void UnlockCarsOfClass(int32_t cls) override;

  int32_t UnlockedCars() const { return unlockedCars_; }
  int32_t Slams() const { return slams_; }
  int32_t CrashOuts() const { return crashOuts_; }
  int32_t DerbyWins() const { return derbyWins_; }
  // For tests and the menus: how a class is laid out.
  void SetClass(int32_t cls, const CareerClass& layout);

 private:
  static bool Valid(int32_t cls) { return cls >= 1 && cls <= kCareerClasses; }
  static int Index(int32_t cls) { return Valid(cls) ? cls - 1 : 0; }
  // The byte of a cup or event, -1 outside the career.
  int CupByte(int32_t cls, int32_t cup) const;
  int EventByte(int32_t cls, int32_t event) const;
  int ClassOffset(int32_t cls) const;
  int32_t Read(int at) const;
  void Write(int at, int32_t value);
  bool Locked(int at) const { return at >= 0 && progress_[size_t(at)] == kNoPosition; }
  int32_t WorstOf(int32_t cls, const std::vector<int32_t>& cups) const;
  static void CountUpTo(int32_t* counter, int32_t target) {
    if (*counter < target) ++*counter;
  }
  void SizeProgress();

  std::array<CareerClass, kCareerClasses> classes_;
  std::vector<uint8_t> progress_;
  std::array<bool, kMaxCars> carLocked_{};
  int32_t unlockedCars_ = 0;
  int32_t slams_ = 0, crashOuts_ = 0, derbyWins_ = 0;
  int32_t numSlam_ = 0, numCrashOut_ = 0, numDerbyWin_ = 0;
};

}  // namespace vv

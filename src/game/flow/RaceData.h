#pragma once

// The blocks the menus fill before a race and read after it. Each is mapped
// onto a property table ("GameFlow.PreRace", "GameFlow.PlayerInfo[i]",
// "GameFlow.PostRace", "GameFlow.Awards"), so a script's write is the
// game's value at once; PreRace and PlayerInfo are also the race-settings
// and player blocks of replay files, hence their fixed sizes.

#include <cstdint>

namespace vv {

enum GameMode : int32_t {
  GM_NONE = 0,
  GM_CAREER = 1,
  GM_TIME_ATTACK = 2,
  GM_SINGLE_RACE = 3,
  GM_INSTANT_ACTION = 4,
  GM_CRASHTEST_DUMMY = 5,
  GM_ONLINE_MULTIPLAYER = 6,
  GM_PARTY = 7,
  GM_DEVELOPER = 8,
  GM_TOURNAMENT = 9,
  GM_SPLITSCREEN = 10,
  GM_TEST = 11,
};

enum RulesKind : int32_t {
  GR_DEFAULT = 0,
  GR_RACE = 1,
  GR_STUNT = 2,
  GR_DERBY = 3,
  GR_HUNTER_PREY = 4,
  GR_ARCADE_ADVENTURE = 5,
  GR_PONGRACE = 6,
  GR_TIMEATTACK = 7,
  GR_TEST = 8,
};

enum RaceResult : int32_t {
  RESULT_NONE = 0,
  RESULT_ABORTED = 1,
  RESULT_FINISHED = 2,
};

enum PlayerType : int32_t {
  PLAYERTYPE_UNKNOWN = 0,
  PLAYERTYPE_LOCAL = 1,
  PLAYERTYPE_REMOTE = 2,
  PLAYERTYPE_OBSERVER = 3,
  PLAYERTYPE_AI = 4,
  PLAYERTYPE_SIMULATED = 5,
};

inline constexpr int kMaxRacePlayers = 8;
inline constexpr int kNumStuntKinds = 14;
inline constexpr int kPlayerNameUnits = 16;

struct PreRace {
  int32_t Mode;
  int32_t Rules;
  int32_t DerbyType;
  int32_t Class;
  int32_t Cup;
  int32_t Event;
  int32_t CupChoice;
  int32_t Level;
  int32_t Weather;
  int32_t Laps;
  int32_t Car;
  int32_t CarSkin;
  int32_t NumPlayers;
  int32_t NumHunters;
  int32_t UploadResults;  // boolean word
  int32_t MenuData;
  float NitroMultiplier;
  float DamageMultiplier;
};
static_assert(sizeof(PreRace) == 72, "the replay's race-settings block");

struct PlayerInfo {
  char16_t Name[kPlayerNameUnits];
  int32_t Car;
  int32_t CarSkin;
  int32_t CarUpgrades;
  int32_t Type;
  int32_t Controller;
  int32_t CharType;
  int32_t PeerId;
  int32_t NetworkId;
  int32_t Primary;  // boolean word
};
static_assert(sizeof(PlayerInfo) == 68, "the replay's player block");

struct PostRace {
  int32_t Result;
  int32_t PlayerPosition[kMaxRacePlayers];
  int32_t PlayerVisualPosition[kMaxRacePlayers];
  // Each slot's cup points of the race; scripts read them through
  // GameFlow.GetPlayerRacePoints only.
  int32_t RacePoints[kMaxRacePlayers];
  int32_t FinishTime[kMaxRacePlayers];
  int32_t FastestLapTime[kMaxRacePlayers];
  int32_t BestWreckerId;
  int32_t BlastMasterId;
  int32_t FastestLapId;
  int32_t DareDevilId;
  int32_t DerbyDamagePoints[kMaxRacePlayers];
  int32_t DerbyWreckPoints[kMaxRacePlayers];
  int32_t DerbyRankPoints[kMaxRacePlayers];
  float StuntFinalScore[kMaxRacePlayers];
};

struct Awards {
  int32_t AwardCar;
  int32_t NumUnlockCar;
  int32_t UnlockCar[12];
  int32_t UnlockClass;
  int32_t UnlockSubClass;
  int32_t UnlockEvent;
  int32_t UnlockProfile;
  int32_t UnlockFinals;
  int32_t FinalCompleted;
  int32_t OMGGameCompletedGratzDING;  // boolean word
  int32_t RaceWinnings[kMaxRacePlayers];
  int32_t CupWinnings[kMaxRacePlayers];
  int32_t ClassWinnings;
  int32_t SubClassWinnings;
  int32_t CrashWinnings;
  int32_t SuperFlip, Whammo, PowerHit, BlastOut, Wrecked, Ragdolled, BigAir;
  int32_t NumSuperFlip, NumWhammo, NumPowerHit, NumBlastOut, NumWrecked, NumRagdolled, NumBigAir;
  int32_t BestWrecker, BlastMaster, FastestLap, DareDevil;
  int32_t TotalCashAwarded;
};

// The race data the game object keeps, with what the race load resolves
// from the level.
struct RaceData {
  PreRace preRace;
  int32_t rulesKind;
  int32_t stuntType;
  int32_t derbyType;
  int32_t stuntStartPosition;
  int32_t nitroRegeneration;
  PostRace postRace;
  PlayerInfo playerInfo[kMaxRacePlayers];
  Awards awards;
  // The number of cups (or events) of the current class, kept right behind
  // the awards.
  int32_t classCupCount;

  // Everything 0 but the two multipliers, 1.
  void Reset();
  // The slot of a 1-based player number, or null outside 1..8: scripts
  // pass what they like.
  const PlayerInfo* Player(int number) const;
  int CountPlayersOfType(int type) const;
};

// "Curling" ... "Soccer" for the stunt kinds 1 to 14, null otherwise.
const char* StuntKindName(int kind);

}  // namespace vv

#pragma once

// The machine's top-ten tables: best lap times per race level, survival-
// and wrecking-derby results per arena, and stunt results per stunt kind,
// rank 1 first. The rules insert results after an event; the menus read the
// tables through the script object "HighScoreManager"; the options file
// keeps them as one block of fixed size (Write and Read).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/GameHighScores.h"
#include "script/ClassBind.h"

namespace vv {

class HighScoreManager : public GameHighScores, public ClassBind {
 public:
  static constexpr int kRanks = 10;
  static constexpr int kRaceTables = 40;
  static constexpr int kDerbyTables = 6;
  static constexpr int kStuntTables = 14;
  static constexpr int kNameUnits = 16;
  // An empty time, and stunt kind 10's empty score (its smallest wins).
  static constexpr int32_t kEmptyTime = 23021976;
  static constexpr float kEmptyLowScore = 23021976.0f;
  static constexpr int32_t kLowScoreKind = 10;
  static constexpr int32_t kTieBreakKind = 4;
  static constexpr size_t kBlockBytes = 26728;
  static constexpr uint32_t kMagic = 0x23232323u;
  static constexpr uint32_t kEndMarker = 0x02020202u;

  using Name = std::array<char16_t, kNameUnits>;
  struct RaceEntry {
    int32_t time = kEmptyTime, car = 0;
    Name name{};
  };
  struct SurvivalEntry {
    int32_t time = kEmptyTime, wrecks = 0, car = 0;
    Name name{};
  };
  struct WreckingEntry {
    int32_t points = 0, car = 0;
    Name name{};
  };
  struct StuntEntry {
    float score = 0.0f;
    int32_t car = 0;
    Name name{};
  };

  HighScoreManager() { Reset(); }

  // Each returns the rank 0-9 the result earns, or -1 when it does not
  // enter or an argument is out of range. Without commit nothing changes.
  int32_t InsertRaceTime(int32_t table, int32_t ms, int32_t car, std::u16string_view name, bool commit) override;
  int32_t InsertSurvivalDerbyScore(int32_t ms, int32_t wrecks, int32_t table, int32_t car,
                                   std::u16string_view name) override;
  int32_t InsertWreckingDerbyScore(int32_t table, int32_t points, int32_t car, std::u16string_view name,
                                   bool commit) override;
  int32_t InsertStuntScore(float score, int32_t tie, int32_t kind, int32_t car, std::u16string_view name) override {
    return InsertStuntScore(score, tie, kind, car, name, true);
  }
  bool BestLap(int32_t table, int32_t rank, int32_t* ms, std::u16string* name) const override;
  // Kind 0 shares the table of kind 1. A score that is not finite never
  // enters.
  int32_t InsertStuntScore(float score, int32_t tie, int32_t kind, int32_t car, std::u16string_view name,
                           bool commit);

  // Every table to its empty entries, both per-rank columns to 0.
  void Reset();
  // The options file's block: kBlockBytes, or 0 (and nothing written) when
  // `capacity` cannot hold it.
  size_t Write(uint8_t* out, size_t capacity) const;
  // A short block, a wrong magic or a wrong end marker empties the tables
  // and returns 0; else the tables are read and kBlockBytes returned.
  // Names are cut to 15 units; a stunt score that is not finite is read as
  // an empty entry.
  size_t Read(const uint8_t* in, size_t size);

  const RaceEntry& Race(int table, int rank) const { return race_[size_t(table)][size_t(rank)]; }
  const SurvivalEntry& Survival(int table, int rank) const { return survival_[size_t(table)][size_t(rank)]; }
  const WreckingEntry& Wrecking(int table, int rank) const { return wrecking_[size_t(table)][size_t(rank)]; }
  const StuntEntry& Stunt(int table, int rank) const { return stunt_[size_t(table)][size_t(rank)]; }
  int32_t TieBreak(int rank) const { return tieBreak_[size_t(rank)]; }
  // The table of a stunt kind 0-14, or -1.
  static int StuntTable(int32_t kind) { return kind < 0 || kind > kStuntTables ? -1 : kind == 0 ? 0 : kind - 1; }

  // Binds the script object "HighScoreManager" on a state.
  void RegisterScriptObject(lua_State* L);
  // The table of a level id or arena id in the game's lists, or -1.
  virtual int RaceTableOf(int32_t levelId) const;
  virtual int DerbyTableOf(int32_t arenaId) const;

 private:
  std::array<std::array<RaceEntry, kRanks>, kRaceTables> race_{};
  std::array<std::array<SurvivalEntry, kRanks>, kDerbyTables> survival_{};
  std::array<std::array<WreckingEntry, kRanks>, kDerbyTables> wrecking_{};
  std::array<std::array<StuntEntry, kRanks>, kStuntTables> stunt_{};
  std::array<int32_t, kRanks> tieBreak_{};
  std::array<int32_t, kRanks> spare_{};
};

}  // namespace vv

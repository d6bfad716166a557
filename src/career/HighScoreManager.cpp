/*
 * Ranks results in fixed-size tables and packs all the tables into one block of bytes. An insert
 * walks its table from the best rank down, stops at the first entry the new result beats and
 * returns that rank, counted from 0, or -1 when the result is refused or beats nothing. This
 * search needs every table ordered from best to worst. Where there is a commit flag, false gives
 * the rank without changing the table. Write and Read mirror each other field by field and must
 * change together.
 */
#include "career/HighScoreManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LittleEndian.h"

namespace vv {

namespace {

// One rank group of the block holds that rank's entry of every table.
constexpr size_t kGroupBytes = 2672;
// Offsets count from the start of a rank group, and each section begins where the one before it
// ends: 1600 bytes hold 40 race entries of 40 bytes, and the 264 bytes up to 1864 hold 6 survival
// entries of 44.
constexpr size_t kRaceAt = 0, kRaceBytes = 40;
constexpr size_t kSurvivalAt = 1600, kSurvivalBytes = 44;
constexpr size_t kWreckingAt = 1864, kWreckingBytes = 40;
constexpr size_t kStuntAt = 2104, kStuntBytes = 40;
constexpr size_t kTieAt = 2664, kSpareAt = 2668;
static_assert(4 + HighScoreManager::kRanks * kGroupBytes + 4 == HighScoreManager::kBlockBytes);
static_assert(kSpareAt + 4 == kGroupBytes);

// The rules pass views of names they hold; a view without data is no name.
bool HasName(std::u16string_view name) { return name.data() != nullptr; }

// Up to 15 units, stopping at a zero unit, and zero after them.
HighScoreManager::Name CopyName(std::u16string_view name) {
  // The array starts zeroed and its last unit is never written, so the name always ends in a zero.
  HighScoreManager::Name out{};
  for (size_t i = 0; i < name.size() && i + 1 < out.size() && name[i] != 0; ++i) out[i] = name[i];
  return out;
}

// Moves entries rank..8 down one rank, dropping the last, and puts `entry`
// at rank.
template <class Entry, size_t N>
void InsertAt(std::array<Entry, N>& table, int rank, const Entry& entry) {
  // The ranges overlap, so the move has to run from the back; copying forwards would repeat one
  // entry down the table.
  std::move_backward(table.begin() + rank, table.end() - 1, table.end());
  table[size_t(rank)] = entry;
}

void PutName(uint8_t* p, const HighScoreManager::Name& name) {
  for (size_t i = 0; i < name.size(); ++i) StoreLE16(p + 2 * i, name[i]);
}
HighScoreManager::Name GetName(const uint8_t* p) {
  HighScoreManager::Name name{};
  for (size_t i = 0; i < name.size(); ++i) name[i] = char16_t(LoadLE16(p + 2 * i));
  // A name in the block may fill every unit, so the last one is forced to zero.
  name.back() = 0;
  return name;
}
void Put32(uint8_t* p, int32_t v) { StoreLE32(p, uint32_t(v)); }
int32_t Get32(const uint8_t* p) { return int32_t(LoadLE32(p)); }

}  // namespace

int32_t HighScoreManager::InsertRaceTime(int32_t table, int32_t ms, int32_t car, std::u16string_view name,
                                         bool commit) {
  if (table < 0 || table >= kRaceTables || !HasName(name)) return -1;
  auto& entries = race_[size_t(table)];
  for (int rank = 0; rank < kRanks; ++rank) {
    // An equal time does not beat the entry, so the earlier result stays ahead: against 61000,
    // 62000 and 63000, a new 62000 takes rank 2.
    if (ms >= entries[size_t(rank)].time) continue;
    if (commit) InsertAt(entries, rank, RaceEntry{ms, car, CopyName(name)});
    return rank;
  }
  return -1;
}

bool HighScoreManager::BestLap(int32_t table, int32_t rank, int32_t* ms, std::u16string* name) const {
  if (table < 0 || table >= kRaceTables || rank < 0 || rank >= kRanks) return false;
  const RaceEntry& e = race_[size_t(table)][size_t(rank)];
  // An empty entry is reported as no result. Either output pointer may be null when the caller
  // does not need that value.
  if (e.time == kEmptyTime) return false;
  if (ms) *ms = e.time;
  if (name) name->assign(e.name.begin(), std::find(e.name.begin(), e.name.end(), u'\0'));
  return true;
}

// Unlike the other inserts this one has no commit flag, so a result that ranks is stored at once.
int32_t HighScoreManager::InsertSurvivalDerbyScore(int32_t ms, int32_t wrecks, int32_t table, int32_t car,
                                                   std::u16string_view name) {
  if (table < 0 || table >= kDerbyTables || !HasName(name)) return -1;
  auto& entries = survival_[size_t(table)];
  for (int rank = 0; rank < kRanks; ++rank) {
    const SurvivalEntry& e = entries[size_t(rank)];
    // A longer time wins, and at equal times more wrecks win: 90000 ms with 3 wrecks goes ahead of
    // 90000 ms with 2, but behind an equal entry with 3.
    if (ms > e.time || (ms == e.time && wrecks <= e.wrecks)) continue;
    InsertAt(entries, rank, SurvivalEntry{ms, wrecks, car, CopyName(name)});
    return rank;
  }
  return -1;
}

int32_t HighScoreManager::InsertWreckingDerbyScore(int32_t table, int32_t points, int32_t car,
                                                   std::u16string_view name, bool commit) {
  if (table < 0 || table >= kDerbyTables || !HasName(name)) return -1;
  auto& entries = wrecking_[size_t(table)];
  for (int rank = 0; rank < kRanks; ++rank) {
    if (points <= entries[size_t(rank)].points) continue;
    if (commit) InsertAt(entries, rank, WreckingEntry{points, car, CopyName(name)});
    return rank;
  }
  return -1;
}

int32_t HighScoreManager::InsertStuntScore(float score, int32_t tie, int32_t kind, int32_t car,
                                           std::u16string_view name, bool commit) {
  const int table = StuntTable(kind);
  if (table < 0 || !HasName(name) || !std::isfinite(score)) return -1;
  const bool lowWins = kind == kLowScoreKind;
  // Where the lowest score wins, zero or less would rank ahead of every real score, so it is
  // refused.
  if (lowWins && score <= 0.0f) return -1;
  auto& entries = stunt_[size_t(table)];
  for (int rank = 0; rank < kRanks; ++rank) {
    const float other = entries[size_t(rank)].score;
    // The tie value counts only for the tie-break kind and only at equal scores: 500 with tie 12
    // beats 500 with tie 9, while 501 wins whatever its tie.
    const bool beats = lowWins ? score < other
                               : score > other || (kind == kTieBreakKind && score == other && tie > tieBreak_[size_t(rank)]);
    if (!beats) continue;
    if (commit) {
      InsertAt(entries, rank, StuntEntry{score, car, CopyName(name)});
      // The tie-break column belongs to kind 4's entries and moves with them.
      if (kind == kTieBreakKind) InsertAt(tieBreak_, rank, tie);
    }
    return rank;
  }
  return -1;
}

void HighScoreManager::Reset() {
  for (auto& t : race_) t.fill(RaceEntry{});
  for (auto& t : survival_) t.fill(SurvivalEntry{});
  for (auto& t : wrecking_) t.fill(WreckingEntry{});
  // An empty entry has to lose to a real score. In the low-score table a 0 could never be beaten,
  // so that table starts from kEmptyLowScore instead.
  for (int k = 0; k < kStuntTables; ++k)
    stunt_[size_t(k)].fill(StuntEntry{k == StuntTable(kLowScoreKind) ? kEmptyLowScore : 0.0f, 0, {}});
  tieBreak_.fill(0);
  spare_.fill(0);
}

// Gives the number of bytes written, or 0 with the buffer untouched when it is null or too small.
size_t HighScoreManager::Write(uint8_t* out, size_t capacity) const {
  if (!out || capacity < kBlockBytes) return 0;
  StoreLE32(out, kMagic);
  // Memory is ordered by table and then rank, the block by rank and then table. Rank 1's group
  // therefore starts at 4 + 2672 = 2676, after the leading marker and the group of rank 0.
  for (size_t r = 0; r < size_t(kRanks); ++r) {
    uint8_t* g = out + 4 + r * kGroupBytes;
    for (size_t t = 0; t < size_t(kRaceTables); ++t) {
      uint8_t* p = g + kRaceAt + t * kRaceBytes;
      const RaceEntry& e = race_[t][r];
      Put32(p, e.time);
      Put32(p + 4, e.car);
      PutName(p + 8, e.name);
    }
    for (size_t t = 0; t < size_t(kDerbyTables); ++t) {
      uint8_t* p = g + kSurvivalAt + t * kSurvivalBytes;
      const SurvivalEntry& e = survival_[t][r];
      Put32(p, e.time);
      Put32(p + 4, e.wrecks);
      Put32(p + 8, e.car);
      PutName(p + 12, e.name);
      uint8_t* w = g + kWreckingAt + t * kWreckingBytes;
      Put32(w, wrecking_[t][r].points);
      Put32(w + 4, wrecking_[t][r].car);
      PutName(w + 8, wrecking_[t][r].name);
    }
    for (size_t t = 0; t < size_t(kStuntTables); ++t) {
      uint8_t* p = g + kStuntAt + t * kStuntBytes;
      const StuntEntry& e = stunt_[t][r];
      uint32_t bits = 0;
      // The float's bits are copied unchanged into an integer, so the score gets the same byte
      // order as the other fields and loses no precision.
      std::memcpy(&bits, &e.score, 4);
      StoreLE32(p, bits);
      Put32(p + 4, e.car);
      PutName(p + 8, e.name);
    }
    Put32(g + kTieAt, tieBreak_[r]);
    // No insert uses the spare values; they are carried along so that what was read is written
    // back.
    Put32(g + kSpareAt, spare_[r]);
  }
  StoreLE32(out + kBlockBytes - 4, kEndMarker);
  return kBlockBytes;
}

size_t HighScoreManager::Read(const uint8_t* in, size_t size) {
  // Checked before anything is copied: a refused block leaves no entry of
  // it behind.
  Reset();
  // The size is tested before either marker is loaded, because the end marker is found through
  // kBlockBytes. A larger buffer is accepted and its extra bytes are ignored.
  if (!in || size < kBlockBytes || LoadLE32(in) != kMagic || LoadLE32(in + kBlockBytes - 4) != kEndMarker) return 0;
  for (size_t r = 0; r < size_t(kRanks); ++r) {
    const uint8_t* g = in + 4 + r * kGroupBytes;
    for (size_t t = 0; t < size_t(kRaceTables); ++t) {
      const uint8_t* p = g + kRaceAt + t * kRaceBytes;
      // Each entry returns to the rank it was written from, so the order made by the inserts is
      // kept without sorting.
      race_[t][r] = RaceEntry{Get32(p), Get32(p + 4), GetName(p + 8)};
    }
    for (size_t t = 0; t < size_t(kDerbyTables); ++t) {
      const uint8_t* p = g + kSurvivalAt + t * kSurvivalBytes;
      survival_[t][r] = SurvivalEntry{Get32(p), Get32(p + 4), Get32(p + 8), GetName(p + 12)};
      const uint8_t* w = g + kWreckingAt + t * kWreckingBytes;
      wrecking_[t][r] = WreckingEntry{Get32(w), Get32(w + 4), GetName(w + 8)};
    }
    for (size_t t = 0; t < size_t(kStuntTables); ++t) {
      const uint8_t* p = g + kStuntAt + t * kStuntBytes;
      const uint32_t bits = LoadLE32(p);
      float score = 0.0f;
      std::memcpy(&score, &bits, 4);
      // A score that is not finite would win every comparison or none: the
      // entry stays empty.
      if (std::isfinite(score)) stunt_[t][r] = StuntEntry{score, Get32(p + 4), GetName(p + 8)};
    }
    tieBreak_[r] = Get32(g + kTieAt);
    spare_[r] = Get32(g + kSpareAt);
  }
  return kBlockBytes;
}

}  // namespace vv

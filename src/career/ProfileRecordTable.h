#pragma once

// A table of 80 records kept with the player's profile: a name, a position
// byte, a time and three values each. The profile keeps two; a player save
// holds the first. Nothing in the game fills them yet: they are reset, saved
// and loaded as they are.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vv {

class ProfileRecordTable {
 public:
  static constexpr int kRecords = 80;
  static constexpr size_t kRecordBytes = 52;
  static constexpr size_t kBytes = kRecords * kRecordBytes;
  static constexpr int kNameUnits = 16;
  static constexpr int32_t kEmptyTime = 0x7FFFFFFF;

  struct Record {
    std::array<char16_t, kNameUnits> name{};
    uint8_t position = 0;
    std::array<uint8_t, 3> reserved{};
    int32_t time = kEmptyTime;
    std::array<int32_t, 3> values{};
  };

  // Every record empty: no name, no time, zeros, the given position byte.
  void Reset(uint8_t emptyPosition);
  // kBytes each way. A name read without a terminator loses its last unit.
  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);

  const Record& At(int index) const { return records_[size_t(index)]; }
  Record& At(int index) { return records_[size_t(index)]; }

 private:
  std::array<Record, kRecords> records_{};
};

}  // namespace vv

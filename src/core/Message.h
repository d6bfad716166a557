#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vv {

// The data word of a message: an integer, a float or a pointer to 8-bit or
// 16-bit text, as the message id defines. In memory it is wide enough for a
// pointer; where a message is stored or sent only its 32-bit word goes out
// (a pointer means nothing on another machine or in a file).
class MessageData {
 public:
  constexpr MessageData() = default;
  static constexpr MessageData Int(int32_t value) { return MessageData(uint32_t(value)); }
  static MessageData Float(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return MessageData(word);
  }
  static MessageData Pointer(const void* pointer) {
    MessageData data;
    data.bits_ = reinterpret_cast<uintptr_t>(pointer);
    return data;
  }
  static constexpr MessageData FromWord(uint32_t word) { return MessageData(word); }

  constexpr int32_t AsInt() const { return int32_t(uint32_t(bits_)); }
  float AsFloat() const {
    uint32_t word = Word();
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  const void* AsPointer() const { return reinterpret_cast<const void*>(uintptr_t(bits_)); }
  const char* AsText() const { return static_cast<const char*>(AsPointer()); }
  const char16_t* AsWideText() const { return static_cast<const char16_t*>(AsPointer()); }
  constexpr uint32_t Word() const { return uint32_t(bits_); }
  constexpr bool operator==(const MessageData& o) const { return bits_ == o.bits_; }

 private:
  constexpr explicit MessageData(uint32_t word) : bits_(word) {}
  uint64_t bits_ = 0;
};

// A game-wide message. The thousands digit of the id gives its category
// (1xxx game flow, 2xxx race, 3xxx menu, 4xxx sound, 5xxx miscellaneous,
// 6xxx race events, 7xxx network, 8xxx editor, 9xxx save flow); listeners
// register for a mask of categories.
struct Message {
  // A player of 0xFFFF is replaced by the queue's current player when the
  // message is posted or sent.
  static constexpr int32_t kCurrentPlayer = 0xFFFF;
  // Size of the stored and sent record.
  static constexpr size_t kRecordSize = 36;

  int32_t id = 0;
  uint32_t category = 0;
  int32_t argument = 0;
  int32_t player = kCurrentPlayer;
  MessageData data;
  uint32_t payload[4] = {};

  // The category mask of an id, or 0 for an id in no category's range.
  static uint32_t CategoryOf(int32_t id);
  // Sets the mask from the id; an id in no range keeps the mask it has.
  void SetCategory();

  // The 36-byte little-endian record: id, category, argument, player, data
  // word, the four payload words.
  void Write(uint8_t out[kRecordSize]) const;
  static Message Read(const uint8_t in[kRecordSize]);

  bool operator==(const Message& o) const;
};

}  // namespace vv

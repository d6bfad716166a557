#include "game/replication/ReplicatedStrings.h"

#include "core/BitStream.h"

namespace vv {

namespace {

// Reads units of `bits` until a zero unit, handing each other one on;
// false when the stream ends first.
template <typename Each>
bool ReadUnits(BitStream& stream, uint32_t bits, Each each) {
  while (stream.BitsLeft() >= bits) {
    const uint32_t unit = stream.ReadUnsigned(bits);
    if (unit == 0) return true;
    each(unit);
  }
  return false;
}

}  // namespace

void ReplicatedString::Set(std::string_view value) {
  value_.assign(value.substr(0, value.find('\0')));
  MarkChanged();
}

void ReplicatedString::WriteBits(BitStream& stream, bool) {
  stream.WriteBits(value_.c_str(), uint32_t(value_.size() + 1) * 8);
}

void ReplicatedString::ReadBits(BitStream& stream) {
  value_.clear();
  ReadUnits(stream, 8, [this](uint32_t c) { value_.push_back(char(c)); });
  MarkChanged();
}

bool ReplicatedString::CheckBits(BitStream& stream) const {
  return ReadUnits(stream, 8, [](uint32_t) {});
}

void ReplicatedString::PushToScript(lua_State* L) { lua_pushlstring(L, value_.c_str(), value_.size() + 1); }

void ReplicatedString::SetFromScript(lua_State* L) {
  size_t length = 0;
  const char* text = lua_type(L, 3) == LUA_TSTRING ? lua_tolstring(L, 3, &length) : nullptr;
  Set(text ? std::string_view(text, length) : std::string_view());
}

void ReplicatedString::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = dynamic_cast<const ReplicatedString*>(&other)) Set(same->value_);
}

void ReplicatedWString::Set(std::u16string_view value) {
  value_.assign(value.substr(0, value.find(u'\0')));
  MarkChanged();
}

void ReplicatedWString::WriteBits(BitStream& stream, bool) {
  for (char16_t unit : value_) stream.WriteInt(unit, 16);
  stream.WriteInt(0, 16);
}

void ReplicatedWString::ReadBits(BitStream& stream) {
  value_.clear();
  ReadUnits(stream, 16, [this](uint32_t unit) { value_.push_back(char16_t(unit)); });
  MarkChanged();
}

bool ReplicatedWString::CheckBits(BitStream& stream) const {
  return ReadUnits(stream, 16, [](uint32_t) {});
}

void ReplicatedWString::PushToScript(lua_State* L) {
  std::string bytes;
  bytes.reserve(value_.size() * 2 + 2);
  for (char16_t unit : value_) {
    bytes.push_back(char(unit & 0xFF));
    bytes.push_back(char(unit >> 8));
  }
  bytes.append(2, '\0');
  lua_pushlstring(L, bytes.data(), bytes.size());
}

void ReplicatedWString::SetFromScript(lua_State* L) {
  size_t length = 0;
  const char* text = lua_type(L, 3) == LUA_TSTRING ? lua_tolstring(L, 3, &length) : nullptr;
  std::u16string units;
  for (size_t i = 0; text && i + 1 < length; i += 2) {
    const char16_t unit = char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  Set(units);
}

void ReplicatedWString::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = dynamic_cast<const ReplicatedWString*>(&other)) Set(same->value_);
}

}  // namespace vv

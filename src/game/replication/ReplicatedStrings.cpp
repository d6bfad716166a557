/*
 * Carries text as units closed by a zero unit, and converts it to and from Lua strings. Read and
 * Check share ReadUnits, so the dry run consumes the same bits as the real read. Write relies on
 * Normalize having cut the value at its first zero when it was stored.
 */
#include "game/replication/ReplicatedStrings.h"

#include "core/BitStream.h"

namespace vv {

namespace {

// Reads units of `bits` until a zero unit, handing each other one on;
// false when the stream ends first.
template <typename Each>
bool ReadUnits(BitStream& stream, uint32_t bits, Each each) {
  // A remainder shorter than one unit counts as the end: 5 bits left of an 8-bit text give false.
  while (stream.BitsLeft() >= bits) {
    const uint32_t unit = stream.ReadUnsigned(bits);
    if (unit == 0) return true;
    each(unit);
  }
  return false;
}

// The Lua string at stack index 3 (nothing for another value).
std::string_view ScriptBytes(lua_State* L) {
  size_t length = 0;
  // The type is tested first because lua_tolstring would also turn a number into text. The view
  // points into Lua's own string, so callers copy it while the value is on the stack.
  const char* text = lua_type(L, 3) == LUA_TSTRING ? lua_tolstring(L, 3, &length) : nullptr;
  return text ? std::string_view(text, length) : std::string_view();
}

}  // namespace

void StringCodec::Write(BitStream& stream, const std::string& value) {
  // The extra byte is the terminator that c_str guarantees: "abc" takes 32 bits.
  stream.WriteBits(value.c_str(), uint32_t(value.size() + 1) * 8);
}

std::string StringCodec::Read(BitStream& stream) {
  std::string value;
  ReadUnits(stream, 8, [&value](uint32_t c) { value.push_back(char(c)); });
  return value;
}

bool StringCodec::Check(BitStream& stream) {
  return ReadUnits(stream, 8, [](uint32_t) {});
}

// "abc" reaches a script as four bytes; when it writes them back, Normalize cuts the last one off
// again.
void StringCodec::Push(lua_State* L, const std::string& value) { lua_pushlstring(L, value.c_str(), value.size() + 1); }

std::string StringCodec::FromScript(lua_State* L) { return std::string(ScriptBytes(L)); }

void WideStringCodec::Write(BitStream& stream, const std::u16string& value) {
  for (char16_t unit : value) stream.WriteInt(unit, 16);
  stream.WriteInt(0, 16);
}

std::u16string WideStringCodec::Read(BitStream& stream) {
  std::u16string value;
  ReadUnits(stream, 16, [&value](uint32_t unit) { value.push_back(char16_t(unit)); });
  return value;
}

bool WideStringCodec::Check(BitStream& stream) {
  return ReadUnits(stream, 16, [](uint32_t) {});
}

void WideStringCodec::Push(lua_State* L, const std::u16string& value) {
  std::string bytes;
  bytes.reserve(value.size() * 2 + 2);
  for (char16_t unit : value) {
    // Low byte first whatever the machine's byte order: 0x20AC becomes AC, 20.
    bytes.push_back(char(unit & 0xFF));
    bytes.push_back(char(unit >> 8));
  }
  bytes.append(2, '\0');
  lua_pushlstring(L, bytes.data(), bytes.size());
}

std::u16string WideStringCodec::FromScript(lua_State* L) {
  const std::string_view bytes = ScriptBytes(L);
  std::u16string units;
  // An odd last byte is dropped, so five bytes give two units. The uint8_t casts keep a byte of
  // 0x80 or more from sign-extending over its neighbour.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return units;  // Set cuts it at the first zero unit
}

}  // namespace vv

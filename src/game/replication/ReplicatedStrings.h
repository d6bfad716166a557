#pragma once

// Text members. A narrow string goes as its characters, 8 bits each, then
// a zero byte; a wide one as its UTF-16 units, 16 bits each by the integer
// rule, then a zero unit. A script reads the bytes with the terminating
// zero included (wide: the raw little-endian units and a zero unit) and
// writes a string that is cut at its first zero. Set cuts at a zero too,
// which would end the text on the wire.

#include <string>

#include "game/replication/ReplicatedScalar.h"

namespace vv {

struct StringCodec {
  using Value = std::string;
  static std::string Normalize(const std::string& value) { return value.substr(0, value.find('\0')); }
  static void Write(BitStream& stream, const std::string& value);
  static std::string Read(BitStream& stream);
  static bool Check(BitStream& stream);
  static void Push(lua_State* L, const std::string& value);
  static std::string FromScript(lua_State* L);
};

struct WideStringCodec {
  using Value = std::u16string;
  static std::u16string Normalize(const std::u16string& value) { return value.substr(0, value.find(u'\0')); }
  static void Write(BitStream& stream, const std::u16string& value);
  static std::u16string Read(BitStream& stream);
  static bool Check(BitStream& stream);
  static void Push(lua_State* L, const std::u16string& value);
  static std::u16string FromScript(lua_State* L);
};

using ReplicatedString = ReplicatedScalar<StringCodec>;
using ReplicatedWString = ReplicatedScalar<WideStringCodec>;

}  // namespace vv

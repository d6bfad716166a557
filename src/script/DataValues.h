#pragma once

// The range check every number the game reads from a data script goes
// through. A key that is missing reads as its fallback without a word; a
// value that is not a number, not a finite one, or outside the key's range
// gives way to the fallback with a message naming the file, the key, the
// value read and the value used (DataNotice), so that damaged data never
// runs on silently. Reads are raw: a data file's metatables never run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "script/Lua.h"

namespace vv {

class DataValues {
 public:
  // `file` names the data script in the messages.
  DataValues(lua_State* L, std::string file) : L_(L), file_(std::move(file)) {}

  // The field `name` of the table at stack slot `table`; `where` is the
  // table's place in the file as the message shows it ("Levels[2].Extra").
  float Float(int table, const char* name, const std::string& where, float lo, float hi, float fallback);
  int32_t Int(int table, const char* name, const std::string& where, int32_t lo, int32_t hi, int32_t fallback);
  // Elements 1..N of the array field `name`, each checked; a missing array
  // or element reads as the fallback.
  template <size_t N>
  void Floats(int table, const char* name, const std::string& where, float lo, float hi, float fallback,
              float (&out)[N]) {
    const int slot = Push(table, name);
    for (size_t i = 0; i < N; ++i) {
      const std::string key = Key(where, name) + "[" + std::to_string(i + 1) + "]";
      if (lua_istable(L_, slot)) lua_rawgeti(L_, slot, int(i) + 1);
      else lua_pushnil(L_);
      out[i] = float(Check(lua_gettop(L_), key, lo, hi, fallback, false));
      lua_pop(L_, 1);
    }
    lua_settop(L_, slot - 1);
  }

  // Whether the table at `table` has the field (not nil).
  bool Has(int table, const char* name) {
    const int slot = Push(table, name);
    const bool has = !lua_isnil(L_, slot);
    lua_settop(L_, slot - 1);
    return has;
  }

  // Whether any value read so far gave way to its fallback.
  bool Damaged() const { return damaged_; }
  const std::string& File() const { return file_; }
  lua_State* State() const { return L_; }

  // The check alone, for a number read otherwise: `read` when it is finite
  // and within [lo, hi], else `fallback` with the message.
  static double Checked(const std::string& file, const std::string& key, double read, double lo, double hi,
                        double fallback, bool integer);

 private:
  int Push(int table, const char* name);
  double Check(int slot, const std::string& key, double lo, double hi, double fallback, bool integer);
  static std::string Key(const std::string& where, const char* name) {
    return where.empty() ? std::string(name) : where + "." + name;
  }

  lua_State* L_;
  std::string file_;
  bool damaged_ = false;
};

}  // namespace vv

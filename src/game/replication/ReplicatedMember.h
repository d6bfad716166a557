#pragma once

// One typed member of a replicated object. Its constructor joins the
// object under construction (the scope's current owner), so a class
// declares its members in the order of its class-table group. Reading
// bits, a script's write and a copy always mark the member and its owner
// changed, whether or not the value differs; a class's own code does the
// same through each kind's Set.

#include <cstdint>

#include "script/Lua.h"

namespace vv {

class BitStream;
class ReplicatedObject;

class ReplicatedMember {
 public:
  ReplicatedMember();
  virtual ~ReplicatedMember() = default;
  ReplicatedMember(const ReplicatedMember&) = delete;
  ReplicatedMember& operator=(const ReplicatedMember&) = delete;

  virtual void ClearChanged() { changed_ = false; }
  // Appends the value; full matters only to arrays (list or change log).
  virtual void WriteBits(BitStream& stream, bool full) = 0;
  // Reads what WriteBits wrote. Called only after CheckBits accepted the
  // same bits.
  virtual void ReadBits(BitStream& stream) = 0;
  // The dry run of ReadBits: consumes the same bits and answers whether
  // they are whole and fit (arrays: positions, sizes and counts), changing
  // nothing.
  virtual bool CheckBits(BitStream& stream) const = 0;
  virtual void PushToScript(lua_State* L) = 0;
  // Takes the value at stack index 3 (a __newindex call's value).
  virtual void SetFromScript(lua_State* L) = 0;
  // From a member of the same kind; nothing for another kind.
  virtual void CopyFrom(const ReplicatedMember& other) = 0;

  bool Changed() const { return changed_; }
  ReplicatedObject* Owner() const { return owner_; }

 protected:
  // Marks the member and its owner changed.
  void MarkChanged();

 private:
  bool changed_ = false;
  ReplicatedObject* owner_;
};

// Keeps an object alive while it lets go of references: a value that names
// its own owner (or a cycle back to it) would otherwise delete the object
// in the middle of its own update. An object left unreferenced waits for
// the next sweep. Null holds nothing.
class ReplicatedObjectHold {
 public:
  explicit ReplicatedObjectHold(ReplicatedObject* object);
  ~ReplicatedObjectHold();
  ReplicatedObjectHold(const ReplicatedObjectHold&) = delete;
  ReplicatedObjectHold& operator=(const ReplicatedObjectHold&) = delete;

 private:
  ReplicatedObject* object_;
};

// Script conversions shared by the kinds. The number at the index rounded
// to the nearest integer (halves to even) and cut to 32 bits by keeping the
// low bits; a value that is no number gives 0.
uint32_t ScriptLowBits(lua_State* L, int index);
// nil false; a number (or numeric string) true when its truncation is
// not 0; anything else by Lua truth.
bool ScriptTruth(lua_State* L, int index);
// Consumes n bits of a dry run; false when they are not there.
bool SkipBits(BitStream& stream, uint32_t n);

}  // namespace vv

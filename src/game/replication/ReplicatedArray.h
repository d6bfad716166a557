#pragma once

// Array members with a change log: every edit (clear, set, insert, erase,
// resize) is logged, a delta body carries the log and a full body the
// whole list, and the receiver replays the log on its copy. Wire format,
// every field by the integer rule:
//
//   selector (1 bit): 1 full list, 0 change log
//   full list:  count (16 bits), then count elements
//   change log: count (16 bits), then per record index (7 bits), op (3
//               bits) and an element (written for every op)
//
// The list and the log hold 64 entries. An edit that would break those
// limits is refused (false). When the log of one flush period is full,
// the next delta carries the whole list instead, so no edit is lost.
// Received bodies whose replay would name a position beyond the list, a
// size above 64 or more than 64 elements or records are refused whole by
// the dry run (CheckBits).

#include <array>
#include <cstdint>
#include <utility>

#include "core/BitStream.h"
#include "game/replication/ReplicatedHandle.h"
#include "game/replication/ReplicatedMember.h"

namespace vv {

enum class ArrayOp : uint8_t { kClear = 0, kSet = 1, kInsert = 2, kErase = 3, kResize = 4 };

template <typename Element>
struct ArrayChange {
  uint8_t index = 0;  // the edit's position, or the new size of a resize
  ArrayOp op = ArrayOp::kClear;
  Element value{};    // false, the zero id or none for ops without a value
};

// Which element conversion a script proxy of the array uses.
enum class ArrayScriptKind : uint8_t { kBool, kUserId, kRef };

// Pushes the scripts' proxy of the array (ReplicationScript.h): `array` is
// a ReplicatedArray of the traits whose kScriptKind is `kind`.
void PushReplicatedArray(lua_State* L, ReplicatedMember& array, ArrayScriptKind kind);

template <typename Traits>
class ReplicatedArray : public ReplicatedMember {
 public:
  using Element = typename Traits::Element;
  using Change = ArrayChange<Element>;
  static constexpr int32_t kMaxElements = 64;
  static constexpr int32_t kMaxLog = 64;

  int32_t Size() const { return size_; }
  // Element i; i must be below Size().
  const Element& At(int32_t i) const { return elements_[size_t(i)]; }
  int32_t LogSize() const { return logCount_; }
  const Change& LogAt(int32_t i) const { return log_[size_t(i)]; }

  void Clear() {
    ReplicatedObjectHold hold(Owner());
    Log(0, ArrayOp::kClear, Element{});
    ApplyClear();
    MarkChanged();
  }
  bool Set(int32_t i, const Element& value) {
    ReplicatedObjectHold hold(Owner());
    if (i < 0 || i >= size_) return false;
    Log(i, ArrayOp::kSet, value);
    elements_[size_t(i)] = value;
    MarkChanged();
    return true;
  }
  bool Insert(int32_t i, const Element& value) {
    if (i < 0 || i > size_ || size_ >= kMaxElements) return false;
    Log(i, ArrayOp::kInsert, value);
    ApplyInsert(i, value);
    MarkChanged();
    return true;
  }
  bool PushBack(const Element& value) { return Insert(size_, value); }
  bool Erase(int32_t i) {
    ReplicatedObjectHold hold(Owner());
    if (i < 0 || i >= size_) return false;
    Log(i, ArrayOp::kErase, Element{});
    ApplyErase(i);
    MarkChanged();
    return true;
  }
  bool Resize(int32_t n) {
    ReplicatedObjectHold hold(Owner());
    if (n < 0 || n > kMaxElements) return false;
    Log(n, ArrayOp::kResize, Element{});
    ApplyResize(n);
    MarkChanged();
    return true;
  }

  void ClearChanged() override {
    ReplicatedObjectHold hold(Owner());
    for (int32_t i = 0; i < logCount_; ++i) log_[size_t(i)] = Change{};
    logCount_ = 0;
    overflowed_ = false;
    ReplicatedMember::ClearChanged();
  }

  void WriteBits(BitStream& stream, bool full) override {
    if (full || overflowed_) {
      stream.WriteInt(1, 1);
      stream.WriteInt(uint32_t(size_), 16);
      for (int32_t i = 0; i < size_; ++i) Traits::Write(stream, elements_[size_t(i)]);
      return;
    }
    stream.WriteInt(0, 1);
    stream.WriteInt(uint32_t(logCount_), 16);
    for (int32_t i = 0; i < logCount_; ++i) {
      Change& change = log_[size_t(i)];
      stream.WriteInt(change.index, 7);
      stream.WriteInt(uint32_t(change.op), 3);
      Traits::Write(stream, change.value);
    }
  }

  bool CheckBits(BitStream& stream) const override {
    if (stream.BitsLeft() < 17) return false;
    const bool full = stream.ReadUnsigned(1) != 0;
    const uint32_t count = stream.ReadUnsigned(16);
    if (count > uint32_t(kMaxElements)) return false;
    if (full) return SkipBits(stream, count * Traits::kBits);
    int32_t size = size_;
    for (uint32_t r = 0; r < count; ++r) {
      if (stream.BitsLeft() < 10 + Traits::kBits) return false;
      const int32_t index = int32_t(stream.ReadUnsigned(7));
      const uint32_t op = stream.ReadUnsigned(3);
      SkipBits(stream, Traits::kBits);
      switch (ArrayOp(op)) {
        case ArrayOp::kClear: size = 0; break;
        case ArrayOp::kSet:
          if (index >= size) return false;
          break;
        case ArrayOp::kInsert:
          if (index > size || size >= kMaxElements) return false;
          ++size;
          break;
        case ArrayOp::kErase:
          if (index >= size) return false;
          --size;
          break;
        case ArrayOp::kResize:
          if (index > kMaxElements) return false;
          size = index;
          break;
        default: return false;
      }
    }
    return true;
  }

  void ReadBits(BitStream& stream) override {
    ReplicatedObjectHold hold(Owner());
    const bool full = stream.ReadUnsigned(1) != 0;
    const int32_t count = int32_t(stream.ReadUnsigned(16));
    ClearLog();
    if (full) {
      // The new list is read aside first: letting go of an old element
      // before its successor is read could delete an object that the new
      // list names too.
      std::array<Element, kMaxElements> incoming{};
      for (int32_t i = 0; i < count; ++i) Traits::Read(stream, incoming[size_t(i)]);
      for (int32_t i = 0; i < count; ++i) {
        using std::swap;
        swap(elements_[size_t(i)], incoming[size_t(i)]);
      }
      for (int32_t i = count; i < size_; ++i) elements_[size_t(i)] = Element{};
      size_ = count;
      Append(0, ArrayOp::kClear, Element{});
      for (int32_t i = 0; i < count; ++i) Append(i, ArrayOp::kInsert, elements_[size_t(i)]);
    } else {
      for (int32_t r = 0; r < count; ++r) {
        const int32_t index = int32_t(stream.ReadUnsigned(7));
        const ArrayOp op = ArrayOp(stream.ReadUnsigned(3));
        Element value{};
        Traits::Read(stream, value);
        Append(index, op, value);
      }
      for (int32_t r = 0; r < logCount_; ++r) Replay(log_[size_t(r)]);
    }
    MarkChanged();
  }

  void PushToScript(lua_State* L) override { PushReplicatedArray(L, *this, Traits::kScriptKind); }
  void SetFromScript(lua_State*) override {}
  void CopyFrom(const ReplicatedMember& other) override {
    const auto* same = dynamic_cast<const ReplicatedArray*>(&other);
    if (!same || same == this) return;
    Clear();
    for (int32_t i = 0; i < same->size_; ++i) PushBack(same->elements_[size_t(i)]);
  }

 private:
  // A full log stops recording; the next delta then sends the whole list.
  void Log(int32_t index, ArrayOp op, const Element& value) {
    if (logCount_ >= kMaxLog) {
      overflowed_ = true;
      return;
    }
    Append(index, op, value);
  }
  // One more than the edits of a period: a received full list logs a
  // clear and one insert per element.
  void Append(int32_t index, ArrayOp op, const Element& value) {
    if (logCount_ >= kMaxLog + 1) return;
    Change& change = log_[size_t(logCount_++)];
    change.index = uint8_t(index & 0x7F);
    change.op = op;
    change.value = value;
  }
  void ClearLog() {
    for (int32_t i = 0; i < logCount_; ++i) log_[size_t(i)] = Change{};
    logCount_ = 0;
  }
  void Replay(const Change& change) {
    const int32_t i = change.index;
    switch (change.op) {
      case ArrayOp::kClear: ApplyClear(); break;
      case ArrayOp::kSet: elements_[size_t(i)] = change.value; break;
      case ArrayOp::kInsert: ApplyInsert(i, change.value); break;
      case ArrayOp::kErase: ApplyErase(i); break;
      case ArrayOp::kResize: ApplyResize(i); break;
    }
  }
  void ApplyClear() { ApplyResize(0); }
  void ApplyInsert(int32_t i, const Element& value) {
    elements_[size_t(size_)] = value;
    for (int32_t k = size_; k > i; --k) {
      using std::swap;
      swap(elements_[size_t(k)], elements_[size_t(k - 1)]);
    }
    ++size_;
  }
  void ApplyErase(int32_t i) {
    for (int32_t k = i; k + 1 < size_; ++k) {
      using std::swap;
      swap(elements_[size_t(k)], elements_[size_t(k + 1)]);
    }
    --size_;
    elements_[size_t(size_)] = Element{};
  }
  void ApplyResize(int32_t n) {
    for (int32_t i = n; i < size_; ++i) elements_[size_t(i)] = Element{};
    size_ = n;
  }

  std::array<Element, kMaxElements> elements_{};
  std::array<Change, kMaxLog + 1> log_{};
  int32_t size_ = 0;
  int32_t logCount_ = 0;
  bool overflowed_ = false;
};

struct BoolElementTraits {
  using Element = bool;
  static constexpr uint32_t kBits = 1;
  static constexpr ArrayScriptKind kScriptKind = ArrayScriptKind::kBool;
  static void Write(BitStream& stream, bool& value) { stream.WriteInt(value ? 1 : 0, 1); }
  static void Read(BitStream& stream, bool& value) { value = stream.ReadUnsigned(1) != 0; }
};
struct UserIdElementTraits {
  using Element = std::array<uint8_t, 8>;
  static constexpr uint32_t kBits = 64;
  static constexpr ArrayScriptKind kScriptKind = ArrayScriptKind::kUserId;
  static void Write(BitStream& stream, Element& value) { stream.WriteBits(value.data(), kBits); }
  static void Read(BitStream& stream, Element& value) { stream.ReadBits(value.data(), kBits); }
};
struct RefElementTraits {
  using Element = ReplicatedHandle;
  static constexpr uint32_t kBits = 16;
  static constexpr ArrayScriptKind kScriptKind = ArrayScriptKind::kRef;
  static void Write(BitStream& stream, ReplicatedHandle& value) { stream.WriteInt(value.WireId(), 16); }
  static void Read(BitStream& stream, ReplicatedHandle& value) { value.Read(stream); }
};

class ReplicatedBoolArray : public ReplicatedArray<BoolElementTraits> {
 public:
  // False outside the list.
  bool Get(int32_t i) const { return i >= 0 && i < Size() && At(i); }
};

class ReplicatedUserIdArray : public ReplicatedArray<UserIdElementTraits> {
 public:
  // The zero id outside the list.
  Element Get(int32_t i) const { return i >= 0 && i < Size() ? At(i) : Element{}; }
};

// Elements are counted references: an element or a log record holding an
// object keeps it alive.
class ReplicatedRefArray : public ReplicatedArray<RefElementTraits> {
 public:
  using ReplicatedArray::Insert;
  using ReplicatedArray::PushBack;
  using ReplicatedArray::Set;
  // Resolves element i; null outside the list or unresolved.
  ReplicatedObject* Get(int32_t i) {
    return i >= 0 && i < Size() ? const_cast<ReplicatedHandle&>(At(i)).Get() : nullptr;
  }
  bool Set(int32_t i, ReplicatedObject* object) { return Set(i, ReplicatedHandle(object)); }
  bool Insert(int32_t i, ReplicatedObject* object) { return Insert(i, ReplicatedHandle(object)); }
  bool PushBack(ReplicatedObject* object) { return PushBack(ReplicatedHandle(object)); }
};

}  // namespace vv

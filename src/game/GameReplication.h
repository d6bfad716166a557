#pragma once

// What the game needs of the network's replication layer: objects whose
// members every machine of a session shares. The game's replicated classes
// derive from `ReplicatedObject` and register their members at
// construction; the network subsystem implements the registry, which gives
// the objects their session-wide ids, announces them to the peers and
// carries each member's changes (its change mark, and the change log of the
// arrays). The member kinds and their wire widths are fixed here so that
// every machine reads what another wrote.
//
// Simulation code: members keep their registration order; nothing here
// depends on addresses or clocks.

#include <cstdint>
#include <vector>

namespace vv {

class BitStream;
class GameReplication;
class ReplicatedObject;

enum class ReplicatedKind : uint8_t { kBool, kInt, kFloat, kByteArray, kHandleArray };

// Bits on the wire of a plain member; arrays send their change logs.
int ReplicatedWireBits(ReplicatedKind kind);

class ReplicatedMember {
 public:
  ReplicatedMember(ReplicatedObject& owner, const char* name, ReplicatedKind kind);
  virtual ~ReplicatedMember() = default;
  ReplicatedMember(const ReplicatedMember&) = delete;
  ReplicatedMember& operator=(const ReplicatedMember&) = delete;

  const char* Name() const { return name_; }
  ReplicatedKind Kind() const { return kind_; }
  ReplicatedObject& Owner() const { return owner_; }
  bool Changed() const { return changed_; }
  void ClearChanged() { changed_ = false; }

 protected:
  void MarkChanged();

 private:
  ReplicatedObject& owner_;
  const char* name_;
  ReplicatedKind kind_;
  bool changed_ = false;
};

template <typename T, ReplicatedKind K>
class ReplicatedValue : public ReplicatedMember {
 public:
  ReplicatedValue(ReplicatedObject& owner, const char* name, T initial = T())
      : ReplicatedMember(owner, name, K), value_(initial) {}
  T Get() const { return value_; }
  // Stores the value and marks the member changed (also when equal: the
  // peers are told again).
  void Set(T value) {
    value_ = value;
    MarkChanged();
  }

 private:
  T value_;
};
using ReplicatedBool = ReplicatedValue<bool, ReplicatedKind::kBool>;
using ReplicatedInt = ReplicatedValue<int32_t, ReplicatedKind::kInt>;
using ReplicatedFloat = ReplicatedValue<float, ReplicatedKind::kFloat>;

// One logged change of an array: the element index (7 bits on the wire),
// the operation, the value or the new size.
struct ReplicatedChange {
  enum Operation : uint8_t { kResize = 0, kSet = 1, kInsert = 2 };
  uint8_t index;
  uint8_t operation;
  uint16_t value;
};

// The storage of the array members: the elements and their change log.
template <typename T>
class ReplicatedFieldArray : public ReplicatedMember {
 public:
  // Registers with its object; the array and its log start empty.
  ReplicatedFieldArray(ReplicatedObject& owner, const char* name, ReplicatedKind kind)
      : ReplicatedMember(owner, name, kind) {}
  ~ReplicatedFieldArray() override { Clear(); }
  // Every element goes, and the log with them.
  void Clear() {
    elements_.clear();
    log_.clear();
  }
  int32_t Size() const { return int32_t(elements_.size()); }
  const std::vector<ReplicatedChange>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

 protected:
  void Logged(uint8_t operation, int32_t index, uint16_t value) {
    log_.push_back({uint8_t(index & 0x7F), operation, value});
    MarkChanged();
  }
  std::vector<T> elements_;
  std::vector<ReplicatedChange> log_;
};

// Byte flags with a change log; at most 127 elements (the index's bits).
class ReplicatedByteArray : public ReplicatedFieldArray<uint8_t> {
 public:
  static constexpr int32_t kMaxSize = 127;
  ReplicatedByteArray(ReplicatedObject& owner, const char* name)
      : ReplicatedFieldArray(owner, name, ReplicatedKind::kByteArray) {}
  // Sizes outside 0..127 are held to it.
  void Resize(int32_t size);
  // Outside the array: nothing.
  void Set(int32_t index, uint8_t value);
  // Outside the array (a peer sent fewer): 0.
  uint8_t Get(int32_t index) const;
};

// A reference to a replicated object by its session-wide id, resolved
// through the registry on first use. Holding a resolved object keeps it.
class ReplicatedHandle {
 public:
  static constexpr uint16_t kNone = 0xFFFE;
  ReplicatedHandle() = default;
  ReplicatedHandle(const ReplicatedHandle& other);
  ReplicatedHandle& operator=(const ReplicatedHandle& other);
  ~ReplicatedHandle() { Drop(); }

  void Bind(ReplicatedObject* object);
  // The object, or null (none, unknown id, no registry).
  ReplicatedObject* Get();
  uint16_t Id() const { return id_; }

  // A handle read from a peer: a 16-bit id (most significant bit first),
  // bound to the registry, the old reference dropped, the object found on
  // first use. The stream fails and the handle names none when the bits
  // are missing.
  static BitStream& ReadReference(ReplicatedHandle& handle, BitStream& stream, GameReplication* registry);

 private:
  void Drop();
  ReplicatedObject* object_ = nullptr;
  uint16_t id_ = kNone;
  bool stale_ = false;
  GameReplication* registry_ = nullptr;
};

class ReplicatedHandleArray : public ReplicatedFieldArray<ReplicatedHandle> {
 public:
  ReplicatedHandleArray(ReplicatedObject& owner, const char* name)
      : ReplicatedFieldArray(owner, name, ReplicatedKind::kHandleArray) {}
  // Inserts a handle of the object at the index (held to 0..size).
  void Insert(int32_t index, ReplicatedObject* object);
  // The same for the network's own handles, which arrive resolved later.
  void InsertOther(int32_t index, const ReplicatedHandle& handle);
  // The object at the index; null outside the array or unresolved.
  ReplicatedObject* At(int32_t index);
};

// The base of replicated objects: a class name and type code, the
// session-wide id (0xFFFF until registered), the members in registration
// order and a use count. The last Release deletes the object.
class ReplicatedObject {
 public:
  static constexpr uint16_t kUnregistered = 0xFFFF;
  ReplicatedObject(const char* className, uint16_t typeCode) : className_(className), typeCode_(typeCode) {}
  virtual ~ReplicatedObject() = default;
  ReplicatedObject(const ReplicatedObject&) = delete;
  ReplicatedObject& operator=(const ReplicatedObject&) = delete;

  const char* ClassName() const { return className_; }
  uint16_t TypeCode() const { return typeCode_; }
  uint16_t id = kUnregistered;
  const std::vector<ReplicatedMember*>& Members() const { return members_; }
  ReplicatedMember* FindMember(const char* name) const;

  void AddRef() { ++uses_; }
  void Release();
  // Called when a member changes; passes it to the program's change
  // callback when one is set.
  virtual void OnChanged(ReplicatedMember& member);

 private:
  friend class ReplicatedMember;
  const char* className_;
  uint16_t typeCode_;
  std::vector<ReplicatedMember*> members_;
  int32_t uses_ = 0;
};

// The replication layer's change callback (none: changes are only marked).
inline void (*replicatedChangeCallback)(ReplicatedMember& member, void* user) = nullptr;
inline void* replicatedChangeUser = nullptr;

// The session's registry of replicated objects.
class GameReplication {
 public:
  static constexpr uint16_t kNextFreeId = 0xFFFF;
  virtual ~GameReplication() = default;
  // False while no session runs: nothing is registered or found.
  virtual bool Enabled() const = 0;
  // Registers the object under the id (kNextFreeId: the next free one),
  // holds it, and announces it to the peers. Returns the id, or
  // ReplicatedObject::kUnregistered when refused.
  virtual uint16_t Add(ReplicatedObject& object, uint16_t id) = 0;
  virtual ReplicatedObject* FindById(uint16_t id) = 0;
};

}  // namespace vv

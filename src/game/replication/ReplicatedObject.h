#pragma once

// The base of everything the machines of a session agree on: an object of
// typed members (ReplicatedMember) that notices which members changed and
// encodes itself as a body, a change mask followed by the bits of the
// members it names. A registry gives it a 16-bit id and carries its bodies
// in records 28 (every member) and 46 (the changed ones):
//
//   [type][L + 3][registry][id, 16 bits little-endian][L body bytes]
//
// The mask is N bits for N members, written by the integer rule (its low
// byte whole, most significant bit first, then the N mod 8 low bits of the
// next); the members follow from bit N on without padding, and the last
// byte is padded with zero bits.
//
// A derived class constructs its members right after the base, in the
// order of its class-table group: a member's index is its name's place
// there. Objects live in the scope current at construction; handles count
// the references that keep them.

#include <cstdint>

#include "script/ClassBind.h"

namespace vv {

class GameReplication;
class ReplicatedMember;
class ReplicationScope;

class ReplicatedObject : public ClassBind {
 public:
  static constexpr uint16_t kUnregistered = 0xFFFF;
  static constexpr int32_t kMaxMembers = 32;
  static constexpr uint32_t kRecordBytes = 255;
  static constexpr uint32_t kMaxBodyBytes = 250;
  static constexpr uint8_t kFullBody = 28;
  static constexpr uint8_t kDeltaBody = 46;
  enum BodyMode { kFull = 0, kDelta = 1 };
  using ChangeCallback = void (*)(ReplicatedObject& object, void* user);

  // The class name's table position decides the member names; an unknown
  // (or empty) name has none.
  explicit ReplicatedObject(const char* className);
  ~ReplicatedObject() override;

  // Further script method tables of the class (none here).
  virtual void AddScriptMethodTables(ScriptRegistration** lists, int& count);
  // The code that creation records carry; 0 for an object never sent.
  virtual uint16_t NetworkTypeCode() const { return 0; }
  // Runs when changes are cleared: the callback, when one is set.
  virtual void ChangeHook();

  int32_t ClassPosition() const { return classPosition_; }
  int32_t MemberCount() const { return memberCount_; }
  ReplicatedMember* Member(int32_t i) const { return i >= 0 && i < memberCount_ ? members_[i] : nullptr; }
  int32_t FindMemberIndex(const char* name) const;
  const char* MemberName(int32_t i) const;

  // Fills a record of kRecordBytes: byte 0 = 28, byte 1, the id and the
  // body; byte 2 is the caller's. False (nothing to send, logged) when the
  // body would pass kMaxBodyBytes.
  bool WriteBody(BodyMode mode, uint8_t* record);
  // Reads a record 28 or 46 into the object; first as a dry run, so a body
  // that runs past its record or names what the members cannot hold is
  // refused whole (false) and the object stays as it was.
  bool ApplyBody(const uint8_t* record);
  // When changed: the hook, then every changed member cleared.
  void ClearChanges();
  // When changed: the delta body, with the registry's index in byte 2, to
  // every peer. The changes stay.
  void SendDelta(int32_t registryIndex);
  // Member by member from another object of the same class, then its
  // callback.
  void CopyMembers(const ReplicatedObject& other);
  // Of the current scope.
  static void DeleteUnreferenced();
  // Deletes the object unless it is being deleted already: its own members
  // may let go of the last reference to it on the way (a list naming its
  // owner).
  static void Destroy(ReplicatedObject* object);

  void MarkChanged() { changed = true; }
  ReplicationScope& Scope() const { return *scope_; }
  // What script values check the object's life by (ReplicatedLiveObjects).
  uint64_t ScriptSerial() const { return scriptSerial_; }
  void AddMember(ReplicatedMember* member);

  bool changed = true;
  uint16_t id = kUnregistered;
  ChangeCallback changeCallback = nullptr;
  void* changeUser = nullptr;
  // Handles (and registry pins) holding the object.
  int32_t references = 0;
  // Meaningful while the id is not kUnregistered.
  GameReplication* registry = nullptr;
  // Peers trusted with its deltas besides the host: the machine whose
  // creation record made it here, and the one that owns what it describes
  // (0: none).
  uint32_t creatorPeer = 0;
  uint32_t writerPeer = 0;
  bool destroying = false;

 private:
  ReplicationScope* scope_;
  uint64_t scriptSerial_;
  bool listed_;
  int32_t classPosition_;
  int32_t memberCount_ = 0;
  ReplicatedMember* members_[kMaxMembers] = {};
};

// What a registry makes for an id that only a handle or an update named so
// far: no members, type code 0; the creation record replaces it.
class ReplicatedPlaceholder : public ReplicatedObject {
 public:
  ReplicatedPlaceholder() : ReplicatedObject("") {}
};

}  // namespace vv

#pragma once

// The names of every replicated class and of its members, in member order.
// Scripts find a member by its name here, and a member's index in its
// object is its place in the class's group, so the order is part of the
// wire format. Positions are this machine's own and never travel.

#include <cstdint>

namespace vv {

class ReplicationClassTable {
 public:
  // Opens and closes a run of names that are not members of their own.
  static constexpr const char* kEnumStart = "ENUM_START";
  static constexpr const char* kEnumEnd = "ENUM_END";

  // The index of the class name in the table, counting every entry (the
  // empty ones that close a group included); -1 for a name not there.
  static int32_t Position(const char* className);
  // The member index of a name in the class at `position` (-1 when the
  // class or the name is unknown). A name inside an enumeration run gives
  // the run's member index.
  static int32_t FindMemberIndex(int32_t position, const char* name);
  // The same lookup in any table of groups (the entries after the class
  // name at `position`, up to an empty entry).
  static int32_t FindMemberIndexIn(const char* const* table, int32_t entries, int32_t position, const char* name);
  // Member i of the class at `position`, null past the group.
  static const char* MemberName(int32_t position, int32_t i);
};

}  // namespace vv

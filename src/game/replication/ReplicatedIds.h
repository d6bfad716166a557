#pragma once

// Opaque id blocks: a user id (8 bytes), a session id (4) and a network
// address block (28). The bytes go in memory order, each most significant
// bit first. Scripts see a new full userdata of the block's size whose
// metatable is the table held in a Lua global (made by the network's
// script registration), and may write only such a userdata back: anything
// else is a script error.

#include <array>
#include <cstdint>

#include "game/replication/ReplicatedMember.h"

namespace vv {

struct UserIdTraits {
  static constexpr size_t kBytes = 8;
  static constexpr const char* kMetatable = "USERIDMETA";
};
struct SessionIdTraits {
  static constexpr size_t kBytes = 4;
  static constexpr const char* kMetatable = "SESSIDMETA";
};
struct AddressTraits {
  static constexpr size_t kBytes = 28;
  static constexpr const char* kMetatable = "NETIDMETA";
};

template <typename Traits>
class ReplicatedIdBlock : public ReplicatedMember {
 public:
  using Block = std::array<uint8_t, Traits::kBytes>;
  const Block& Get() const { return value_; }
  void Set(const Block& value) {
    value_ = value;
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  Block value_{};
};
using ReplicatedUserId = ReplicatedIdBlock<UserIdTraits>;
using ReplicatedSessionId = ReplicatedIdBlock<SessionIdTraits>;
using ReplicatedAddress = ReplicatedIdBlock<AddressTraits>;

// A new userdata holding the bytes, with the metatable held in the global
// of that name (none when the global is no table).
void PushIdBlock(lua_State* L, const uint8_t* bytes, size_t size, const char* metatableGlobal);
// The bytes of the full userdata at the index; a script error for any
// other value or size.
const uint8_t* CheckIdBlock(lua_State* L, int index, size_t size, const char* metatableGlobal);

}  // namespace vv

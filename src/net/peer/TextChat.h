#pragma once

// The lobby's text chat: the newest 32 lines typed on any machine of the
// session, each with its sender's user id and the name that player had when
// the line came (shown after the player has gone, or was made again for a
// race, when the id no longer finds him). A local line is kept and sent
// as record 102 reliably to every member; a received one is kept the same
// way. The session owns one buffer and hands it to scripts as an object of
// the class "TextChat".
//
//   [102][8 + 2n][sender's user id, 8 bytes][n UTF-16 units, no terminator]
//
// Lines are kept with at most 79 characters and sent with at most 80. A
// received record is ignored when its length is below 8, odd or above 168,
// or when the machine that sent it has no player of that user id, so no
// member can speak in another's name.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "net/transport/NetAddressBlock.h"
#include "script/ClassBind.h"

namespace vv::net {

class PeerGroup;
class Session;

// The one question the chat asks of the session.
class TextChatSenders {
 public:
  virtual ~TextChatSenders() = default;
  // Whether the machine of `peerId` has a player with this user id.
  virtual bool IsPlayerOfPeer(const uint8_t* userId, int32_t peerId) const = 0;
  // The name of the player with this user id; empty when there is none.
  virtual std::u16string NameOf(const uint8_t* userId) const {
    (void)userId;
    return {};
  }
};

class TextChat : public ClassBind {
 public:
  static constexpr uint32_t kMaxLines = 32;
  static constexpr uint32_t kRingSlots = kMaxLines + 1;
  static constexpr size_t kKeptChars = 79;
  static constexpr size_t kSentChars = 80;
  static constexpr size_t kNameChars = 16;
  static constexpr uint8_t kHeaderBytes = 8;
  static constexpr uint8_t kMaxRecordLength = kHeaderBytes + 2 * kSentChars;
  using UserId = std::array<uint8_t, 8>;

  struct Line {
    UserId sender{};
    char16_t text[kKeptChars + 1] = {};
    char16_t senderName[kNameChars + 1] = {};
    uint32_t reserved = 0;
  };

  // `group` may be null (nothing is sent); `senders` answers for received
  // lines and must outlive the chat.
  TextChat(PeerGroup* group, const TextChatSenders& senders);
  ~TextChat() override;
  TextChat(const TextChat&) = delete;
  TextChat& operator=(const TextChat&) = delete;

  // Keeps the line (cut to 79 characters), dropping the oldest of 32.
  void AddLine(const UserId& sender, std::u16string_view text);
  // Keeps the line and sends it to every member with its first 80
  // characters.
  void AddLocalLine(const UserId& sender, std::u16string_view text);
  // Record 102 from a member: kept when it passes the checks above. The
  // peer group's message listener, registered by Listen.
  void Receive(const unsigned char* record, int32_t senderId);
  static void OnMessage(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender, void* user);
  // Adds OnMessage to the group's message listeners, and removes it.
  void Listen();
  void StopListening();

  uint32_t LineCount() const;
  // Line i counted from the oldest (0-based); an empty line when there is
  // none.
  Line LineAt(uint32_t i) const;
  // Whether a line came since the last call.
  bool TakeTextUpdated();

  // The class "TextChat" with its eight methods.
  static void RegisterScriptClass(lua_State* L);

 private:
  int ScriptAddLocalLine(lua_State* L);
  int ScriptGetLineText(lua_State* L);
  int ScriptGetLineSender(lua_State* L);
  int ScriptGetLineSenderName(lua_State* L);
  int ScriptLineIsEmpty(lua_State* L);
  int ScriptUpdate(lua_State* L);
  int ScriptIsTextUpdated(lua_State* L);
  int ScriptGetNumLines(lua_State* L);
  // A script's line number (from 1) as an index, or -1 outside the lines.
  int64_t ScriptLine(lua_State* L, int index) const;

  PeerGroup* group_;
  const TextChatSenders& senders_;
  mutable std::mutex lock_;  // lines arrive on the network tick's thread
  uint32_t count_ = 0;
  Line lines_[kRingSlots];
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  bool textUpdated_ = false;
  bool listening_ = false;
};

// The chat a session owns: on the session's peer group (held by a
// reference of its own, so the chat may end before or after the session
// lets go of the group), listening from construction to destruction, and
// keeping a received line only when the sending machine has a player of
// the line's user id.
class SessionTextChat : public TextChatSenders {
 public:
  explicit SessionTextChat(Session& session);
  ~SessionTextChat() override;
  SessionTextChat(const SessionTextChat&) = delete;
  SessionTextChat& operator=(const SessionTextChat&) = delete;

  TextChat& Chat() { return chat_; }
  bool IsPlayerOfPeer(const uint8_t* userId, int32_t peerId) const override;
  std::u16string NameOf(const uint8_t* userId) const override;

 private:
  Session& session_;
  PeerGroup* group_;
  TextChat chat_;
};

}  // namespace vv::net

/*
 * Keeps chat lines in a ring guarded by a mutex and links it to the peer group and to scripts. A
 * typed line goes through AddLocalLine, which stores it and then sends a record; a peer's record
 * comes through OnMessage to Receive, which checks it before the same AddLine stores it. Script
 * methods read the ring through indices that ScriptLine checks. SessionTextChat answers the chat's
 * questions about senders and holds the group while the chat listens.
 */
#include "net/peer/TextChat.h"

#include <algorithm>

#include "core/LittleEndian.h"
#include "game/replication/ReplicatedIds.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/transport/NetRecordCatalogue.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"

namespace vv::net {

TextChat::TextChat(PeerGroup* group, const TextChatSenders& senders) : group_(group), senders_(senders) {}

TextChat::~TextChat() { StopListening(); }

void TextChat::AddLine(const UserId& sender, std::u16string_view text) {
  text = text.substr(0, std::min(text.find(u'\0'), kKeptChars));
  // Asked before the lock is taken, so the session lookup runs outside the chat's mutex.
  std::u16string name = senders_.NameOf(sender.data());
  name = name.substr(0, std::min(name.find(u'\0'), kNameChars));
  std::lock_guard<std::mutex> hold(lock_);
  // One slot more than the 32 lines exists, so write_ is always (read_ + count_) % 33 and never
  // names a held line. After the 33rd line read_ is 1, count_ 32 and write_ back at 0.
  if (count_ == kMaxLines)
    read_ = (read_ + 1) % kRingSlots;
  else
    ++count_;
  Line& line = lines_[write_];
  // Clears the slot's old characters; both arrays have one unit more than is ever copied, so text
  // and name stay terminated.
  line = Line{};
  line.sender = sender;
  std::copy(text.begin(), text.end(), line.text);
  std::copy(name.begin(), name.end(), line.senderName);
  write_ = (write_ + 1) % kRingSlots;
  textUpdated_ = true;
}

void TextChat::AddLocalLine(const UserId& sender, std::u16string_view text) {
  text = text.substr(0, std::min(text.find(u'\0'), kSentChars));
  AddLine(sender, text);
  if (!group_) return;
  unsigned char record[2 + kMaxRecordLength];
  record[0] = kRecordTextChat;
  // At most 8 + 2 * 80 = 168, which fits the byte; "hi" gives 12, a record of 14 bytes.
  record[1] = uint8_t(kHeaderBytes + 2 * text.size());
  std::copy(sender.begin(), sender.end(), record + 2);
  for (size_t i = 0; i < text.size(); ++i) StoreLE16(record + 2 + kHeaderBytes + 2 * i, uint16_t(text[i]));
  group_->SendToAllExcept(record, true, nullptr, 0);
}

void TextChat::Receive(const unsigned char* record, int32_t senderId) {
  if (record[0] != kRecordTextChat) return;
  const uint8_t length = record[1];
  // These bounds also keep the copy below inside text: 168 gives (168 - 8) / 2 = 80 units, its
  // full size. A length of 8 passes as an empty line.
  if (length < kHeaderBytes || length % 2 != 0 || length > kMaxRecordLength) return;
  const unsigned char* id = record + 2;
  if (!senders_.IsPlayerOfPeer(id, senderId)) return;
  UserId sender;
  std::copy(id, id + sender.size(), sender.begin());
  char16_t text[kSentChars];
  const size_t units = (length - kHeaderBytes) / 2;
  for (size_t i = 0; i < units; ++i) text[i] = char16_t(LoadLE16(record + 2 + kHeaderBytes + 2 * i));
  AddLine(sender, std::u16string_view(text, units));
}

void TextChat::OnMessage(const unsigned char* record, int32_t senderId, const NetAddressBlock&, void* user) {
  static_cast<TextChat*>(user)->Receive(record, senderId);
}

void TextChat::Listen() {
  if (!group_ || listening_) return;
  group_->MessageListeners().push_back({&TextChat::OnMessage, this});
  listening_ = true;
}

void TextChat::StopListening() {
  if (!group_ || !listening_) return;
  group_->RemoveListener(&TextChat::OnMessage, this);
  listening_ = false;
}

uint32_t TextChat::LineCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

TextChat::Line TextChat::LineAt(uint32_t i) const {
  std::lock_guard<std::mutex> hold(lock_);
  return i < count_ ? lines_[(read_ + i) % kRingSlots] : Line{};
}

bool TextChat::TakeTextUpdated() {
  // Read and cleared under one lock, so a line added meanwhile on another thread is not missed.
  std::lock_guard<std::mutex> hold(lock_);
  const bool updated = textUpdated_;
  textUpdated_ = false;
  return updated;
}

// --- script methods ---------------------------------------------------------

int64_t TextChat::ScriptLine(lua_State* L, int index) const {
  const uint32_t i = uint32_t(ScriptValue(L, index).ToInt()) - 1u;
  return i < LineCount() ? int64_t(i) : -1;
}

int TextChat::ScriptAddLocalLine(lua_State* L) {
  const std::u16string text = ReadScriptWString(L, 2);
  UserId sender;
  const uint8_t* id = CheckIdBlock(L, 3, sender.size(), kUserIdMetatable);
  std::copy(id, id + sender.size(), sender.begin());
  AddLocalLine(sender, text);
  return 0;
}

int TextChat::ScriptGetLineText(lua_State* L) {
  const int64_t i = ScriptLine(L, 2);
  const Line line = i < 0 ? Line{} : LineAt(uint32_t(i));
  PushScriptWString(L, line.text);
  return 1;
}

int TextChat::ScriptGetLineSender(lua_State* L) {
  const int64_t i = ScriptLine(L, 2);
  // Without such a line the script gets the number 0 in place of an id block.
  if (i < 0) {
    lua_pushnumber(L, 0);
    return 1;
  }
  const Line line = LineAt(uint32_t(i));
  PushIdBlock(L, line.sender.data(), line.sender.size(), kUserIdMetatable);
  return 1;
}

int TextChat::ScriptGetLineSenderName(lua_State* L) {
  const int64_t i = ScriptLine(L, 2);
  const Line line = i < 0 ? Line{} : LineAt(uint32_t(i));
  PushScriptWString(L, line.senderName);
  return 1;
}

int TextChat::ScriptLineIsEmpty(lua_State* L) {
  lua_pushboolean(L, ScriptLine(L, 2) < 0);
  return 1;
}

// Scripts call it every frame with the elapsed time; the chat needs none.
int TextChat::ScriptUpdate(lua_State* L) {
  (void)ScriptValue(L, 2).ToInt();
  return 0;
}

int TextChat::ScriptIsTextUpdated(lua_State* L) {
  // Asking clears the flag, so a second call gives false until another line comes.
  lua_pushboolean(L, TakeTextUpdated());
  return 1;
}

int TextChat::ScriptGetNumLines(lua_State* L) {
  lua_pushnumber(L, lua_Number(LineCount()));
  return 1;
}

void TextChat::RegisterScriptClass(lua_State* L) {
  static ScriptRegistration methods[] = {
      ScriptMethod<&TextChat::ScriptAddLocalLine>("AddLocalLine"),
      ScriptMethod<&TextChat::ScriptGetLineText>("GetLineText"),
      ScriptMethod<&TextChat::ScriptGetLineSender>("GetLineSender"),
      ScriptMethod<&TextChat::ScriptGetLineSenderName>("GetLineSenderName"),
      ScriptMethod<&TextChat::ScriptLineIsEmpty>("LineIsEmpty"),
      ScriptMethod<&TextChat::ScriptUpdate>("Update"),
      ScriptMethod<&TextChat::ScriptIsTextUpdated>("IsTextUpdated"),
      ScriptMethod<&TextChat::ScriptGetNumLines>("GetNumLines"),
      kScriptListEnd,
  };
  // The session's chat is a member of SessionTextChat, so Lua's collector must not delete it.
  vv::RegisterScriptClass<TextChat>(L, "TextChat", {methods}, {.deleteOnCollect = false});
}

// --- the session's chat -----------------------------------------------------

SessionTextChat::SessionTextChat(Session& session)
    : session_(session), group_(PeerGroup::Acquire(session.Context())), chat_(group_, *this) {
  chat_.Listen();
}

SessionTextChat::~SessionTextChat() {
  // Must come before Release: chat_ is destroyed after this body, and its destructor then finds
  // listening_ false and does not touch the released group.
  chat_.StopListening();
  group_->Release();
}

bool SessionTextChat::IsPlayerOfPeer(const uint8_t* userId, int32_t peerId) const {
  const ReplicatedPlayer* player = session_.FindPlayerByUserId(Session::UserIdOf(userId));
  return player && int32_t(player->PeerId.Get()) == peerId;
}

std::u16string SessionTextChat::NameOf(const uint8_t* userId) const {
  const ReplicatedPlayer* player = session_.FindPlayerByUserId(Session::UserIdOf(userId));
  return player ? player->Name.Get() : std::u16string();
}

}  // namespace vv::net

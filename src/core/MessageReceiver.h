#pragma once

#include <cstdint>

#include "core/ListenerTable.h"
#include "core/Message.h"
#include "core/MessageRing.h"

namespace vv {

// An object with a queue of its own that takes the messages of the main
// queue and may produce messages of its own (the network layer's bridge).
// Messages of its immediate categories are handed over at once; the others
// wait in its ring until the main queue's processing pass ends.
class MessageReceiver {
 public:
  static constexpr int kMaxListeners = 4;

  virtual ~MessageReceiver() = default;
  virtual uint32_t ImmediateMask() = 0;
  virtual void Handle(const Message& message) = 0;
  // One message of the receiver's own; false when it has none.
  virtual bool NextMessage(Message& out) = 0;

  // Fatal beyond 4 listeners.
  void AddListener(MessageCallback callback, uint32_t mask, void* user);
  void RemoveListener(MessageCallback callback);
  // Calls the listeners whose mask shares a bit with the message's category.
  void Deliver(const Message& message);
  // Keeps the message for Process. When the ring is full, its oldest
  // messages are delivered first, so none is lost and the order holds.
  void Enqueue(const Message& message);
  // Delivers the kept messages, then the receiver's own.
  void Process();
  int PendingCount() const { return ring_.Count(); }

 private:
  ListenerTable<kMaxListeners> listeners_;
  MessageRing ring_;
};

}  // namespace vv

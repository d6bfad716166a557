/*
 * Buffers messages for one receiver and passes them to its listeners, oldest first, followed by
 * the messages the receiver produces itself.
 */
#include "core/MessageReceiver.h"

#include "core/FatalError.h"

namespace vv {

void MessageReceiver::AddListener(MessageCallback callback, uint32_t mask, void* user) {
  if (!listeners_.Add(callback, mask, user))
    FatalError("MessageReceiver: no room for more than %d listeners", kMaxListeners);
}

void MessageReceiver::RemoveListener(MessageCallback callback) { listeners_.Remove(callback); }

void MessageReceiver::Deliver(const Message& message) { listeners_.Dispatch(message); }

// A listener called here may enqueue again and refill the freed slot, so the check is repeated
// until there is room.
void MessageReceiver::Enqueue(const Message& message) {
  Message oldest;
  while (ring_.Full() && ring_.Pop(oldest)) Deliver(oldest);
  ring_.Push(message);
}

void MessageReceiver::Process() {
  Message message;
  while (ring_.Pop(message)) Deliver(message);
  Message own;  // reused: fields the receiver does not set carry over
  // Runs until NextMessage returns false, so an implementation must run dry at some point.
  while (NextMessage(own)) {
    own.SetCategory();
    Deliver(own);
  }
}

}  // namespace vv

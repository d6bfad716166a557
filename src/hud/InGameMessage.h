#pragma once

// A message of the in-race screens built as they all are (category from the
// id, argument, data word) and posted (queued) or sent (delivered at once)
// on the program's queue; nothing without a queue.

#include <cstdint>

#include "core/Message.h"
#include "core/MessageQueue.h"

namespace vv {

inline void DeliverInGameMessage(int32_t id, int32_t argument, MessageData data, bool send) {
  MessageQueue* queue = MessageQueue::Instance();
  if (!queue) return;
  Message m;
  m.id = id;
  m.SetCategory();
  m.argument = argument;
  m.data = data;
  if (send) queue->Send(m);
  else queue->Post(m);
}

}  // namespace vv

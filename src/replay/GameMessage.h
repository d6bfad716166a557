#pragma once

// Fills a message record as the network code sends it, with the queue's
// current time in the time-stamp word. Our queue delivers by the category
// word, so it is set from the id rather than left 0.

#include <cstdint>

#include "core/Message.h"

namespace vv::GameMessage {

inline void Set(Message& m, int32_t id, int32_t parameter, MessageData data) {
  m = Message{};
  m.id = id;
  m.SetCategory();
  m.argument = parameter;
  m.player = Message::kCurrentPlayer;
  m.data = data;
}

}  // namespace vv::GameMessage

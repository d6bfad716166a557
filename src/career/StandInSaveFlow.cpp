/*
 * Answers a profile save or load request at once by posting its end message with the slot number,
 * or does nothing without a message queue.
 */
#include "career/StandInSaveFlow.h"

#include "core/MessageIds.h"
#include "core/MessageQueue.h"

namespace vv {

namespace {

void PostEnd(int32_t id, int32_t slot) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(id, slot);
}

}  // namespace

void StandInSaveFlow::StartSaveProfile(int32_t slot) { PostEnd(EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END, slot); }

void StandInSaveFlow::StartLoadProfile(int32_t slot) { PostEnd(EVENT_SAVEFLOW_LOADPLAYERPROFILE_END, slot); }

}  // namespace vv

/*
 * Runs pairs of record type and payload length through RecordAcceptedFromPeer, which judges a
 * record by those two numbers alone, then spot-checks the name and scope that RecordRuleOf gives.
 */
#include "net/transport/NetRecordCatalogue.h"

#include <gtest/gtest.h>

namespace vv::net {
namespace {

TEST(NetRecordCatalogue, PayloadLengthsFromPeers) {
  struct Case {
    uint8_t type;
    uint8_t length;
    bool accepted;
  };
  // For text chat a range check alone would not do: 9 lies between the accepted 8 and 168 yet is
  // refused, while 6 and 170 fail outside them.
  const Case cases[] = {
      {kRecordHello, 8, true},          {kRecordHello, 7, false},       {kRecordTimeEcho, 10, true},
      {kRecordTimeEcho, 11, false},     {kRecordRateFeedback, 6, true}, {kRecordRateFeedback, 5, false},
      {kRecordChannelPart, 248, true},  {kRecordChannelPart, 249, false}, {kRecordTextChat, 8, true},
      {kRecordTextChat, 168, true},     {kRecordTextChat, 9, false},    {kRecordTextChat, 170, false},
      {kRecordTextChat, 6, false},      {kRecordRaceEvent, 11, true},   {kRecordRaceEvent, 12, false},
      {kRecordDriverEjected, 23, true}, {kRecordPadding, 253, true},    {kRecordPadding, 254, false},
      {kRecordConnectionLost, 4, true}, {kRecordKeepAlive, 0, true},    {kRecordKeepAlive, 1, false},
      // Bookkeeping of queues and connections never comes from a peer, nor
      // does a type nobody defines.
      {kRecordQueueFree, 0, false},     {kRecordQueueRemoved, 0, false}, {kRecordBroadcastSlot, 0, false},
      {kRecordBroadcastSkip, 0, false}, {36, 0, false},                 {255, 255, false},
  };
  // EXPECT lets the remaining rows run after a mismatch; the int casts print numbers where uint8_t
  // would print characters.
  for (const Case& c : cases)
    EXPECT_EQ(RecordAcceptedFromPeer(c.type, c.length), c.accepted) << int(c.type) << " " << int(c.length);
  EXPECT_STREQ(RecordRuleOf(kRecordLatency).name, "latency");
  // A type refused from peers still has a rule.
  EXPECT_EQ(RecordRuleOf(kRecordBroadcastSlot).scope, RecordScope::kConnection);
}

}  // namespace
}  // namespace vv::net

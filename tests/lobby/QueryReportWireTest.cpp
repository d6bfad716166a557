// Query and reporting's datagrams and browsing's frames against hand-made
// bytes, and the readers' refusals.
#include <gtest/gtest.h>

#include "platform/matchmaking/QueryReportWire.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::lobby {
namespace {

using Bytes = std::vector<unsigned char>;

// The heartbeat and the server entry are checked against bytes written by hand before they are
// read back, so a writer and a reader that share one mistake still fail.
TEST(QueryReportWire, HeartbeatChallengeAndEntryBytes) {
  // Instance 0x11223344, seq 2, "ab", one private 127.0.0.1:0x1234 (bytes
  // as they sit in memory), keys 1 = "x" and 101 = "".
  Heartbeat h{0x11223344u, 2, "ab", {{{0x0100007fu, 0x3412}}, {{1, "x"}, {101, ""}}}};
  // After the two lead bytes and kind 3 come the instance, lowest byte first, the sequence number
  // and the name behind its length. The private addresses and the keys each follow a count. A key
  // is an id, a value length and the value, so 101 with length 0 is present but empty.
  const Bytes bytes = {0xFE, 0xFD, 0x03, 0x44, 0x33, 0x22, 0x11, 2,    0, 0, 0, 2,   'a', 'b', 1,
                       127,  0,    0,    1,    0x12, 0x34, 2,    1,    1, 'x', 101, 0};
  EXPECT_EQ(WriteHeartbeat(h), bytes);
  Heartbeat back;
  ASSERT_TRUE(ReadHeartbeat(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.instance, h.instance);
  EXPECT_EQ(back.values.privates[0], h.values.privates[0]);
  EXPECT_EQ(*back.values.Find(1), "x");

  ChallengeDatagram c{5, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {0x0100007fu, 0x3412}};
  EXPECT_EQ(WriteChallenge(c), (Bytes{0xFE, 0xFD, 0x01, 5, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 127, 0, 0, 1,
                                      0x12, 0x34}));

  ServerEntry e;
  e.publicAddress = {0x0100007fu, 0x3412};
  e.hasPrivate = true;
  e.privateAddress = e.publicAddress;
  e.direct = true;
  e.keys = {{8, "3"}};
  const Bytes frame = WriteServerEntry(kFrameServerEntry, e);
  // The leading 18 leaves out its own four bytes: the frame is 22 bytes long. The 3 after the
  // public address carries hasPrivate and direct together.
  EXPECT_EQ(frame, (Bytes{18, 0, 0, 0, 0x90, 127, 0, 0, 1, 0x12, 0x34, 3, 127, 0, 0, 1, 0x12, 0x34, 1, 8, 1, '3'}));
  FrameView view;
  ASSERT_EQ(ReadFrame(frame.data(), frame.size(), &view), kFrameReady);
  ServerEntry read;
  ASSERT_TRUE(ReadServerEntry(view, &read));
  EXPECT_TRUE(read.direct);
  EXPECT_EQ(read.keys[0].value, "3");
}

TEST(QueryReportWire, MalformedHeartbeatsAreRefused) {
  const Bytes good = WriteHeartbeat({1, 1, "velvane2pc", {{}, {{1, "x"}}}});
  Heartbeat h;
  // The unedited datagram has to read, or the refusals below would say nothing about the byte that
  // was changed.
  ASSERT_TRUE(ReadHeartbeat(good.data(), good.size(), &h));
  auto with = [&good](size_t at, unsigned char value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // Offset of the private address count: 3 + 8 for instance and sequence number + 1 for the name's
  // length + 10 for its letters = 22. One further is the key count, then the first key's id, then
  // its value's length. A game name of another length moves them all.
  const size_t privates = 3 + 8 + 1 + 10;
  Bytes sixtyFive = {0xFE, 0xFD, 0x03, 1, 0, 0, 0, 1, 0, 0, 0, 1, 'g', 0, 65};
  for (int i = 0; i < 65; ++i) sixtyFive.insert(sixtyFive.end(), {uint8_t(i < 29 ? i + 1 : i + 72), 0});
  Bytes twice = good;
  // The count rises with the added entry; left at 1, the two extra bytes would be trailing ones
  // and the repeated id would not be what is tested.
  twice[privates + 1] = 2;
  twice.insert(twice.end(), {1, 0});
  const Bytes bad[] = {
      Bytes(good.begin(), good.end() - 1),  // cut short
      [&] { Bytes b = good; b.push_back(0); return b; }(),  // trailing byte
      with(2, kQrAnswer),                   // another kind
      with(11, 0),                          // no game name
      with(privates, 5),                    // five private addresses
      with(privates + 2, 30),               // key 30
      with(privates + 2, 127),              // key 127
      with(privates + 3, 200),              // value longer than the datagram
      sixtyFive,                            // 65 keys
      twice,                                // a key twice
      Bytes(1401, 0),                       // over 1400 bytes
  };
  for (size_t i = 0; i < std::size(bad); ++i) EXPECT_FALSE(ReadHeartbeat(bad[i].data(), bad[i].size(), &h)) << i;
}

TEST(QueryReportWire, AnswersAndStopsDependOnKeyChallengeAndHeartbeat) {
  // The challenges differ in their last byte alone. They also serve as input for two different
  // digests.
  const Challenge c1{1, 2, 3, 4, 5, 6, 7, 8}, c2{1, 2, 3, 4, 5, 6, 7, 9};
  const Mac d1 = HeartbeatDigest(c1.data(), c1.size()), d2 = HeartbeatDigest(c2.data(), c2.size());
  const Mac m = AnswerMac(kGameKey, c1, 5, 6, d1);
  EXPECT_TRUE(SameMac(m, AnswerMac(kGameKey, c1, 5, 6, d1)));
  // From here each line changes one argument of m, so an input left out of the code shows up by
  // itself.
  EXPECT_FALSE(SameMac(m, AnswerMac("QbWnRK", c1, 5, 6, d1)));
  EXPECT_FALSE(SameMac(m, AnswerMac(kGameKey, c2, 5, 6, d1)));
  EXPECT_FALSE(SameMac(m, AnswerMac(kGameKey, c1, 4, 6, d1)));
  EXPECT_FALSE(SameMac(m, AnswerMac(kGameKey, c1, 5, 7, d1)));
  EXPECT_FALSE(SameMac(m, AnswerMac(kGameKey, c1, 5, 6, d2)));
  EXPECT_FALSE(SameMac(StopMac(kGameKey, c1, 5), StopMac(kGameKey, c2, 5)));
}

}  // namespace
}  // namespace vv::lobby

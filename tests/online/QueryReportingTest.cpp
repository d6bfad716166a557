// The kit's reporting alone: when heartbeats leave, what it answers, and
// that it takes nothing from anyone but the master.
#include "platform/matchmaking/QueryReporting.h"

#include <gtest/gtest.h>

namespace vv::platform {
namespace {

namespace l = lobby;
using Bytes = std::vector<unsigned char>;

struct Reporter {
  // Sends pass through here, so each datagram is checked to be for the master before it is copied.
  // Returning n reports the whole datagram as sent.
  Reporter() : qr([this](const unsigned char* b, int n, const uint8_t a[16]) {
    Ipv4Endpoint to;
    SockAddrToEndpoint(a, 16, &to);
    EXPECT_EQ(to, master);
    sent.emplace_back(b, b + n);
    return n;
  }, [this] { return now; }) {
    QueryReporting::Callbacks c;
    // Five ids with 8 given twice; the first heartbeat holds three keys. Key 8 gets the value 80,
    // and 124 gets 300 characters to pass the 255 limit.
    c.keyList = [](std::vector<int>* keys) { *keys = {1, 8, 30, 8, 124}; };
    c.serverKey = [](int id, KeyBuffer& out) {
      if (id == 124) {
        out.AddText(std::string(300, 'd').c_str());
      } else {
        out.AddInt(id * 10);
      }
    };
    c.publicAddress = [this](uint32_t a, uint16_t p) { seen.push_back({a, p}); };
    c.natRequest = [this](uint32_t cookie) { cookies.push_back(cookie); };
    EXPECT_EQ(qr.Start(master, "velvane2pc", l::kGameKey, c), 0);
  }
  // The heartbeats among what was sent since the last call.
  std::vector<l::Heartbeat> Heartbeats() {
    std::vector<l::Heartbeat> got;
    for (const Bytes& b : sent) {
      l::Heartbeat h;
      if (l::ReadHeartbeat(b.data(), b.size(), &h)) got.push_back(h);
    }
    // Clearing sent also drops datagrams that were not heartbeats, so a test that wants those must
    // read sent first.
    sent.clear();
    return got;
  }
  Ipv4Endpoint master{HostToNet32(0x7f000001u), HostToNet16(27900)};
  int64_t now = 0;
  std::vector<Bytes> sent;
  std::vector<std::pair<uint32_t, uint16_t>> seen;
  std::vector<uint32_t> cookies;
  // Declared last, so the clock and the lists its callbacks reach are built before it and
  // destroyed after it.
  QueryReporting qr;
};

TEST(QueryReporting, HeartbeatsEveryFifteenSecondsAndAfterChangesAtMostOnceASecond) {
  Reporter r;
  r.qr.Think();
  auto first = r.Heartbeats();
  ASSERT_EQ(first.size(), 1u);
  // Unreportable ids and repeats stay out; a value is cut at 255 bytes.
  ASSERT_EQ(first[0].values.keys.size(), 3u);
  EXPECT_EQ(*first[0].values.Find(8), "80");
  EXPECT_EQ(first[0].values.Find(124)->size(), 255u);
  r.now = 14999;
  r.qr.Think();
  EXPECT_TRUE(r.Heartbeats().empty());
  r.now = 15000;
  r.qr.Think();
  EXPECT_EQ(r.Heartbeats().size(), 1u);
  r.qr.StateChanged();
  // Half a second after the heartbeat at 15000, so the change has to wait. At 16000 the full
  // second is up and it goes, once: the second Think there finds nothing left to send.
  r.now = 15500;
  r.qr.Think();
  EXPECT_TRUE(r.Heartbeats().empty());
  r.now = 16000;
  r.qr.Think();
  r.qr.Think();
  EXPECT_EQ(r.Heartbeats().size(), 1u);
}

TEST(QueryReporting, AnswersTheMastersChallengesAndNothingFromElsewhere) {
  Reporter r;
  r.qr.Think();
  const l::Heartbeat h = r.Heartbeats()[0];
  const l::ChallengeDatagram c{h.instance, h.seq, {9, 8, 7, 6, 5, 4, 3, 2}, {HostToNet32(0x0a000001u), HostToNet16(5000)}};
  const Bytes challenge = l::WriteChallenge(c);
  const Bytes cookie = l::WriteNatCookie({h.instance, 77});
  Ipv4Endpoint other = r.master;
  // Same address, other port: a sender must match in both, so 27901 is ignored where 27900 is
  // heard.
  other.port = HostToNet16(27901);
  r.qr.OnDatagram(challenge.data(), challenge.size(), other);
  r.qr.OnDatagram(cookie.data(), cookie.size(), other);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_TRUE(r.seen.empty());
  EXPECT_TRUE(r.cookies.empty());
  // Another instance's challenge, or one for a heartbeat never sent.
  for (auto [instance, seq] : {std::pair{h.instance + 1, h.seq}, std::pair{h.instance, h.seq + 5}}) {
    const Bytes wrong = l::WriteChallenge({instance, seq, c.challenge, c.seenAs});
    r.qr.OnDatagram(wrong.data(), wrong.size(), r.master);
  }
  EXPECT_TRUE(r.sent.empty());

  r.qr.OnDatagram(challenge.data(), challenge.size(), r.master);
  ASSERT_EQ(r.sent.size(), 1u);
  l::AnswerDatagram a;
  ASSERT_TRUE(l::ReadAnswer(r.sent[0].data(), r.sent[0].size(), &a));
  // The mac is worked out again from the key, the challenge, the instance, the seq and the digest
  // found in the answer itself, so the answer must be bound to this one heartbeat.
  EXPECT_TRUE(l::SameMac(a.mac, l::AnswerMac(l::kGameKey, c.challenge, h.instance, h.seq, a.digest)));
  // The address is passed on in network order but the port in host order: the callback gets 5000
  // although seenAs held it in network order.
  EXPECT_EQ(r.seen, (std::vector<std::pair<uint32_t, uint16_t>>{{HostToNet32(0x0a000001u), 5000}}));
  r.qr.OnDatagram(cookie.data(), cookie.size(), r.master);
  EXPECT_EQ(r.cookies, (std::vector<uint32_t>{77}));

  // Listed: a stop then carries the mac over the answered challenge.
  EXPECT_FALSE(r.qr.Listed());
  // Answering the challenge does not make the server listed; that takes this datagram.
  const Bytes listed = l::WriteListed({h.instance, h.seq});
  r.qr.OnDatagram(listed.data(), listed.size(), r.master);
  EXPECT_TRUE(r.qr.Listed());
  r.sent.clear();
  r.qr.Stop();
  ASSERT_EQ(r.sent.size(), 1u);
  l::StopDatagram s;
  ASSERT_TRUE(l::ReadStop(r.sent[0].data(), r.sent[0].size(), &s));
  EXPECT_TRUE(l::SameMac(s.mac, l::StopMac(l::kGameKey, c.challenge, h.instance)));
  EXPECT_FALSE(r.qr.Running());
}

}  // namespace
}  // namespace vv::platform

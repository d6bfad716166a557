#include "online/FriendLocation.h"

#include <gtest/gtest.h>

#include "net/transport/NetAddressBlock.h"

namespace vv {
namespace {

TEST(FriendLocation, ASessionLocationGivesItsAddressPortMachineAndSession) {
  net::NetAddressBlock block;
  uint32_t session = 0;
  ASSERT_TRUE(ParseFriendLocation("velvane2ps2://10.0.0.5:23756/7/9", &block, &session));
  EXPECT_EQ(block.entries[0].address, (std::array<uint8_t, 4>{10, 0, 0, 5}));
  EXPECT_EQ(block.entries[0].port, 23756);
  EXPECT_EQ(block.id, 7u);
  EXPECT_EQ(session, 9u);
  EXPECT_EQ(block.entries[1].address, (std::array<uint8_t, 4>{}));
  // Written back by the block's bytes: the port in network order.
  unsigned char bytes[net::NetAddressBlock::kSize];
  block.Write(bytes);
  EXPECT_EQ(bytes[20], 23756 >> 8);
  EXPECT_EQ(bytes[21], 23756 & 0xFF);
}

TEST(FriendLocation, ExtraPairsFillTheNextEntriesInOrder) {
  // Address 192.168.1.2 and port 5000 as the writer puts them: the network-order
  // bytes read little-endian.
  const uint32_t a1 = 192u | 168u << 8 | 1u << 16 | 2u << 24;
  const uint32_t p1 = ((5000u & 0xFF) << 8) | (5000u >> 8);
  const uint32_t a2 = 127u | 1u << 24;
  const uint32_t p2 = ((23757u & 0xFF) << 8) | (23757u >> 8);
  const std::string text = "velvane2ps2://10.0.0.5:23756/" + std::to_string(a1) + "/" + std::to_string(p1) + "/" +
                           std::to_string(a2) + "/" + std::to_string(p2) + "/7/-3";
  net::NetAddressBlock block;
  uint32_t session = 0;
  ASSERT_TRUE(ParseFriendLocation(text, &block, &session));
  EXPECT_EQ(block.entries[1].address, (std::array<uint8_t, 4>{192, 168, 1, 2}));
  EXPECT_EQ(block.entries[1].port, 5000);
  EXPECT_EQ(block.entries[2].address, (std::array<uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(block.entries[2].port, 23757);
  EXPECT_EQ(block.entries[3].address, (std::array<uint8_t, 4>{}));
  EXPECT_EQ(block.id, 7u);
  EXPECT_EQ(int32_t(session), -3);  // the session id is written signed
}

TEST(FriendLocation, AnythingOffTheFormatGivesNoJoin) {
  const char* const kBad[] = {
      "velvane2ps2",                                     // not in a session
      "velvane2ps2:10.0.0.5:23756/7/9",                  // no "//"
      "velvane2ps2:/10.0.0.5:23756/7/9",                 // one "/"
      "velvane2ps2://100.100.100.1000:23756/7/9",        // a 16-character address
      "velvane2ps2://10.0.0.5/7/9",                      // no port colon
      "velvane2ps2://10.0.0.5:0/7/9",                    // port 0
      "velvane2ps2://10.0.0.5:2147483647/7/9",           // the reserved numbers
      "velvane2ps2://10.0.0.5:2147483648/7/9",
      "velvane2ps2://10.0.0.5:65536/7/9",                // no port
      "velvane2ps2://10.0.0.5:23756/7",                  // ends after a
      "velvane2ps2://10.0.0.5:23756/7/",                 // no b
      "velvane2ps2://10.0.0.5:23756",                    // nothing after the port
      "velvane2ps2://10.0.0.5:23756/0/9",                // machine 0
      "velvane2ps2://10.0.0.5:23756/7/2147483648",       // reserved b
      "velvane2ps2://10.0.0.5:23756/7/4294967296",       // over 32 bits
      "velvane2ps2://10.0.0.5:23756/7/9x",               // a stray character
      "velvane2ps2://10.0.0.5:23756/7/9 ",               // a trailing blank
      "velvane2ps2://10.0.0.x:23756/7/9",                // not a dotted quad
      "velvane2ps2://10.0.0:23756/7/9",
      "velvane2ps2://10.0.0.5:23756/1/2/1/2/1/2/1/2/7/9",  // four extra pairs
      "velvane2ps2://10.0.0.5:23756/1/-2/7/9",           // a minus on a port
  };
  for (const char* text : kBad) {
    net::NetAddressBlock block;
    block.id = 99;
    uint32_t session = 99;
    EXPECT_FALSE(ParseFriendLocation(text, &block, &session)) << text;
    EXPECT_EQ(block.id, 99u) << text;  // nothing written
    EXPECT_EQ(session, 99u) << text;
  }
  net::NetAddressBlock block;
  uint32_t session = 0;
  EXPECT_TRUE(ParseFriendLocation("velvane2ps2://10.0.0.5:23756/1/2/1/2/1/2/7/9", &block, &session));
}

}  // namespace
}  // namespace vv

#include "net/transport/PacketBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/BinnedHeap.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/ExtendSequence.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/PacketPool.h"

namespace vv::net {
namespace {

using Bytes = std::vector<unsigned char>;

struct Pools {
  Pools() : heap(true, true), pool((heap.Init(64 * 1024), heap), 4, 4) {}
  BinnedHeap heap;
  PacketPool pool;
};

Bytes Contents(const PacketBuffer& b) { return Bytes(b.Data(), b.Data() + b.Length()); }

TEST(PacketBuffer, DataDatagramIsWrittenFieldByField) {
  Pools p;
  PacketBuffer* b = PacketBuffer::Alloc(
      p.pool, {.sequence = 0x1234, .pooled = false, .size = kDataDatagramSize, .keepVoiceRoom = true});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Capacity(), kDataRecordRoom);
  const unsigned char ack[] = {3, 1, 0x7E};
  const unsigned char echo[] = {13, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_NE(b->AppendRecord(ack), nullptr);
  ASSERT_NE(b->AppendRecord(echo), nullptr);
  const unsigned char voice[] = {0xAA, 0xBB};
  ASSERT_TRUE(b->AppendTrailing(voice, 2));
  b->SetReceiverId(0x0A0B0C0D);
  b->SetSendTime(0x11223344);
  b->SetRelayPeer(0x0302);
  b->SetSequenceByte(0x34);
  b->SetFlags(kFlagRelayRequest);
  b->FinishHeader(0xDEADBEEF);
  const Bytes expected = {39,   0,    0xEF, 0xBE, 0xAD, 0xDE, 0x0D, 0x0C, 0x0B, 0x0A, 'V', 'N', '1', '5',
                          0x44, 0x33, 0x22, 0x11, 0x02, 0x03, 0x34, 0x01, 0,    0,    0,    0,   3,  1,
                          0x7E, 13,   10,   1,    2,    3,    4,    5,    6,    7,    8,    9,   10, 0xAA,
                          0xBB};
  EXPECT_EQ(Contents(*b), expected);

  // The seal: the counter goes into the header, the tag behind the voice,
  // made over every byte before it; a change to any byte, or another
  // counter or key, no longer matches.
  unsigned char key[kSealKeySize];
  std::fill(std::begin(key), std::end(key), 0x5A);
  ASSERT_TRUE(b->AddSeal(0x01020304, key));
  const Bytes sealed = Contents(*b);
  ASSERT_EQ(sealed.size(), expected.size() + kSealTagSize);
  EXPECT_EQ(Bytes(sealed.begin() + 22, sealed.begin() + 26), (Bytes{4, 3, 2, 1}));
  EXPECT_TRUE(SealTagMatches(sealed.data(), sealed.size(), 0x01020304, key));
  EXPECT_FALSE(SealTagMatches(sealed.data(), sealed.size(), 0x01020305, key));
  for (size_t i = 0; i < sealed.size(); i += 7) {
    Bytes changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_FALSE(SealTagMatches(changed.data(), changed.size(), 0x01020304, key)) << "byte " << i;
  }
  key[31] ^= 0x80;
  EXPECT_FALSE(SealTagMatches(sealed.data(), sealed.size(), 0x01020304, key));
  b->Release();
  EXPECT_EQ(p.pool.LiveBuffers(), 0u);
}

// However full the records and the voice, the seal still fits the block.
TEST(PacketBuffer, VoiceLeavesRoomForTheSeal) {
  Pools p;
  PacketBuffer* b = PacketBuffer::Alloc(p.pool, {.pooled = false, .size = kDataDatagramSize, .keepVoiceRoom = true});
  ASSERT_NE(b, nullptr);
  Bytes record(102, 0x22);
  record[0] = 35;
  record[1] = 100;
  while (b->AppendRecord(record.data())) {
  }
  const Bytes voice(kDataDatagramSize, 0x11);
  const size_t room = kDataDatagramSize - kDatagramHeaderSize - b->RecordBytes() - kSealTagSize;
  EXPECT_FALSE(b->AppendTrailing(voice.data(), room + 1));
  ASSERT_TRUE(b->AppendTrailing(voice.data(), room));
  EXPECT_FALSE(b->AppendTrailing(voice.data(), 1));
  b->FinishHeader(1);
  const unsigned char key[kSealKeySize] = {1};
  EXPECT_TRUE(b->AddSeal(1, key));
  EXPECT_EQ(b->Length(), kDataDatagramSize);
  EXPECT_FALSE(b->AddSeal(2, key));
  b->Release();
}

TEST(PacketBuffer, ReliablePacketOpensWithItsBlockAndEndsWithTheMark) {
  Pools p;
  // Storage that held something else: header fields nobody sets go out as
  // zeros, not as what was there.
  unsigned char storage[kReliablePacketSize];
  std::fill(std::begin(storage), std::end(storage), 0xCC);
  PacketBuffer* b = PacketBuffer::Alloc(
      p.pool, {.sequence = 0x305, .reliable = true, .pooled = false, .size = kReliablePacketSize, .external = storage});
  ASSERT_NE(b, nullptr);
  // Room for 256 bytes of records behind the block record: a 255-byte payload does
  // not fit, a 254-byte one fills it exactly.
  EXPECT_EQ(b->FreeCapacity(), 256u);
  Bytes big(kMaxRecordSize, 0x55);
  big[0] = 35;
  big[1] = 255;
  EXPECT_EQ(b->AppendRecord(big.data()), nullptr);
  big[1] = 254;
  ASSERT_NE(b->AppendRecord(big.data()), nullptr);
  EXPECT_EQ(b->FreeCapacity(), 0u);
  b->SetReceiverId(2);
  b->SetSendTime(1000);
  b->FinishHeader(1);
  ASSERT_EQ(b->Length(), kReliablePacketSize);
  const Bytes head = {0x1C, 0x01, 1, 0, 0, 0, 2, 0, 0,    0, 'V', 'N', '1', '5', 0xE8,
                      0x03, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0,   4,   1,   0x05};
  EXPECT_EQ(Bytes(storage, storage + head.size()), head);  // H = 3 + 256 + 1 + 24
  EXPECT_EQ(storage[kReliablePacketSize - 1], 0);          // the end mark
  b->Release();
}

// A received datagram of n bytes whose H is written at the front.
PacketBuffer* Received(PacketPool& pool, const Bytes& records, size_t trailing, int hAdjust = 0) {
  PacketBuffer* b = PacketBuffer::Alloc(pool, {});
  unsigned char* d = b->Data();
  const size_t h = records.size() + 24 + hAdjust;
  d[0] = static_cast<unsigned char>(h);
  d[1] = static_cast<unsigned char>(h >> 8);
  std::copy(records.begin(), records.end(), d + 26);
  return b->SetReceivedLength(26 + records.size() + trailing) ? b : nullptr;
}

TEST(PacketBuffer, ReceivedDatagramIsBelievedOnlyInsideWhatArrived) {
  Pools p;
  const Bytes records = {4, 1, 9, 18, 0, 0, 17, 3, 1, 2, 3};
  PacketBuffer* b = Received(p.pool, records, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->RecordBytes(), records.size());
  EXPECT_EQ(b->TrailingBytes(), 5u);
  std::vector<int> types;
  for (RecordView r; b->NextRecord(r);) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<int>{4, 18, 0, 17}));
  b->Release();

  // H one past the datagram (length - 1), or below the header: refused,
  // counted and released.
  EXPECT_EQ(Received(p.pool, records, 0, 1), nullptr);
  EXPECT_EQ(Received(p.pool, records, 0, -int(records.size()) - 1), nullptr);
  EXPECT_EQ(p.pool.RefusedDatagrams(), 2u);
  EXPECT_EQ(p.pool.LiveBuffers(), 0u);
}

TEST(PacketBuffer, RecordWalkStopsAtARecordRunningPastTheArea) {
  Pools p;
  for (const Bytes& records : {Bytes{18, 0, 14, 5, 1, 2}, Bytes{18, 0, 14}}) {
    PacketBuffer* b = Received(p.pool, records, 0);
    ASSERT_NE(b, nullptr);
    RecordView r;
    ASSERT_TRUE(b->NextRecord(r));
    EXPECT_EQ(r.type, 18);
    EXPECT_FALSE(b->NextRecord(r));
    EXPECT_FALSE(b->NextRecord(r));
    b->Release();
  }
  EXPECT_EQ(p.pool.CutRecordWalks(), 2u);

  // A peer's records pass the catalogue: a latency of the wrong length, a
  // queue's free area and a connection's broadcast slot are dropped and
  // counted, the rest (and the end mark) come through.
  PacketBuffer* b = Received(p.pool, {4, 1, 9, 14, 4, 1, 2, 3, 4, 0x83, 0, 18, 0, 0x87, 0, 0}, 0);
  ASSERT_NE(b, nullptr);
  std::vector<int> types;
  for (RecordView r; b->NextPeerRecord(r);) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<int>{4, 18, 0}));
  EXPECT_EQ(p.pool.RefusedRecords(), 3u);
  b->Release();
}

TEST(PacketBuffer, PooledBlocksRunOutAndComeBack) {
  Pools p;
  std::vector<PacketBuffer*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(PacketBuffer::Alloc(p.pool, {}));
  EXPECT_EQ(PacketBuffer::Alloc(p.pool, {}), nullptr);
  // A shared buffer stays until its last holder lets go.
  taken[0]->AddRef();
  taken[0]->Release();
  EXPECT_EQ(PacketBuffer::Alloc(p.pool, {}), nullptr);
  taken[0]->Release();
  PacketBuffer* again = PacketBuffer::Alloc(p.pool, {});
  ASSERT_NE(again, nullptr);
  again->Release();
  for (int i = 1; i < 4; ++i) taken[i]->Release();
  // A heap block of its own size goes back to the heap.
  PacketBuffer* handshake = PacketBuffer::Alloc(p.pool, {.pooled = false, .size = kHandshakeDatagramSize});
  ASSERT_NE(handshake, nullptr);
  EXPECT_EQ(handshake->Capacity(), kHandshakeDatagramSize - kDatagramHeaderSize - kSealRoom);
  handshake->Release();
  EXPECT_EQ(p.heap.InUseBytes(), 0u);
  EXPECT_EQ(p.pool.LiveBuffers(), 0u);
}

TEST(ExtendSequence, WidensAcrossTheWrapBothWays) {
  struct Case {
    uint32_t counter;
    uint8_t byte;
    uint32_t widened;
  };
  // The nearest number wins up to 127 on or 128 back, across the wrap too.
  for (const Case& c : {Case{0x1FE, 0x03, 0x203}, Case{0x203, 0xFE, 0x1FE}, Case{0xC5, 0x05, 0x105},
                        Case{0x10, 0xF0, 0xF0}, Case{0x150, 0x60, 0x160}, Case{0x1B0, 0x10, 0x210},
                        Case{0x210, 0xB0, 0x1B0}, Case{0x281, 0x00, 0x300}, Case{0x280, 0x00, 0x200}}) {
    uint32_t counter = c.counter;
    EXPECT_EQ(ExtendSequence(counter, c.byte), c.widened) << std::hex << c.counter;
    EXPECT_EQ(counter, c.widened);
  }
}

TEST(NetAddressBlock, AddressesAndPortsKeepNetworkOrder) {
  const NetEndpoint endpoints[] = {{{127, 0, 0, 1}, 0x1234}, {{10, 1, 2, 3}, 80}};
  NetAddressBlock block;
  block.Set(0x01020304, endpoints, 2);
  unsigned char out[NetAddressBlock::kSize];
  block.Write(out);
  const Bytes expected = {4, 3, 2, 1, 127, 0, 0, 1, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x12, 0x34, 0, 80, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(out, out + sizeof out), expected);
  const NetAddressBlock back = NetAddressBlock::Read(out);
  EXPECT_EQ(back.entries[1].port, 80);
  EXPECT_EQ(back.entries[0].address, endpoints[0].address);
  EXPECT_TRUE(back.SameMachine(block));
}

}  // namespace
}  // namespace vv::net

/*
 * Pins the lobby's wire formats to bytes written out by hand, so that a reader and a writer
 * sharing the same mistake cannot pass by agreeing with each other. Datagrams are tested first,
 * then length-prefixed stream frames, then the UTF-8 check. Malformed inputs mostly break one rule
 * at a time, so a failure points at the check that went missing.
 */
#include "platform/matchmaking/LobbyWire.h"

#include <gtest/gtest.h>

namespace vv::lobby {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(LobbyWire, AvailabilityDatagramsMatchHandMadeBytes) {
  // Two magic bytes, the kind 0x09, the nonce with its low byte first (0x12345678 becomes 78 56 34
  // 12), then a one-byte count and the name without a terminator.
  const Bytes request = {0xFE, 0xFD, 0x09, 0x78, 0x56, 0x34, 0x12, 10, 'v', 'e', 'l', 'v', 'a', 'n', 'e', '2', 'p', 'c'};
  EXPECT_EQ(WriteAvailabilityRequest({0x12345678, "velvane2pc"}), request);
  AvailabilityRequest r;
  ASSERT_TRUE(ReadAvailabilityRequest(request.data(), request.size(), &r));
  EXPECT_EQ(r.nonce, 0x12345678u);
  EXPECT_EQ(r.game, "velvane2pc");

  // The nonce has its top bit set, which would expose a signed conversion on the way through.
  const Bytes answer = {0xFE, 0xFD, 0x0A, 0x01, 0x00, 0x00, 0x80, 0x03};
  EXPECT_EQ(WriteAvailabilityAnswer({0x80000001u, 3}), answer);
  AvailabilityAnswer a;
  ASSERT_TRUE(ReadAvailabilityAnswer(answer.data(), answer.size(), &a));
  EXPECT_EQ(a.nonce, 0x80000001u);
  EXPECT_EQ(a.answer, 3);
}

TEST(LobbyWire, MalformedDatagramsAreRefused) {
  const struct {
    const char* why;
    Bytes bytes;
  } requests[] = {
      {"empty", {}},
      {"magic only", {0xFE, 0xFD}},
      {"other kind", {0xFE, 0xFD, 0x0A, 0, 0, 0, 0, 1, 'a'}},
      {"nonce cut", {0xFE, 0xFD, 0x09, 0, 0}},
      {"count past the end", {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 5, 'a', 'b'}},
      {"empty name", {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 0}},
      {"trailing byte", {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 1, 'a', 'b'}},
      {"not UTF-8", {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 2, 0xC0, 0xAF}},
      {"count over 63", [] {
         Bytes b = {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 64};
         b.resize(b.size() + 64, 'a');
         return b;
       }()},
  };
  for (const auto& c : requests) {
    AvailabilityRequest r;
    EXPECT_FALSE(ReadAvailabilityRequest(c.bytes.data(), c.bytes.size(), &r)) << c.why;
  }
  // In turn: an answer below 1, one above 3, the answer byte missing, and a byte too many.
  const Bytes answers[] = {{0xFE, 0xFD, 0x0A, 0, 0, 0, 0, 0},
                           {0xFE, 0xFD, 0x0A, 0, 0, 0, 0, 4},
                           {0xFE, 0xFD, 0x0A, 0, 0, 0, 0},
                           {0xFE, 0xFD, 0x0A, 0, 0, 0, 0, 1, 0}};
  for (const Bytes& b : answers) {
    AvailabilityAnswer a;
    EXPECT_FALSE(ReadAvailabilityAnswer(b.data(), b.size(), &a)) << int(b.size());
  }
}

TEST(LobbyWire, FramesAreCutByTheirLengthAndBounded) {
  // The length 6 counts the type byte, the two-byte string count and three letters, but not its
  // own four bytes, so the whole frame is 10 bytes.
  const Bytes query = {6, 0, 0, 0, 0x01, 3, 0, 'a', 'b', 'c'};
  FrameView f;
  // Three bytes do not even hold the length, so the reader must ask for more before decoding it.
  EXPECT_EQ(ReadFrame(query.data(), 3, &f), kFrameIncomplete);
  EXPECT_EQ(ReadFrame(query.data(), query.size() - 1, &f), kFrameIncomplete);
  ASSERT_EQ(ReadFrame(query.data(), query.size(), &f), kFrameReady);
  EXPECT_EQ(f.frameBytes, query.size());
  std::string game;
  ASSERT_TRUE(ReadAvailabilityQueryFrame(f, &game));
  EXPECT_EQ(game, "abc");
  EXPECT_EQ(WriteFrame(kFrameAvailabilityQuery, Bytes(query.begin() + 5, query.end())), query);

  // A string whose count runs past its frame is refused even when more
  // bytes follow the frame.
  const Bytes overrun = {4, 0, 0, 0, 0x01, 9, 0, 'a', 'b', 'c', 'd'};
  // The frame is ready because its length alone sets its end; the string count of 9 is checked
  // only when the payload is read, where one byte is left.
  ASSERT_EQ(ReadFrame(overrun.data(), overrun.size(), &f), kFrameReady);
  EXPECT_FALSE(ReadAvailabilityQueryFrame(f, &game));

  // The largest frame is 64 KiB with its length; one byte more, or a
  // length without even a type byte, closes the connection.
  Bytes largest(kMaxFrame, 0x7F);
  // 0xFFFC is 65532, and with the four length bytes that makes 65536.
  largest[0] = 0xFC, largest[1] = 0xFF, largest[2] = 0, largest[3] = 0;
  EXPECT_EQ(ReadFrame(largest.data(), largest.size(), &f), kFrameReady);
  // Only the length is supplied, so the refusal must come before waiting for a body. 0xFFFD gives
  // 65537 bytes in all, one over the limit.
  const Bytes tooLong = {0xFD, 0xFF, 0, 0}, empty = {0, 0, 0, 0}, huge = {0xFF, 0xFF, 0xFF, 0xFF};
  for (const Bytes* b : {&tooLong, &empty, &huge}) EXPECT_EQ(ReadFrame(b->data(), b->size(), &f), kFrameTooLong);
}

TEST(LobbyWire, Utf8CheckRefusesOverlongSurrogatesAndCutSequences) {
  // The refused rows are a cut sequence, an overlong form, the surrogate U+D800, a value just past
  // U+10FFFF, a byte UTF-8 never uses, and a continuation byte with no lead.
  const struct {
    Bytes bytes;
    bool valid;
  } cases[] = {
      {{'a', 0xC3, 0xA9}, true},           {{0xE2, 0x82, 0xAC}, true},  {{0xF0, 0x9F, 0x8F, 0x81}, true},
      {{0xC3}, false},                     {{0xE0, 0x80, 0xAF}, false}, {{0xED, 0xA0, 0x80}, false},
      {{0xF4, 0x90, 0x80, 0x80}, false},   {{0xFF}, false},             {{0x80}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << int(c.bytes[0]);
}

}  // namespace
}  // namespace vv::lobby

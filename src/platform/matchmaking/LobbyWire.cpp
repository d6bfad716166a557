/*
 * Reads and writes the lobby's little-endian datagrams and frames. WireReader advances through a
 * caller's buffer and refuses a field that doesn't fit, while WireWriter grows a byte vector; the
 * message functions chain these field by field. Message readers also demand that nothing is left
 * over, so a message is accepted only at its exact length. ReadFrame finds one frame at the front
 * of a stream buffer, and the frame readers then parse the view it filled in.
 */
#include "platform/matchmaking/LobbyWire.h"

#include <cstring>

namespace vv::lobby {

bool WireReader::U8(uint8_t* out) {
  if (Left() < 1) return false;
  *out = *p_++;
  return true;
}

bool WireReader::U16(uint16_t* out) {
  if (Left() < 2) return false;
  *out = uint16_t(p_[0] | (p_[1] << 8));
  p_ += 2;
  return true;
}

bool WireReader::U32(uint32_t* out) {
  if (Left() < 4) return false;
  *out = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8) | (uint32_t(p_[2]) << 16) | (uint32_t(p_[3]) << 24);
  p_ += 4;
  return true;
}

// Hands out a pointer into the caller's buffer without copying, so it is good only as long as that
// buffer is.
bool WireReader::Bytes(size_t count, const unsigned char** out) {
  if (Left() < count) return false;
  *out = p_;
  p_ += count;
  return true;
}

bool WireReader::String(std::string* out, size_t limit) {
  uint16_t count;
  const unsigned char* text;
  // The limit is tested before the text is taken, and the text is validated before it is assigned,
  // so a refusal leaves *out as it was. The reader may already have moved past the count or the
  // text, so parsing shouldn't go on after a failure.
  if (!U16(&count) || count > limit || !Bytes(count, &text) || !IsValidUtf8(text, count)) return false;
  out->assign(reinterpret_cast<const char*>(text), count);
  return true;
}

void WireWriter::U16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
}

void WireWriter::U32(uint32_t v) {
  // Lowest byte first: 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

void WireWriter::Raw(const void* bytes, size_t length) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  bytes_.insert(bytes_.end(), b, b + length);
}

void WireWriter::String(std::string_view text) {
  const size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
  U16(uint16_t(n));
  Raw(text.data(), n);
}

bool IsValidUtf8(const unsigned char* bytes, size_t length) {
  size_t i = 0;
  while (i < length) {
    const unsigned char c = bytes[i];
    size_t follow;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      follow = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its followers need follow + 1 bytes. A three-byte lead with only two bytes
    // left gives 2 <= 2 and is refused before the loop can read past the end.
    if (length - i <= follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Over-long forms, surrogates and code points past Unicode's end.
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, so it is refused as
    // over-long. ED A0 80 decodes to 0xD800, a surrogate.
    if (code < kLeast[follow] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += follow + 1;
  }
  return true;
}

namespace {

// The datagram's first three bytes: the service magic and the kind.
bool ReadServiceHead(WireReader& r, uint8_t kind) {
  const unsigned char* head;
  return r.Bytes(3, &head) && head[0] == kServiceMagic[0] && head[1] == kServiceMagic[1] && head[2] == kind;
}

void WriteServiceHead(WireWriter& w, uint8_t kind) {
  w.Raw(kServiceMagic, sizeof kServiceMagic);
  w.U8(kind);
}

bool IsAnswer(uint8_t v) { return v >= kAvailable && v <= kTemporarilyUnavailable; }

}  // namespace

std::vector<unsigned char> WriteAvailabilityRequest(const AvailabilityRequest& request) {
  WireWriter w;
  WriteServiceHead(w, kAvailabilityRequest);
  w.U32(request.nonce);
  const size_t n = request.game.size() > kMaxGameName ? kMaxGameName : request.game.size();
  w.U8(uint8_t(n));
  w.Raw(request.game.data(), n);
  return std::move(w.Bytes());
}

bool ReadAvailabilityRequest(const unsigned char* bytes, size_t length, AvailabilityRequest* out) {
  WireReader r(bytes, length);
  uint8_t count;
  const unsigned char* name;
  // The nonce is read straight into *out, so it may have changed even when the request is then
  // refused; the game name is assigned only on success.
  if (!ReadServiceHead(r, kAvailabilityRequest) || !r.U32(&out->nonce) || !r.U8(&count) || count == 0 ||
      count > kMaxGameName || !r.Bytes(count, &name) || r.Left() != 0 || !IsValidUtf8(name, count))
    return false;
  out->game.assign(reinterpret_cast<const char*>(name), count);
  return true;
}

std::vector<unsigned char> WriteAvailabilityAnswer(const AvailabilityAnswer& answer) {
  WireWriter w;
  WriteServiceHead(w, kAvailabilityAnswer);
  w.U32(answer.nonce);
  w.U8(answer.answer);
  return std::move(w.Bytes());
}

bool ReadAvailabilityAnswer(const unsigned char* bytes, size_t length, AvailabilityAnswer* out) {
  WireReader r(bytes, length);
  return ReadServiceHead(r, kAvailabilityAnswer) && r.U32(&out->nonce) && r.U8(&out->answer) && r.Left() == 0 &&
         IsAnswer(out->answer);
}

FrameStatus ReadFrame(const unsigned char* bytes, size_t length, FrameView* out) {
  WireReader r(bytes, length);
  uint32_t size;
  if (!r.U32(&size)) return kFrameIncomplete;
  // The length counts the type byte and the fields.
  if (size < 1 || size > kMaxFrame - kFrameHeader) return kFrameTooLong;
  // The length was checked first, so a frame that is too long is refused as soon as its four
  // length bytes are in, without waiting for the rest.
  if (r.Left() < size) return kFrameIncomplete;
  // The view points into `bytes` and copies nothing. For 02 00 00 00 81 01 the size is 2, the type
  // 0x81, fieldBytes 1 and frameBytes 6, which is how far the caller moves on to the next frame.
  out->type = bytes[kFrameHeader];
  out->fields = bytes + kFrameHeader + 1;
  out->fieldBytes = size - 1;
  out->frameBytes = kFrameHeader + size;
  return kFrameReady;
}

std::vector<unsigned char> WriteFrame(uint8_t type, const std::vector<unsigned char>& fields) {
  WireWriter w;
  // One more than the fields, because the length counts the type byte; a frame without fields has
  // length 1.
  w.U32(uint32_t(fields.size() + 1));
  w.U8(type);
  w.Raw(fields.data(), fields.size());
  return std::move(w.Bytes());
}

bool ReadAvailabilityAnswerFrame(const FrameView& frame, uint8_t* answer) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == kFrameAvailabilityAnswer && r.U8(answer) && r.Left() == 0 && IsAnswer(*answer);
}

bool ReadAvailabilityQueryFrame(const FrameView& frame, std::string* game) {
  WireReader r(frame.fields, frame.fieldBytes);
  // An empty string passes String, so the lower bound of one byte needs its own test.
  return frame.type == kFrameAvailabilityQuery && r.String(game, kMaxGameName) && !game->empty() && r.Left() == 0;
}

}  // namespace vv::lobby

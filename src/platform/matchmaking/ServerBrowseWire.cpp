/*
 * Turns browsing requests and answers into frames and back. Each writer collects its fields in a
 * WireWriter and wraps them with WriteFrame; the matching reader checks the frame type, takes the
 * fields in the same order and succeeds only if no bytes are left. A reader may have filled part
 * of its output before it fails, so the output counts only when it returns true.
 */
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::lobby {

std::vector<unsigned char> WriteListRequest(const ListRequest& r) {
  WireWriter w;
  w.String(r.game);
  w.String(r.filter);
  // ReadListRequest refuses a larger count, so 70 keys go out as the first 64.
  const size_t n = r.keys.size() < kMaxRequestedKeys ? r.keys.size() : kMaxRequestedKeys;
  w.U8(uint8_t(n));
  w.Raw(r.keys.data(), n);
  return WriteFrame(kFrameListRequest, w.Bytes());
}

bool ReadListRequest(const FrameView& frame, ListRequest* out) {
  WireReader r(frame.fields, frame.fieldBytes);
  uint8_t count;
  // A filter longer than the language allows still reads here, so that
  // it can be answered with an error rather than dropped.
  if (frame.type != kFrameListRequest || !r.String(&out->game, kMaxGameName) || out->game.empty() ||
      !r.String(&out->filter, 0xFFFF) || !r.U8(&count) || count > kMaxRequestedKeys)
    return false;
  // The count was checked above, so a frame cannot ask for more than 64 entries here.
  out->keys.resize(count);
  for (uint8_t& k : out->keys)
    if (!r.U8(&k) || !IsReportableKey(k)) return false;
  return r.Left() == 0;
}

std::vector<unsigned char> WriteServerRequest(uint8_t type, const ServerRequest& r) {
  WireWriter w;
  w.String(r.game);
  WriteHostAddress(w, r.server);
  // The cookie is on the wire for this type only; the reader leaves out->cookie as it was for an
  // update request.
  if (type == kFrameNatCookieRequest) w.U32(r.cookie);
  return WriteFrame(type, w.Bytes());
}

bool ReadServerRequest(const FrameView& frame, uint8_t type, ServerRequest* out) {
  WireReader r(frame.fields, frame.fieldBytes);
  if (frame.type != type || (type != kFrameUpdateRequest && type != kFrameNatCookieRequest) ||
      !r.String(&out->game, kMaxGameName) || out->game.empty() || !ReadHostAddress(r, &out->server))
    return false;
  if (type == kFrameNatCookieRequest && !r.U32(&out->cookie)) return false;
  return r.Left() == 0;
}

std::vector<unsigned char> WriteServerEntry(uint8_t type, const ServerEntry& e) {
  WireWriter w;
  WriteHostAddress(w, e.publicAddress);
  // Bit 0 says a private address follows, bit 1 that the server is direct. Both together give 3,
  // the highest value ReadServerEntry accepts.
  w.U8(uint8_t((e.hasPrivate ? 1 : 0) | (e.direct ? 2 : 0)));
  if (e.hasPrivate) WriteHostAddress(w, e.privateAddress);
  WriteKeyValues(w, e.keys);
  return WriteFrame(type, w.Bytes());
}

bool ReadServerEntry(const FrameView& frame, ServerEntry* out) {
  WireReader r(frame.fields, frame.fieldBytes);
  uint8_t flags;
  if ((frame.type != kFrameServerEntry && frame.type != kFrameServerFull) || !ReadHostAddress(r, &out->publicAddress) ||
      !r.U8(&flags) || flags > 3)
    return false;
  out->hasPrivate = flags & 1;
  out->direct = flags & 2;
  // Cleared so that a reused entry does not keep the private address of an earlier frame.
  out->privateAddress = {};
  if (out->hasPrivate && !ReadHostAddress(r, &out->privateAddress)) return false;
  return ReadKeyValues(r, &out->keys) && r.Left() == 0;
}

std::vector<unsigned char> WriteAddressFrame(uint8_t type, const HostAddress& a) {
  WireWriter w;
  WriteHostAddress(w, a);
  return WriteFrame(type, w.Bytes());
}

bool ReadAddressFrame(const FrameView& frame, uint8_t type, HostAddress* out) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == type && ReadHostAddress(r, out) && r.Left() == 0;
}

std::vector<unsigned char> WriteBrowseError(uint8_t kind, const std::string& message) {
  WireWriter w;
  w.U8(kind);
  // ReadBrowseError takes at most 255 bytes, so a longer text is cut rather than refused at the
  // other end.
  w.String(message.size() > 255 ? message.substr(0, 255) : message);
  return WriteFrame(kFrameBrowseError, w.Bytes());
}

bool ReadBrowseError(const FrameView& frame, uint8_t* kind, std::string* message) {
  WireReader r(frame.fields, frame.fieldBytes);
  return frame.type == kFrameBrowseError && r.U8(kind) && r.String(message, 255) && r.Left() == 0;
}

}  // namespace vv::lobby

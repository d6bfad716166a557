/*
 * Copies a datagram header between its struct and its wire bytes one field at a time, so that
 * neither struct padding nor the machine's byte order reaches the wire. The reader and the writer
 * mirror each other, so a field changed in one must change in the other. Neither takes a length:
 * the caller provides all 26 bytes.
 */
#include "net/transport/DatagramHeader.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace vv::net {

bool DatagramHeader::HasProtocolMagic() const { return std::memcmp(magic, kProtocolMagic, 4) == 0; }

void WriteDatagramHeader(const DatagramHeader& h, unsigned char* out) {
  StoreLE16(out + header::kH, h.h);
  StoreLE32(out + header::kSender, h.sender);
  StoreLE32(out + header::kReceiver, h.receiver);
  std::memcpy(out + header::kMagic, h.magic, 4);
  StoreLE32(out + header::kSendTime, h.sendTime);
  StoreLE16(out + header::kRelayPeer, h.relayPeer);
  out[header::kSequence] = h.sequence;
  out[header::kFlags] = h.flags;
  StoreLE32(out + header::kSealCounter, h.sealCounter);
}

// Judges nothing it reads: a foreign magic comes back as it stood, for HasProtocolMagic to tell.
DatagramHeader ReadDatagramHeader(const unsigned char* in) {
  DatagramHeader h;
  h.h = LoadLE16(in + header::kH);
  h.sender = LoadLE32(in + header::kSender);
  h.receiver = LoadLE32(in + header::kReceiver);
  std::memcpy(h.magic, in + header::kMagic, 4);
  h.sendTime = LoadLE32(in + header::kSendTime);
  h.relayPeer = LoadLE16(in + header::kRelayPeer);
  h.sequence = in[header::kSequence];
  h.flags = in[header::kFlags];
  h.sealCounter = LoadLE32(in + header::kSealCounter);
  return h;
}

}  // namespace vv::net

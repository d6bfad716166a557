#pragma once

// Splits a fuzz input into pieces: a control byte, a length byte and that
// many bytes (fewer at the end of the input), for the targets that feed a
// stream of datagrams or records with a little steering between them.

#include <cstddef>
#include <cstdint>

namespace vv::fuzz {

template <class Piece>
void ForEachPiece(const uint8_t* data, size_t size, Piece piece) {
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    piece(control, data + at, length);
    at += length;
  }
}

}  // namespace vv::fuzz

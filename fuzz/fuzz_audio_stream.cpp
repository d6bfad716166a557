// Opens arbitrary bytes as a music stream and decodes it to the end as the
// pump does, piece by piece, then seeks back as a loop would and decodes
// again: nothing may read outside the image, and what comes out is whole
// frames. Seed it with a real Ogg Vorbis file: pages carry checksums.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/OggDecoder.h"

namespace {

// A small image cannot keep the fuzzer busy for long.
constexpr long kMaxFrames = 1L << 21;

long DecodeToEnd(vv::platform::OggDecoder& decoder, std::vector<int16_t>& block, long piece) {
  long total = 0;
  while (total < kMaxFrames) {
    const long got = decoder.Read(block.data(), piece);
    if (got < 0 || got == 0) break;
    if (got > piece) std::abort();
    total += got;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::platform::OggDecoder decoder;
  if (!decoder.Open(data, size)) return 0;
  if (decoder.Channels() != 1 && decoder.Channels() != 2) std::abort();
  const long piece = 1 + long(size % 4093);
  std::vector<int16_t> block(size_t(piece) * size_t(decoder.Channels()));
  DecodeToEnd(decoder, block, piece);
  if (decoder.Seek(0)) DecodeToEnd(decoder, block, piece);
  if (decoder.Frames() > 1 && decoder.Seek(decoder.Frames() / 2)) DecodeToEnd(decoder, block, piece);
  return 0;
}

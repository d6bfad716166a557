/*
 * Builds a whole AVI file in a byte vector from stream descriptions and data chunks gathered
 * beforehand. Finish goes over the chunks twice: first to total them, since the headers come
 * before the data and need the counts, then to write the data and collect the index alongside. A
 * size not yet known when a chunk begins is left as zero by Open and patched by Close, so nested
 * chunks must be closed innermost first. Streams and chunks are held as copies, and Finish changes
 * none of them, so it can be called again.
 */
#include "AviWriter.h"

#include <algorithm>

namespace vv::avi {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Overwrites four bytes that must already be in the buffer; it does not grow it.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Opens a chunk (or a list with its type) and returns where its size goes.
size_t Open(std::vector<uint8_t>& out, uint32_t fourcc, uint32_t listType = 0) {
  Put32(out, fourcc);
  const size_t at = out.size();
  Put32(out, 0);
  if (listType) Put32(out, listType);
  return at;
}

// Writes the size and pads the data to an even length.
void Close(std::vector<uint8_t>& out, size_t sizeAt) {
  // The size leaves out the id and the size field itself, so 40 bytes of data give 40; a list's
  // type is counted. It is taken before the pad byte, which a chunk leaves out of its own size but
  // the enclosing list, closed later, includes.
  Set32(out, sizeAt, uint32_t(out.size() - sizeAt - 4));
  if (out.size() % 2) out.push_back(0);
}

// Stream 1 of type "auds" gives "01wb"; other types get "dc". The number is a single character, so
// it has to be 0 to 9.
uint32_t ChunkId(int stream, uint32_t type) {
  const char kind[2] = {type == FourCc("auds") ? 'w' : 'd', type == FourCc("auds") ? 'b' : 'c'};
  return uint32_t('0') | uint32_t('0' + stream) << 8 | uint32_t(uint8_t(kind[0])) << 16 |
         uint32_t(uint8_t(kind[1])) << 24;
}

}  // namespace

std::vector<uint8_t> VideoFormat(int width, int height, uint32_t compression) {
  std::vector<uint8_t> f;
  Put32(f, 40);
  Put32(f, uint32_t(width));
  Put32(f, uint32_t(height));
  Put16(f, 1);
  Put16(f, 24);
  Put32(f, compression);
  // The size of the uncompressed picture, whatever the compression: 320 x 240 gives 230400.
  Put32(f, uint32_t(width) * uint32_t(height) * 3u);
  for (int i = 0; i < 4; ++i) Put32(f, 0);
  return f;
}

std::vector<uint8_t> AudioFormat(int formatTag, int channels, int rate, int bits) {
  std::vector<uint8_t> f;
  const uint32_t align = uint32_t(channels * bits / 8);
  Put16(f, uint32_t(formatTag));
  Put16(f, uint32_t(channels));
  Put32(f, uint32_t(rate));
  Put32(f, uint32_t(rate) * align);
  Put16(f, align);
  Put16(f, uint32_t(bits));
  return f;
}

AviStream Vp3VideoStream(int width, int height, int fps) {
  AviStream s;
  s.type = FourCc("vids");
  s.handler = FourCc("VP31");
  s.rate = uint32_t(fps);
  s.format = VideoFormat(width, height, FourCc("VP31"));
  return s;
}

AviStream PcmAudioStream(int channels, int rate, int bits, int fps) {
  AviStream s;
  s.type = FourCc("auds");
  const uint32_t align = uint32_t(channels * bits / 8);
  // Rate over scale is the number of sample blocks per second: 88200 / 4 = 22050 for 16-bit stereo
  // at 22050 Hz.
  s.scale = align;
  s.rate = uint32_t(rate) * align;
  s.sampleSize = align;
  // One video frame's worth of sound, so fps must not be 0: 22050 Hz at 15 fps gives 1470 blocks,
  // or 5880 bytes with 4-byte blocks.
  s.suggestedBufferSize = uint32_t(rate / fps) * align;
  s.format = AudioFormat(1, channels, rate, bits);
  return s;
}

int AviWriter::AddStream(const AviStream& stream) {
  streams_.push_back(stream);
  return int(streams_.size()) - 1;
}

void AviWriter::AddChunk(int stream, const uint8_t* data, size_t size) {
  chunks_.push_back(Chunk{stream, std::vector<uint8_t>(data, data + size)});
}

std::vector<uint8_t> AviWriter::Finish() const {
  std::vector<uint32_t> bytes(streams_.size(), 0), counts(streams_.size(), 0), largest(streams_.size(), 0);
  for (const Chunk& c : chunks_) {
    // The stream must be a number AddStream returned, as it indexes these totals and streams_.
    bytes[size_t(c.stream)] += uint32_t(c.data.size());
    counts[size_t(c.stream)] += 1;
    largest[size_t(c.stream)] = std::max(largest[size_t(c.stream)], uint32_t(c.data.size()));
  }
  uint32_t frames = 0;
  // With several video streams the one with the most chunks sets the file's frame count; without
  // any it stays 0.
  for (size_t i = 0; i < streams_.size(); ++i)
    if (streams_[i].type == FourCc("vids")) frames = std::max(frames, counts[i]);

  std::vector<uint8_t> out;
  const size_t riff = Open(out, FourCc("RIFF"), FourCc("AVI "));
  const size_t hdrl = Open(out, FourCc("LIST"), FourCc("hdrl"));
  const size_t avih = Open(out, FourCc("avih"));
  // Microseconds per frame: 25 frames per second give 40000.
  Put32(out, fps_ > 0 ? uint32_t(1000000 / fps_) : 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0x10 | 0x100);  // has an index, interleaved
  Put32(out, frames);
  Put32(out, 0);
  Put32(out, uint32_t(streams_.size()));
  Put32(out, largest.empty() ? 0 : *std::max_element(largest.begin(), largest.end()));
  Put32(out, uint32_t(width_));
  Put32(out, uint32_t(height_));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  Close(out, avih);
  for (size_t i = 0; i < streams_.size(); ++i) {
    const AviStream& s = streams_[i];
    const size_t strl = Open(out, FourCc("LIST"), FourCc("strl"));
    const size_t strh = Open(out, FourCc("strh"));
    uint32_t length = s.length;
    // Sound is counted in blocks, so 5880 bytes of 4-byte blocks give 1470. A sample size of 0
    // falls back to the chunk count, which also avoids dividing by zero.
    if (length == 0) length = s.type == FourCc("auds") && s.sampleSize ? bytes[i] / s.sampleSize : counts[i];
    Put32(out, s.type);
    Put32(out, s.handler);
    Put32(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, s.scale);
    Put32(out, s.rate);
    Put32(out, 0);
    Put32(out, length);
    Put32(out, s.suggestedBufferSize == kLargestChunk ? largest[i] : s.suggestedBufferSize);
    Put32(out, 0xffffffffu);
    Put32(out, s.sampleSize);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, s.type == FourCc("vids") ? uint32_t(width_) : 0);
    Put16(out, s.type == FourCc("vids") ? uint32_t(height_) : 0);
    Close(out, strh);
    const size_t strf = Open(out, FourCc("strf"));
    out.insert(out.end(), s.format.begin(), s.format.end());
    Close(out, strf);
    Close(out, strl);
  }
  Close(out, hdrl);

  const size_t movi = Open(out, FourCc("LIST"), FourCc("movi"));
  const size_t moviData = movi + 4;  // index offsets count from the list type
  std::vector<uint8_t> index;
  for (const Chunk& c : chunks_) {
    const uint32_t id = ChunkId(c.stream, streams_[size_t(c.stream)].type);
    Put32(index, id);
    // 0x10 marks a key frame. A VP3 frame starts with its type bit, 0 for a key frame, so a first
    // byte of 0x28 is one and 0xA8 is not. The size test comes first because an empty chunk has no
    // byte to look at.
    Put32(index, streams_[size_t(c.stream)].type == FourCc("vids") && !c.data.empty() && !(c.data[0] & 0x80) ? 0x10
                                                                                                             : 0);
    // Must be taken before Open, so that it points at the chunk's id. The first chunk is at 4,
    // just past the list type; if it holds 3 bytes, the next is at 4 + 8 + 3 + 1 = 16.
    Put32(index, uint32_t(out.size() - moviData));
    Put32(index, uint32_t(c.data.size()));
    const size_t chunk = Open(out, id);
    out.insert(out.end(), c.data.begin(), c.data.end());
    Close(out, chunk);
  }
  Close(out, movi);
  const size_t idx1 = Open(out, FourCc("idx1"));
  out.insert(out.end(), index.begin(), index.end());
  Close(out, idx1);
  Close(out, riff);
  return out;
}

}  // namespace vv::avi

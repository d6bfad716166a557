/*
 * Feeds libvorbisfile from a block of memory through read, seek and tell callbacks, and hands out
 * 16-bit frames. Open builds its state aside and installs it only once the format is accepted, so
 * a refused image leaves the decoder closed. Corrupt data found by Read sets a flag that holds
 * until a Seek succeeds. IsWhole needs no open decoder: it walks the page framing by itself.
 */
#include "platform/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/SampleImage.h"

namespace vv::platform {

namespace {

// Memory the reader walks through; reads and seeks never leave it.
struct MemoryReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Never above size, so size - at cannot wrap around.
  size_t at = 0;
};

// Copies whole items only, like fread: with 10 bytes left and items of 4, it returns 2 and leaves
// 2 bytes unread.
size_t ReadMemory(void* out, size_t itemSize, size_t count, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  if (itemSize == 0) return 0;
  const size_t items = std::min(count, (reader->size - reader->at) / itemSize);
  std::memcpy(out, reader->data + reader->at, items * itemSize);
  reader->at += items * itemSize;
  return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = ogg_int64_t(reader->at);
  else if (whence == SEEK_END) base = ogg_int64_t(reader->size);
  else if (whence != SEEK_SET) return -1;
  // Compares the offset with the room on each side instead of adding first, which could overflow:
  // at 60 of 100 bytes, -60 to 40 is accepted.
  if (offset < -base || offset > ogg_int64_t(reader->size) - base) return -1;
  reader->at = size_t(base + offset);
  return 0;
}

long TellMemory(void* source) { return long(static_cast<MemoryReader*>(source)->at); }

}  // namespace

// The library keeps a pointer to reader, so this must not change its address; moving an OggDecoder
// moves only the pointer to it.
struct OggDecoder::Impl {
  MemoryReader reader;
  OggVorbis_File file{};
  int rate = 0;
  int channels = 0;
  bool failed = false;

  ~Impl() { ov_clear(&file); }
};

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
OggDecoder::OggDecoder() = default;
OggDecoder::~OggDecoder() = default;
OggDecoder::OggDecoder(OggDecoder&&) noexcept = default;
OggDecoder& OggDecoder::operator=(OggDecoder&&) noexcept = default;

bool OggDecoder::Open(const uint8_t* data, size_t size) {
  impl_.reset();
  if (!data || size < 4) return false;
  auto impl = std::make_unique<Impl>();
  impl->reader = MemoryReader{data, size, 0};
  // No close callback: the image belongs to the caller.
  const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  if (ov_open_callbacks(&impl->reader, &impl->file, nullptr, 0, callbacks) != 0) {
    // A failed open has cleared the file already.
    impl->file = OggVorbis_File{};
    return false;
  }
  const vorbis_info* info = ov_info(&impl->file, -1);
  if (!info || (info->channels != 1 && info->channels != 2) || info->rate < kMinSampleRate ||
      info->rate > kMaxSampleRate)
    return false;
  impl->rate = int(info->rate);
  impl->channels = info->channels;
  impl_ = std::move(impl);
  return true;
}

bool OggDecoder::IsOpen() const { return impl_ != nullptr; }
int OggDecoder::Rate() const { return impl_ ? impl_->rate : 0; }
int OggDecoder::Channels() const { return impl_ ? impl_->channels : 0; }

// The library answers with a negative code when it cannot tell the length; that becomes 0.
int64_t OggDecoder::Frames() const {
  if (!impl_) return 0;
  const ogg_int64_t total = ov_pcm_total(&impl_->file, -1);
  return total > 0 ? int64_t(total) : 0;
}

// Loops because ov_read may return less than asked for. Fewer frames than requested means the end
// or corrupt data was reached.
long OggDecoder::Read(int16_t* out, long frames) {
  if (!impl_ || impl_->failed) return impl_ ? -1 : 0;
  Impl& d = *impl_;
  const long frameBytes = 2L * d.channels;
  long done = 0;
  while (done < frames) {
    int link = 0;
    // Capped at 1,048,576 bytes before narrowing to int, which is 262,144 stereo frames; the loop
    // fetches the rest.
    const long want = (frames - done) * frameBytes;
    const long got = ov_read(&d.file, reinterpret_cast<char*>(out + done * d.channels), int(std::min(want, 1L << 20)),
                             0, 2, 1, &link);
    if (got == OV_HOLE) continue;  // a gap in the pages: go on with the next good data
    if (got == 0) break;
    // Chained links must keep the format of the first.
    const vorbis_info* part = got > 0 ? ov_info(&d.file, link) : nullptr;
    if (got < 0 || !part || part->channels != d.channels || part->rate != d.rate || got % frameBytes != 0) {
      d.failed = true;
      // Good frames decoded before the fault are delivered first; the next call then returns -1.
      return done > 0 ? done : -1;
    }
    done += got / frameBytes;
  }
  return done;
}

bool OggDecoder::IsWhole(const uint8_t* data, size_t size) {
  // A page: "OggS", version, flags, granule (8), serial, sequence, checksum
  // (4 each), the segment count and the segments' sizes, then its data.
  constexpr size_t kHeader = 27;
  constexpr uint8_t kEndOfStream = 0x04;
  if (!data || size == 0) return false;
  size_t at = 0;
  bool ended = false;
  while (at < size) {
    if (size - at < kHeader || std::memcmp(data + at, "OggS", 4) != 0) return false;
    const size_t segments = data[at + 26];
    if (size - at - kHeader < segments) return false;
    size_t body = 0;
    // The body's length is the sum of the segment sizes: two segments of 255 and 10 bytes make a
    // page of 27 + 2 + 265 = 294 bytes.
    for (size_t i = 0; i < segments; ++i) body += data[at + kHeader + i];
    const size_t page = kHeader + segments + body;
    if (size - at < page) return false;
    // Overwritten on each page, so only the last page's flag decides the result.
    ended = (data[at + 5] & kEndOfStream) != 0;
    at += page;
  }
  return ended;
}

bool OggDecoder::Seek(int64_t frame) {
  if (!impl_ || frame < 0) return false;
  if (ov_pcm_seek(&impl_->file, ogg_int64_t(frame)) != 0) return false;
  // Cleared only after a successful move, so a failed seek leaves a corrupt stream stopped.
  impl_->failed = false;
  return true;
}

}  // namespace vv::platform

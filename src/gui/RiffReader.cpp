/*
 * Walks a file of nested chunks with a single forward read position. NextChunk reads the header at
 * the parent's next offset, FindChunk repeats that until a chunk matches, and SkipChunk or
 * ReadChunkData moves the parent on. The cursors are plain values kept by the caller, but they
 * share one file position, so a step back to an offset already passed is fatal.
 */
#include "gui/RiffReader.h"

#include <algorithm>
#include <cstring>

#include "core/FatalError.h"

namespace vv {

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

bool RiffReader::Open(const char* path) {
  Close();
  if (!path || !FileExists(path, kOpenRead | kOpenBinary)) return false;
  std::string error;
  if (!file_.TryOpen(path, kOpenRead | kOpenBinary, &error)) return false;
  path_ = path;
  position_ = 0;
  uint8_t header[12];
  if (!ReadBytes(header, sizeof header) || Le32(header) != RiffFourCc("RIFF")) {
    Close();
    return false;
  }
  // 64 bits, since a size near the 32-bit limit would wrap when 8 is added. A size of 100 gives an
  // end of 108 and a root of 96 bytes from offset 12.
  const uint64_t end = uint64_t(Le32(header + 4)) + 8;
  const int64_t size = file_.GetSize();
  if (size < 0 || end > uint64_t(size) || end < 12 || end > UINT32_MAX) {
    Close();
    return false;
  }
  riffEnd_ = uint32_t(end);
  root_ = RiffCursor{RiffFourCc("RIFF"), Le32(header + 8), 12, riffEnd_ - 12, 12};
  if (scratch_.size() < kScratchBytes) scratch_.assign(kScratchBytes, 0);
  open_ = true;
  return true;
}

bool RiffReader::Rewind() {
  // A copy, because Open assigns path_ from its argument.
  const std::string path = path_;
  return Open(path.c_str());
}

void RiffReader::Close() {
  file_.Close();
  open_ = false;
  position_ = 0;
  riffEnd_ = 0;
  root_ = RiffCursor{};
}

bool RiffReader::SeekTo(uint32_t offset) {
  if (offset < position_) FatalError("Cannot seek back in RIFF file (trying to seek from %d to %d)!", int(position_), int(offset));
  if (offset == position_) return true;
  file_.Seek(int64_t(offset), kSeekStart);
  if (file_.Tell() != int64_t(offset)) return false;
  position_ = offset;
  return true;
}

bool RiffReader::ReadBytes(void* out, size_t n) {
  const size_t got = file_.Read(out, n);
  position_ += uint32_t(got);
  return got == n;
}

bool RiffReader::NextChunk(RiffCursor& parent, RiffCursor* found) {
  if (!open_) return false;
  const uint32_t end = std::min(parent.End(), riffEnd_);
  // The subtraction is unsigned and would wrap if next lay past the end, as it can after a padding
  // byte, so that is tested first.
  if (parent.next >= end || end - parent.next < 8) return false;
  uint8_t header[8];
  // The parent isn't moved here: calling again before SkipChunk or ReadChunkData would seek back
  // to this header, which is fatal.
  if (!SeekTo(parent.next) || !ReadBytes(header, sizeof header)) return false;
  const uint32_t fourcc = Le32(header), size = Le32(header + 4);
  const uint32_t dataStart = parent.next + 8;
  // The chunk's data (padding aside) must fit in its list.
  if (size > end - dataStart) return false;
  RiffCursor chunk{fourcc, 0, dataStart, size, dataStart};
  if (fourcc == RiffFourCc("LIST")) {
    uint8_t type[4];
    if (size < 4 || !ReadBytes(type, sizeof type)) return false;
    // A LIST at 100 with size 50 gets dataStart 112, dataSize 46, and next at its first child,
    // 112.
    chunk.listType = Le32(type);
    chunk.dataStart += 4;
    chunk.dataSize -= 4;
    chunk.next = chunk.dataStart;
  }
  *found = chunk;
  return true;
}

bool RiffReader::FindChunk(RiffCursor& parent, uint32_t fourcc, bool wantList, RiffCursor* found) {
  RiffCursor chunk;
  while (NextChunk(parent, &chunk)) {
    const bool match = wantList ? chunk.listType != 0 && chunk.listType == fourcc
                                : chunk.listType == 0 && chunk.fourcc == fourcc;
    if (match) {
      *found = chunk;
      return true;
    }
    SkipChunk(parent, chunk);
  }
  return false;
}

void RiffReader::SkipChunk(RiffCursor& parent, const RiffCursor& chunk) {
  // Undoes NextChunk's shift for the list type: dataStart 112 and size 46 give back 100 and 50, so
  // next becomes 158. A size of 51 is padded to 52 and gives 160.
  const uint32_t start = chunk.listType ? chunk.dataStart - 12 : chunk.dataStart - 8;
  const uint64_t size = uint64_t(chunk.listType ? chunk.dataSize + 4 : chunk.dataSize);
  parent.next = uint32_t(std::min<uint64_t>(uint64_t(start) + 8 + Padded(uint32_t(size)), UINT32_MAX));
}

bool RiffReader::ReadChunkData(RiffCursor& parent, const RiffCursor& chunk) {
  // Growing may move the buffer, so an earlier Data() pointer must not be kept over this call.
  if (scratch_.size() < chunk.dataSize) scratch_.resize(std::max<size_t>(scratch_.size() * 4, chunk.dataSize));
  SkipChunk(parent, chunk);
  return SeekTo(chunk.dataStart) && ReadBytes(scratch_.data(), chunk.dataSize);
}

}  // namespace vv

#pragma once

// Reads a RIFF file (the game's AVI videos) forward only, chunk by chunk,
// without holding the whole file: a video streams from the disk or the
// archives while it plays.
//
// A chunk is an 8-byte header (fourcc, 32-bit little-endian size) and its
// data, padded to an even length; the data of a LIST chunk begins with
// its list type of four bytes. A cursor walks the chunks of one list. Every chunk is
// bounded by its list and the file's RIFF end: a chunk that claims more is
// not found, so nothing is ever read outside a chunk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/File.h"

namespace vv {

constexpr uint32_t RiffFourCc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// One open list (or one found chunk): the fourcc (a LIST's list type), its
// data (after the list type for a LIST), and where the next chunk to look
// at begins.
struct RiffCursor {
  uint32_t fourcc = 0;
  uint32_t listType = 0;  // 0 for a plain chunk
  uint32_t dataStart = 0;
  uint32_t dataSize = 0;
  uint32_t next = 0;
  uint32_t End() const { return dataStart + dataSize; }
};

class RiffReader {
 public:
  // The scratch buffer's size at the start.
  static constexpr size_t kScratchBytes = 256 * 1024;

  RiffReader() = default;
  RiffReader(const RiffReader&) = delete;
  RiffReader& operator=(const RiffReader&) = delete;

  // Opens the file: it must exist, begin with "RIFF", and hold at least the
  // RIFF size + 8 bytes. False otherwise, with nothing open. The form type
  // is the root's list type.
  bool Open(const char* path);
  // Reopens the file it was opened with, at its start.
  bool Rewind();
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }

  // The root cursor: the RIFF data from offset 12 to the RIFF end.
  const RiffCursor& Root() const { return root_; }

  // From the parent's next chunk: the first LIST of the list type (want
  // list) or plain chunk of the fourcc; the parent then stays on it.
  // Chunks on the way are stepped over. False at the end of the parent, or
  // at a chunk that does not fit in it.
  bool FindChunk(RiffCursor& parent, uint32_t fourcc, bool wantList, RiffCursor* found);
  // The parent's next chunk whatever it is (a LIST as a list). False at
  // the end of the parent or at a chunk that does not fit in it.
  bool NextChunk(RiffCursor& parent, RiffCursor* found);
  // Reads the chunk's data into the scratch buffer and moves the parent
  // past it. False when the file reads short.
  bool ReadChunkData(RiffCursor& parent, const RiffCursor& chunk);
  // Moves the parent past the chunk without reading it.
  void SkipChunk(RiffCursor& parent, const RiffCursor& chunk);
  const uint8_t* Data() const { return scratch_.data(); }
  size_t ScratchSize() const { return scratch_.size(); }

  uint32_t Position() const { return position_; }

 private:
  bool SeekTo(uint32_t offset);
  bool ReadBytes(void* out, size_t n);
  static uint32_t Padded(uint32_t size) { return size + (size & 1); }

  File file_;
  std::string path_;
  uint32_t position_ = 0;
  uint32_t riffEnd_ = 0;
  RiffCursor root_;
  std::vector<uint8_t> scratch_;
  bool open_ = false;
};

}  // namespace vv

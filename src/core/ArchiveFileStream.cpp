/*
 * Serves one archive entry at a time as a forward-only file. OpenEntry comes first; Read then
 * drains the buffer and, once it is empty, has Produce make more bytes through CopyStored or
 * InflateInto. Both of these advance filePosition_ over the stored bytes, while position_ counts
 * the bytes handed out. Asynchronous reads run beside this path: they go through the manager's
 * queue by offset and move neither position.
 */
#include "core/ArchiveFileStream.h"

#include <algorithm>
#include <cstring>

#include "core/FatalError.h"
#include "core/QfsManager.h"

namespace vv {

ArchiveFileStream::ArchiveFileStream(QfsManager& manager) : manager_(manager) { arenaRecords_.reserve(8); }

ArchiveFileStream::~ArchiveFileStream() { Close(); }

void ArchiveFileStream::ResetState() {
  DiskFile::ResetState();
  available_ = readOffset_ = 0;
  buffer_ = pageBuffer_;
  fillSize_ = kPageSize;
  inputStart_ = inputEnd_ = 0;
  inputFill_ = kPageSize;
  // Rewinding the arena drops all zlib allocations at once, so this must not run while an inflate
  // stream is still in use.
  arenaMark_ = 0;
  arenaRecords_.clear();
  asyncState_ = kAsyncNone;
}

void ArchiveFileStream::OpenEntry(QfsArchive* archive, const QfsEntry& entry, const char* path, uint32_t flags) {
  ResetState();
  archive_ = archive;
  entry_ = entry;
  entryPath_ = path;
  size_ = entry.size;
  dataOffset_ = archive->NearestCopy(entry, manager_.CurrentBlockPosition(archive));
  flags_ = flags;
  if (entry.compressed) {
    // Left unfilled: only inflated bytes are ever read out of it.
    if (!staging_) staging_.reset(new unsigned char[kStagingSize]);
    if (!input_) input_.reset(new unsigned char[kInputSize]);
    buffer_ = staging_.get();
    // inflateInit reads the input and allocator fields, so the struct is cleared and the hooks are
    // set before the call. The opaque pointer leads ZAlloc and ZFree back to this stream's arena.
    zlib_ = z_stream{};
    zlib_.zalloc = &ZAlloc;
    zlib_.zfree = &ZFree;
    zlib_.opaque = this;
    int result = inflateInit(&zlib_);
    if (result != Z_OK) FatalError("inflateInit() failed: %s (%d)", zlib_.msg ? zlib_.msg : "", result);
    zlibOpen_ = true;
    zlibEnded_ = false;
  }
  hasEntry_ = true;
  manager_.FileOpened();
}

void ArchiveFileStream::Close() {
  if (!hasEntry_) return;
  // The queued read was given this stream's pointer, so it is cancelled before the stream can pass
  // to another file.
  if (asyncState_ == kAsyncInProgress) CancelAsync();
  if (zlibOpen_) inflateEnd(&zlib_);
  zlibOpen_ = false;
  // Last: from here another thread may take the stream from the pool.
  manager_.FileClosed(*this);
}

void ArchiveFileStream::ReleaseEntry() {
  hasEntry_ = false;
  archive_ = nullptr;
}

size_t ArchiveFileStream::Read(void* buffer, size_t n) {
  if (!hasEntry_ || position_ >= size_) return 0;
  // Clamped to the bytes left, so a read near the end comes back short: with size_ 100 and
  // position_ 90, a request for 64 returns 10.
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - position_));
  auto* out = static_cast<unsigned char*>(buffer);
  size_t copied = 0;
  while (copied < n) {
    if (readOffset_ == available_) {
      // A read of a whole buffer or more goes straight into the caller's
      // memory, sparing the copy through the buffer; smaller reads (and the
      // discarding reads of Seek) go through it.
      const size_t whole = buffer_ == pageBuffer_ ? size_t(kPageSize) : kStagingSize;
      // A 20,000-byte read of a stored entry with 4,000 bytes buffered takes those first, then
      // finds 16,000 left, less than the 16,384-byte page, and goes through Fill.
      if (out && n - copied >= whole) {
        copied += ReadDirect(out + copied, n - copied);
        continue;
      }
      Fill();
    }
    size_t take = std::min(available_ - readOffset_, n - copied);
    if (out) std::memcpy(out + copied, buffer_ + readOffset_, take);
    readOffset_ += take;
    copied += take;
  }
  position_ += static_cast<int64_t>(copied);
  return copied;
}

// Archive streams only move forwards: the data is read and dropped.
int64_t ArchiveFileStream::Seek(int64_t offset, int whence) {
  int64_t move = offset;
  if (whence == kSeekStart) move = offset - position_;
  // With size_ 1000, position_ 200 and offset 100 the move is 700, ending at 900. A move of zero
  // or less leaves the position alone, and one past the end stops at size_, so callers must check
  // the returned position.
  if (whence == kSeekBackFromEnd) move = size_ - position_ - offset;
  if (move > 0) Read(nullptr, static_cast<size_t>(move));
  return position_;
}

void ArchiveFileStream::Fill() {
  readOffset_ = 0;
  available_ = Produce(buffer_, fillSize_);
  // Only the staging buffer has room to grow, up to kStagingSize; a larger fill would overrun the
  // page buffer.
  if (buffer_ != pageBuffer_) fillSize_ = std::min(fillSize_ * 2, kStagingSize);
}

size_t ArchiveFileStream::ReadDirect(unsigned char* out, size_t n) {
  readOffset_ = available_ = 0;
  return Produce(out, n);
}

size_t ArchiveFileStream::Produce(unsigned char* out, size_t n) {
  size_t made = entry_.compressed ? InflateInto(out, n) : CopyStored(out, n);
  // Read only asks for bytes the file has: none coming means the data is cut short.
  if (made == 0) archive_->Corrupt(("data of " + entryPath_ + " ends early").c_str());
  return made;
}

size_t ArchiveFileStream::CopyStored(unsigned char* out, size_t n) {
  // Bounded by the stored length, not by size_: an entry that claims more bytes than it stores
  // gets 0 here in the end, which Produce reports.
  n = static_cast<size_t>(std::min<int64_t>(int64_t(n), int64_t(entry_.storedSize) - filePosition_));
  if (n == 0) return 0;
  manager_.ReadBytes(archive_, out, uint64_t(dataOffset_) + filePosition_, n);
  filePosition_ += static_cast<int64_t>(n);
  return n;
}

size_t ArchiveFileStream::InflateInto(unsigned char* out, size_t n) {
  // zlib counts in 32 bits; a larger read takes several calls of Read's loop.
  n = std::min<size_t>(n, size_t(1) << 30);
  zlib_.next_out = out;
  zlib_.avail_out = static_cast<uInt>(n);
  // Input comes from the read-ahead buffer, refilled from the block cache
  // and never past the entry's stored bytes.
  while (zlib_.avail_out > 0 && !zlibEnded_) {
    if (inputStart_ == inputEnd_) {
      const int64_t left = int64_t(entry_.storedSize) - filePosition_;
      if (left <= 0) break;
      const size_t chunk = static_cast<size_t>(std::min<int64_t>(int64_t(inputFill_), left));
      manager_.ReadBytes(archive_, input_.get(), uint64_t(dataOffset_) + filePosition_, chunk);
      filePosition_ += static_cast<int64_t>(chunk);
      inputStart_ = 0;
      inputEnd_ = chunk;
      inputFill_ = std::min(inputFill_ * 2, kInputSize);
    }
    zlib_.next_in = input_.get() + inputStart_;
    zlib_.avail_in = static_cast<uInt>(inputEnd_ - inputStart_);
    // Input and output both have at least one byte here. That matters because inflate answers
    // Z_BUF_ERROR, a negative result, when it can make no progress.
    int result = inflate(&zlib_, Z_PARTIAL_FLUSH);
    // Keeps the unconsumed tail for the next call: with inputEnd_ at 16384 and 384 bytes left
    // over, inputStart_ becomes 16000.
    inputStart_ = inputEnd_ - zlib_.avail_in;
    zlib_.next_in = nullptr;
    zlib_.avail_in = 0;
    if (result < 0) {
      if (zlib_.msg) {
        FatalError("ZLib error (%d): %s\nQFS archive <%s>: %s", result, zlib_.msg, archive_->Path().c_str(),
                   entryPath_.c_str());
      }
      FatalError("ZLib error (%d)\nQFS archive <%s>: %s", result, archive_->Path().c_str(), entryPath_.c_str());
    }
    if (result == Z_STREAM_END) zlibEnded_ = true;
  }
  // Less than n when the stream ended or the stored bytes ran out. The output pointer is then
  // cleared, as the caller's memory may be gone by the next call.
  size_t made = n - zlib_.avail_out;
  zlib_.next_out = nullptr;
  zlib_.avail_out = 0;
  return made;
}

namespace {
// zlib's state holds pointers: keep every allocation aligned for them.
size_t ArenaAlign(size_t mark) { return (mark + 15) & ~size_t(15); }
}  // namespace

// Hands out arena space by moving a mark upwards: a first request of 100 bytes is recorded as
// offset 0, size 100, and moves the mark to 112.
voidpf ArchiveFileStream::ZAlloc(voidpf opaque, uInt items, uInt size) {
  auto* self = static_cast<ArchiveFileStream*>(opaque);
  size_t n = size_t(items) * size;
  if (self->arenaMark_ + n > kArenaSize) FatalError("Out of ZLIB memory.");
  self->arenaRecords_.push_back({self->arenaMark_, n});
  unsigned char* p = self->arena_ + self->arenaMark_;
  self->arenaMark_ = ArenaAlign(self->arenaMark_ + n);
  return p;
}

void ArchiveFileStream::ZFree(voidpf opaque, voidpf address) {
  auto* self = static_cast<ArchiveFileStream*>(opaque);
  size_t offset = static_cast<size_t>(static_cast<unsigned char*>(address) - self->arena_);
  auto& records = self->arenaRecords_;
  // Freeing the newest block moves the mark back to the end of the newest one still recorded.
  // Freeing an older block only drops its record; its space returns once the blocks above it are
  // freed.
  if (!records.empty() && records.back().offset == offset) {
    records.pop_back();
    self->arenaMark_ = records.empty() ? 0 : ArenaAlign(records.back().offset + records.back().size);
    return;
  }
  records.erase(std::remove_if(records.begin(), records.end(), [&](const ArenaRecord& r) { return r.offset == offset; }),
                records.end());
}

void ArchiveFileStream::ReadAsync(void* buffer, uint32_t offset, uint32_t n) {
  if (!hasEntry_) return;
  if (asyncState_ == kAsyncInProgress) CancelAsync();
  // The raw bytes of a compressed entry are nothing a caller can use.
  if (entry_.compressed) {
    FatalError("QFS: cannot read compressed file <%s> asynchronously.", entryPath_.c_str());
  }
  uint32_t left = offset < entry_.size ? entry_.size - offset : 0;
  // Zero asks for the rest of the entry: with size 1000 and offset 900, an n of 0 or 500 becomes
  // 100. An offset at or past the end gives 0 bytes.
  if (n == 0 || n > left) n = left;
  // Set before queueing, since another thread may pump the queue and mark the read done at once; a
  // later store would overwrite that.
  asyncState_ = kAsyncInProgress;
  manager_.QueueRead(this, archive_, uint64_t(dataOffset_) + offset, n, buffer);
}

void ArchiveFileStream::CancelAsync() {
  manager_.CancelReads(this);
  asyncState_ = kAsyncCancelled;
}

// Polling also moves the manager's queue along. A cancelled read answers false, so a loop waiting
// for true must not go on after a cancel.
bool ArchiveFileStream::IsAsyncDone() {
  manager_.PumpReads();
  return asyncState_ == kAsyncDone;
}

}  // namespace vv

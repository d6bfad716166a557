#pragma once

// The byte-stream interface that every file the game reads goes through: a
// disk file (DiskFile) and an archive entry (ArchiveFileStream) implement it.

#include <cstddef>
#include <cstdint>

namespace vv {

// Where Stream::Seek counts from.
enum SeekFrom : int {
  kSeekCurrent = 0,
  kSeekStart = 1,
  kSeekBackFromEnd = 2,  // offset counts back from the end
};

class Stream {
 public:
  virtual ~Stream() = default;

  virtual size_t Read(void* buffer, size_t n) = 0;
  virtual size_t Write(const void* buffer, size_t n) = 0;
  virtual bool Open(const char* name, uint32_t flags) = 0;
  virtual void Close() = 0;
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  virtual bool AtEnd() const = 0;
  virtual int64_t GetSize() const = 0;
  virtual int64_t Tell() const = 0;
  virtual void Flush() = 0;
  // Starts a read of n bytes at `offset` into `buffer`; IsAsyncDone tells when
  // the bytes are there.
  virtual void ReadAsync(void* buffer, uint32_t offset, uint32_t n) = 0;
  virtual void CancelAsync() = 0;
  virtual bool IsAsyncDone() = 0;
  virtual void ResetState() = 0;
  virtual void SeekRaw(int64_t offset) = 0;
  virtual size_t LoadPage(int64_t index) = 0;
};

}  // namespace vv

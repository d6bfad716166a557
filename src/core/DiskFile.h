#pragma once

// A file on disk read through a 16 KB page buffer (one read per page) and
// written straight through.

#include <cstdint>

#include "core/Stream.h"

namespace vv {

class DiskFile : public Stream {
 public:
  static constexpr int64_t kPageSize = 16384;

  DiskFile() = default;
  // `size` is the file's size for a file opened for reading, else 0.
  explicit DiskFile(int64_t size) : size_(size) {}
  ~DiskFile() override;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  size_t Read(void* buffer, size_t n) override;
  size_t Write(const void* buffer, size_t n) override;
  bool Open(const char* name, uint32_t flags) override;
  void Close() override;
  int64_t Seek(int64_t offset, int whence) override;
  bool AtEnd() const override;
  int64_t GetSize() const override;
  int64_t Tell() const override;
  void Flush() override;
  void ReadAsync(void* buffer, uint32_t offset, uint32_t n) override;
  void CancelAsync() override {}
  bool IsAsyncDone() override { return true; }
  void ResetState() override;
  void SeekRaw(int64_t offset) override;
  size_t LoadPage(int64_t index) override;

  int64_t LoadedPage() const { return page_; }
  uint32_t OpenFlags() const { return flags_; }

 protected:
  unsigned char pageBuffer_[kPageSize];
  int64_t page_ = -1;       // index of the loaded page, -1 = none
  int64_t position_ = 0;    // the stream's position
  int64_t filePosition_ = 0;  // where the handle points
  int64_t size_ = 0;
  int handle_ = -1;
  uint32_t flags_ = 0;

 private:
  int64_t pageBytes_ = 0;   // bytes the loaded page holds (less at the end)
};

}  // namespace vv

#pragma once

// A read-only stream over bytes in memory, for readers that take a stream
// (a section of a larger file) when the bytes are already loaded: tests,
// fuzz targets and tools.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"

namespace vv {

class MemoryStream : public Stream {
 public:
  // The bytes are borrowed: the caller keeps them alive.
  MemoryStream(const void* bytes, size_t size) : bytes_(static_cast<const uint8_t*>(bytes)), size_(int64_t(size)) {}

  size_t Read(void* buffer, size_t n) override;
  size_t Write(const void*, size_t) override { return 0; }
  bool Open(const char*, uint32_t) override { return true; }
  void Close() override {}
  int64_t Seek(int64_t offset, int whence) override;
  bool AtEnd() const override { return position_ >= size_; }
  int64_t GetSize() const override { return size_; }
  int64_t Tell() const override { return position_; }
  void Flush() override {}
  void ReadAsync(void* buffer, uint32_t offset, uint32_t n) override;
  void CancelAsync() override {}
  bool IsAsyncDone() override { return true; }
  void ResetState() override { position_ = 0; }
  void SeekRaw(int64_t offset) override { Seek(offset, kSeekStart); }
  size_t LoadPage(int64_t) override { return 0; }

 private:
  const uint8_t* bytes_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace vv

#pragma once

// A file read out of a mounted archive. The archive manager owns three of
// these; File only opens and closes them. Stored data is copied out of the
// manager's block cache through the 16 KB buffer. Compressed data is
// inflated in place from the cache into a staging buffer of up to 256 KB,
// with zlib allocating only from the stream's 64 KB arena: zlib runs much
// slower when each call may write only a little, since every call ends by
// copying its window and back-references that reach before the call's
// output come the slow way from that window. The staging buffer's fills
// start at 16 KB and double, so a file of which only a header is read
// inflates little more than that. Reads of a whole buffer or more skip it:
// the data goes straight into the caller's memory. For the same reason zlib
// takes its input from a buffer of up to 128 KB filled from the block cache
// (also growing from 16 KB) rather than one 32 KB cache block at a time.

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DiskFile.h"
#include "core/QfsArchive.h"

namespace vv {

class QfsManager;

class ArchiveFileStream : public DiskFile {
 public:
  static constexpr size_t kArenaSize = 65536;
  static constexpr size_t kStagingSize = 262144;
  static constexpr size_t kInputSize = 131072;
  enum AsyncState { kAsyncNone = 0, kAsyncInProgress = 1, kAsyncDone = 2, kAsyncCancelled = 3 };

  explicit ArchiveFileStream(QfsManager& manager);
  ~ArchiveFileStream() override;

  // Both under the manager's lock: the pool's streams change hands there.
  void OpenEntry(QfsArchive* archive, const QfsEntry& entry, const char* path, uint32_t flags);
  void ReleaseEntry();
  bool HasEntry() const { return hasEntry_; }
  QfsArchive* Archive() const { return archive_; }
  const QfsEntry& Entry() const { return entry_; }
  uint32_t DataOffset() const { return dataOffset_; }
  int AsyncStateValue() const { return asyncState_; }
  void SetAsyncState(AsyncState state) { asyncState_ = state; }

  size_t Read(void* buffer, size_t n) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, int whence) override;
  void Close() override;
  void ReadAsync(void* buffer, uint32_t offset, uint32_t n) override;
  void CancelAsync() override;
  bool IsAsyncDone() override;
  void ResetState() override;

 private:
  // Refills the buffer from the start.
  void Fill();
  // Up to n bytes of the file straight into the caller's memory, past the
  // (empty) buffer.
  size_t ReadDirect(unsigned char* out, size_t n);
  // The next bytes of the file, at least one (running out is corruption).
  size_t Produce(unsigned char* out, size_t n);
  size_t CopyStored(unsigned char* out, size_t n);
  size_t InflateInto(unsigned char* out, size_t n);
  static voidpf ZAlloc(voidpf opaque, uInt items, uInt size);
  static void ZFree(voidpf opaque, voidpf address);

  struct ArenaRecord {
    size_t offset, size;
  };

  QfsManager& manager_;
  QfsArchive* archive_ = nullptr;
  QfsEntry entry_;
  bool hasEntry_ = false;
  std::string entryPath_;
  unsigned char* buffer_ = pageBuffer_;  // the page buffer, or the staging one
  size_t fillSize_ = kPageSize;          // how much the next fill asks for
  size_t available_ = 0;                 // bytes in the buffer
  size_t readOffset_ = 0;                // of the next byte in it
  std::unique_ptr<unsigned char[]> staging_;  // made at the first compressed entry, then kept
  // Compressed bytes read ahead for zlib (filePosition_ counts them as read):
  // the unconsumed ones are input_[inputStart_, inputEnd_).
  std::unique_ptr<unsigned char[]> input_;
  size_t inputStart_ = 0, inputEnd_ = 0;
  size_t inputFill_ = kPageSize;  // how much the next input fill asks for
  z_stream zlib_{};
  bool zlibOpen_ = false;
  bool zlibEnded_ = false;
  uint32_t dataOffset_ = 0;  // the chosen copy of the data
  // Set by whichever thread pumps the manager's read queue.
  std::atomic<int> asyncState_{kAsyncNone};
  alignas(16) unsigned char arena_[kArenaSize];
  size_t arenaMark_ = 0;
  std::vector<ArenaRecord> arenaRecords_;
};

}  // namespace vv

#pragma once

// The archive manager: the mounted "qfs1" archives, searched from the last
// mounted to the first so that later archives (patches) override earlier
// ones; a cache of two 32 KB blocks with one block of read-ahead; three
// archive streams (the open-file limit); and a queue of asynchronous raw
// reads. Reads complete synchronously with pread.
//
// Files may be opened and read from several threads at once (the menus
// read their pictures and cars on a worker): the stream pool, the block
// cache and the read queue are shared, so every operation on them holds
// the manager's lock, a block copy at a time. A stream itself belongs to
// the thread that opened it. Mounting happens before any other thread
// reads. The lock is re-entrant: the page-load hook, called while a block
// is read, may read files itself.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/ArchiveFileStream.h"
#include "core/File.h"
#include "core/QfsArchive.h"

namespace vv {

class QfsManager : public ArchiveManager {
 public:
  static constexpr uint32_t kBlockSize = 0x8000;
  static constexpr uint32_t kBlockShift = 15;
  static constexpr uint32_t kBlockMask = 0x7FFF;
  static constexpr int kMaxOpenFiles = 3;
  static constexpr uint32_t kSectorSize = 2048;

  QfsManager();
  ~QfsManager() override;
  QfsManager(const QfsManager&) = delete;
  QfsManager& operator=(const QfsManager&) = delete;

  void AddArchive(const char* path);
  const std::vector<std::unique_ptr<QfsArchive>>& Archives() const { return archives_; }

  struct Found {
    QfsArchive* archive = nullptr;
    std::optional<QfsEntry> entry;
  };
  Found FindFile(const char* path);

  // A stream on the file, or null when no archive holds it. A fourth open
  // file is fatal.
  ArchiveFileStream* OpenFile(const char* path, uint32_t flags) override;
  bool HasFile(const char* path) override { return FindFile(path).archive != nullptr; }
  bool HasPendingReads() override;
  // Announces the file that will be opened next, so that the read-ahead can
  // jump from the end of the current file to its data.
  void PrefetchFile(const char* path, int mode);
  void PumpReads();
  int OpenFileCount() const {
    std::lock_guard lock(mutex_);
    return openFiles_;
  }
  // The block held for the next read ahead: {archive, block index}.
  std::pair<const QfsArchive*, uint32_t> ReadAheadBlock() const {
    std::lock_guard lock(mutex_);
    return {readAhead_.id.archive, readAhead_.id.block};
  }

  // For the archive streams.
  void ReadBytes(QfsArchive* archive, void* destination, uint64_t offset, size_t n);
  uint64_t CurrentBlockPosition(const QfsArchive* archive) const;
  void QueueRead(ArchiveFileStream* stream, QfsArchive* archive, uint64_t offset, uint32_t n, void* destination);
  void CancelReads(ArchiveFileStream* stream);
  // Called by the stream as it opens, under the lock OpenFile holds.
  void FileOpened() { ++openFiles_; }
  // Gives the stream back to the pool once it has let go of everything.
  void FileClosed(ArchiveFileStream& stream);

 private:
  struct BlockId {
    QfsArchive* archive = nullptr;
    uint32_t block = 0;
    bool operator==(const BlockId&) const = default;
  };
  struct Block {
    BlockId id;
    unsigned char* buffer;
  };
  struct Request {
    bool started = false;
    ArchiveFileStream* stream;  // null once detached
    QfsArchive* archive;
    uint64_t offset;
    uint32_t size;  // asked for
    void* destination;
    std::vector<unsigned char> sectors;  // the read, rounded up to whole sectors
  };

  // Callers hold the lock.
  const unsigned char* BlockHolding(QfsArchive* archive, uint64_t offset);
  void PumpReadsLocked();
  void SwitchBlock(QfsArchive* archive, uint32_t block);
  void ReadBlock(const BlockId& id, unsigned char* buffer);
  bool BlockExists(const BlockId& id) const;

  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<QfsArchive>> archives_;
  std::array<std::unique_ptr<ArchiveFileStream>, kMaxOpenFiles> streams_;
  int openFiles_ = 0;
  struct alignas(64) Buffers {
    unsigned char bytes[2][kBlockSize];
  };
  std::unique_ptr<Buffers> buffers_;
  Block current_, readAhead_;
  BlockId prefetchMarker_, prefetchTarget_;
  bool markerPending_ = false;
  std::deque<Request> requests_;
};

// Mounts an archive, creating the archive manager on first use; a null path
// unmounts everything.
void MountArchive(const char* path);
// Mounts every archive named in a list file on disk, one per line; blank
// lines are skipped. Returns how many were mounted (0 when there is no list).
int MountArchiveList(const char* listName);

}  // namespace vv

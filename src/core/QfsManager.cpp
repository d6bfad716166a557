/*
 * Looks paths up in the mounted archives, lends out pooled streams and serves their reads through
 * two cached blocks, or through a queue that bypasses the cache. A stream's read goes from
 * ReadBytes to BlockHolding, which calls SwitchBlock when the wanted block is not the current one.
 * Queued reads advance only when something pumps them. The mounting functions at the end create
 * the manager on demand and feed it archives in order, which decides which one wins a lookup.
 */
#include "core/QfsManager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/FatalError.h"
#include "core/FilePath.h"

namespace vv {

QfsManager::QfsManager() : buffers_(std::make_unique<Buffers>()) {
  // Each block owns one half of the buffer and starts with a null archive, which matches no
  // mounted one, so the first read has to load.
  current_ = {{}, buffers_->bytes[0]};
  readAhead_ = {{}, buffers_->bytes[1]};
  for (auto& s : streams_) s = std::make_unique<ArchiveFileStream>(*this);
}

QfsManager::~QfsManager() {
  for (auto& s : streams_) s->Close();
  requests_.clear();
}

void QfsManager::AddArchive(const char* path) { archives_.push_back(QfsArchive::Open(path)); }

QfsManager::Found QfsManager::FindFile(const char* path) {
  for (auto it = archives_.rbegin(); it != archives_.rend(); ++it) {
    if (auto entry = (*it)->FindEntry(path)) return {it->get(), entry};
  }
  return {};
}

ArchiveFileStream* QfsManager::OpenFile(const char* path, uint32_t flags) {
  Found found = FindFile(path);
  if (!found.archive) return nullptr;
  std::lock_guard lock(mutex_);
  // A slot is free when its stream has no entry. The path was looked up before the lock was taken,
  // which relies on no archive being mounted meanwhile.
  for (auto& s : streams_) {
    if (s->HasEntry()) continue;
    s->OpenEntry(found.archive, *found.entry, path, flags);
    if (markerPending_) {
      // The marker is the block with the file's last stored byte, hence the - 1: data at 0x9000 of
      // 0x7000 bytes ends at 0x10000, so its last block is 1, not 2. If the target lies in that
      // same block there is nothing to jump to, and the marker is dropped.
      uint64_t last = uint64_t(found.entry->storedSize) + s->DataOffset();
      prefetchMarker_ = {found.archive, static_cast<uint32_t>((last == 0 ? 0 : last - 1) >> kBlockShift)};
      markerPending_ = false;
      if (prefetchMarker_ == prefetchTarget_) prefetchMarker_ = {};
    }
    return s.get();
  }
  FatalError("QfsManager: exceeded the limit of open files.");
}

void QfsManager::FileClosed(ArchiveFileStream& stream) {
  std::lock_guard lock(mutex_);
  // Releasing the entry and lowering the count under one lock keeps another thread's OpenFile from
  // seeing the slot free but still counted.
  stream.ReleaseEntry();
  --openFiles_;
}

void QfsManager::PrefetchFile(const char* path, int mode) {
  Found found = FindFile(path);
  if (!found.archive) return;
  std::lock_guard lock(mutex_);
  if (openFiles_ > 1 || mode != 1) return;
  // Picks the copy closest ahead of the cached block. The jump is armed with the end of the file
  // in slot 0, or left pending for the next OpenFile when that slot is empty.
  uint32_t copy = found.archive->NearestCopy(*found.entry, CurrentBlockPosition(found.archive));
  prefetchTarget_ = {found.archive, copy >> kBlockShift};
  const ArchiveFileStream& first = *streams_[0];
  if (first.HasEntry()) {
    uint64_t last = uint64_t(first.Entry().storedSize) + first.DataOffset();
    prefetchMarker_ = {first.Archive(), static_cast<uint32_t>((last == 0 ? 0 : last - 1) >> kBlockShift)};
    if (prefetchMarker_ == prefetchTarget_) prefetchMarker_ = {};
  } else {
    markerPending_ = true;
  }
}

uint64_t QfsManager::CurrentBlockPosition(const QfsArchive* archive) const {
  std::lock_guard lock(mutex_);
  return current_.id.archive == archive ? uint64_t(current_.id.block) << kBlockShift : 0;
}

bool QfsManager::BlockExists(const BlockId& id) const {
  // Tests the block's first byte, so a partly filled last block counts: an archive of 0x8001 bytes
  // has blocks 0 and 1, one of 0x8000 only block 0.
  return id.archive && (uint64_t(id.block) << kBlockShift) < id.archive->FileSize();
}

void QfsManager::ReadBlock(const BlockId& id, unsigned char* buffer) {
  CallPageLoadHook();
  id.archive->ReadAt(buffer, uint64_t(id.block) << kBlockShift, kBlockSize);
}

void QfsManager::SwitchBlock(QfsArchive* archive, uint32_t block) {
  CallPageLoadHook();
  BlockId wanted{archive, block};
  // On a hit the swap alone delivers the block; on a miss it is first read into the spare buffer.
  // With blocks 4 and 5 held, asking for 5 makes it current and then loads 6 over 4. At the marker
  // the prefetch target is loaded instead, once.
  if (!(readAhead_.id == wanted)) {
    ReadBlock(wanted, readAhead_.buffer);
    readAhead_.id = wanted;
  }
  std::swap(current_, readAhead_);
  BlockId next{archive, block + 1};
  if (prefetchMarker_.archive && prefetchMarker_ == wanted) {
    next = prefetchTarget_;
    prefetchMarker_ = {};
    markerPending_ = false;
  }
  if (BlockExists(next) && !(next == current_.id)) {
    ReadBlock(next, readAhead_.buffer);
    readAhead_.id = next;
  }
}

const unsigned char* QfsManager::BlockHolding(QfsArchive* archive, uint64_t offset) {
  uint32_t block = static_cast<uint32_t>(offset >> kBlockShift);
  if (!(current_.id == BlockId{archive, block})) SwitchBlock(archive, block);
  // The pointer holds only until the next switch, so callers must copy from it before they let go
  // of the lock.
  return current_.buffer;
}

void QfsManager::ReadBytes(QfsArchive* archive, void* destination, uint64_t offset, size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  while (n > 0) {
    // A block at a time, so that another thread's read waits for one block
    // copy at most, not for a whole file.
    std::lock_guard lock(mutex_);
    const unsigned char* block = BlockHolding(archive, offset);
    size_t inBlock = static_cast<size_t>(offset & kBlockMask);
    // Stops at the block's end: 0x20 bytes from 0x7FF0 take 0x10 from block 0 and the rest from
    // the start of block 1.
    size_t take = std::min<size_t>(kBlockSize - inBlock, n);
    std::memcpy(out, block + inBlock, take);
    out += take;
    offset += take;
    n -= take;
  }
}

void QfsManager::QueueRead(ArchiveFileStream* stream, QfsArchive* archive, uint64_t offset, uint32_t n,
                           void* destination) {
  Request r;
  r.stream = stream;
  r.archive = archive;
  r.offset = offset;
  r.size = n;
  r.destination = destination;
  std::lock_guard lock(mutex_);
  // The destination must stay valid until the request completes or CancelReads detaches it, since
  // the copy happens in a later pump.
  requests_.push_back(std::move(r));
  PumpReadsLocked();
}

// Reads complete as they start, so a started request is done at the next
// pump; only then are its bytes copied to the caller, and only as many as
// it asked for.
void QfsManager::PumpReads() {
  std::lock_guard lock(mutex_);
  PumpReadsLocked();
}

// One pump finishes at most one request and starts at most one, in queue order, and only the front
// one can be started.
void QfsManager::PumpReadsLocked() {
  if (!requests_.empty() && requests_.front().started) {
    Request& done = requests_.front();
    if (done.stream) {
      if (done.size) std::memcpy(done.destination, done.sectors.data(), done.size);
      done.stream->SetAsyncState(ArchiveFileStream::kAsyncDone);
    }
    requests_.pop_front();
  }
  if (!requests_.empty() && !requests_.front().started) {
    Request& r = requests_.front();
    // Rounds up to whole sectors, so 3,000 bytes read 4,096; widening to size_t first keeps sizes
    // near 4 GB from wrapping.
    r.sectors.resize((size_t(r.size) + kSectorSize - 1) / kSectorSize * kSectorSize);
    r.archive->ReadAt(r.sectors.data(), r.offset, r.sectors.size());
    r.started = true;
  }
}

bool QfsManager::HasPendingReads() {
  std::lock_guard lock(mutex_);
  // Asking also pumps, so a caller that polls until this returns false drains the queue.
  if (!requests_.empty()) PumpReadsLocked();
  return !requests_.empty();
}

void QfsManager::CancelReads(ArchiveFileStream* stream) {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (it->stream != stream) {
      ++it;
    } else if (it->started) {
      // Its bytes are already in `sectors`; with no stream the next pump drops it without touching
      // the destination.
      it->stream = nullptr;  // completes unnoticed
      ++it;
    } else {
      it = requests_.erase(it);
    }
  }
}

ArchiveManager* ArchiveManager::Create() { return new QfsManager(); }

void MountArchive(const char* path) {
  if (!path) {
    ShutdownFileSystem();
    return;
  }
  // The first archive makes the manager, which the file system holds; one
  // of another kind gives way to the archives' own.
  if (ArchiveManager::Instance() && !dynamic_cast<QfsManager*>(ArchiveManager::Instance())) ShutdownFileSystem();
  if (!ArchiveManager::Instance()) ArchiveManager::Acquire();
  auto* manager = dynamic_cast<QfsManager*>(ArchiveManager::Instance());
  if (!manager) FatalError("Failed to open QFS archive: %s", path);
  manager->AddArchive(path);
}

int MountArchiveList(const char* listName) {
  if (!FileExists(listName, kOpenDiskOnly)) return 0;
  const std::vector<uint8_t> bytes = ReadRequiredFile(listName, kOpenDiskOnly);
  const std::string text(bytes.begin(), bytes.end());
  int mounted = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Moves on before the blank-line test, so `continue` cannot loop on the same line; after a
    // last line without a line feed, start passes the size and ends the loop.
    start = end + 1;
    // Blank lines, a final line feed and CR LF endings name nothing.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line.size() >= kMaxPath) FatalError("Failed to open QFS archive: %s", line.c_str());
    MountArchive(line.c_str());
    ++mounted;
  }
  return mounted;
}

}  // namespace vv

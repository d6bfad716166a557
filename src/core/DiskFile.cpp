/*
 * Serves reads from a single page buffer and sends writes straight to the handle. The stream's
 * position and the handle's are tracked apart: seeking moves the first, and the handle follows
 * when a page is loaded or data is written. Open comes before reading or writing, and the size
 * that bounds reads comes from the constructor or grows with writes.
 */
#include "core/DiskFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/File.h"

namespace vv {

DiskFile::~DiskFile() { Close(); }

// Leaves size_ alone: an object built without a size reads nothing until something is written.
bool DiskFile::Open(const char* name, uint32_t flags) {
  Close();
  int mode = 0;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) {
    // Asking for writing empties an existing file, even when reading is asked for too.
    mode = O_RDWR | O_CREAT | O_TRUNC;
  } else if (flags & kOpenWrite) {
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  } else {
    mode = O_RDONLY;
  }
  handle_ = ::open(name, mode | O_CLOEXEC, 0644);
  flags_ = flags;
  page_ = -1;
  pageBytes_ = 0;
  position_ = filePosition_ = 0;
  return handle_ >= 0;
}

void DiskFile::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  page_ = -1;
  pageBytes_ = 0;
}

size_t DiskFile::Read(void* buffer, size_t n) {
  // Reads are cut at the end of the file whatever the flags: what lies beyond
  // it is nothing the caller may use.
  if (position_ >= size_) return 0;
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - position_));
  if (n == 0) return 0;

  auto* out = static_cast<unsigned char*>(buffer);
  size_t copied = 0;
  int64_t index = position_ / kPageSize;
  if (index != page_) LoadPage(index);
  while (copied < n) {
    int64_t inPage = position_ - page_ * kPageSize;
    // A read of 10 bytes at 16380 takes 4 from page 0, comes back here with inPage at 16384, loads
    // page 1 and takes the other 6.
    if (inPage >= pageBytes_) {
      // The page ended early (the file shrank since it was opened): stop.
      if (pageBytes_ < kPageSize || LoadPage(page_ + 1) == 0) break;
      continue;
    }
    size_t take = static_cast<size_t>(std::min<int64_t>(pageBytes_ - inPage, static_cast<int64_t>(n - copied)));
    std::memcpy(out + copied, pageBuffer_ + inPage, take);
    copied += take;
    position_ += static_cast<int64_t>(take);
  }
  return copied;
}

size_t DiskFile::LoadPage(int64_t index) {
  CallPageLoadHook();
  // Returns 0 for the page already loaded as well as for one with no bytes, so 0 alone does not
  // mean the end of the file.
  if (index == page_) return 0;
  page_ = index;
  pageBytes_ = 0;
  SeekRaw(index * kPageSize);
  // One read may deliver less than asked, so it repeats until the page is full or the file ends.
  while (pageBytes_ < kPageSize) {
    ssize_t got = ::read(handle_, pageBuffer_ + pageBytes_, static_cast<size_t>(kPageSize - pageBytes_));
    if (got <= 0) break;
    pageBytes_ += got;
  }
  filePosition_ += pageBytes_;
  return static_cast<size_t>(pageBytes_);
}

void DiskFile::SeekRaw(int64_t offset) {
  // Pages loaded in order need no lseek, since the handle already stands at the next one.
  if (offset == filePosition_) return;
  if (::lseek(handle_, offset, SEEK_SET) >= 0) filePosition_ = offset;
}

size_t DiskFile::Write(const void* buffer, size_t n) {
  // Written at the stream position, so a seek before a write is honoured.
  SeekRaw(position_);
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t written = 0;
  while (written < n) {
    size_t piece = std::min<size_t>(n - written, 65535);
    ssize_t put = ::write(handle_, in + written, piece);
    if (put <= 0) break;
    written += static_cast<size_t>(put);
  }
  position_ += static_cast<int64_t>(n);
  filePosition_ += static_cast<int64_t>(written);
  // Read stops at size_, so it must grow for written bytes to be readable.
  size_ = std::max(size_, filePosition_);
  page_ = -1;  // what was written may lie in the loaded page
  pageBytes_ = 0;
  return written;
}

// Seeking from the start returns 0, while the other two kinds return the new position. Positions
// before the start become 0.
int64_t DiskFile::Seek(int64_t offset, int whence) {
  switch (whence) {
    case kSeekStart:
      position_ = std::max<int64_t>(offset, 0);
      return 0;
    case kSeekBackFromEnd:
      // The offset counts backwards: 10 in a file of 100 bytes gives position 90.
      position_ = std::max<int64_t>(size_ - offset, 0);
      return position_;
    default: {
      int64_t target = std::max<int64_t>(position_ + offset, 0);
      // With page 0 loaded, a seek to 40000 loads pages 1 and 2, each calling the page load hook.
      // With no page loaded nothing is skipped through.
      if (!(flags_ & kOpenRandomAccess) && page_ >= 0) {
        // Sequential files read the pages they skip, as a drive streaming
        // them would.
        for (int64_t p = page_ + 1; p <= target / kPageSize && p * kPageSize < size_; ++p) LoadPage(p);
      }
      position_ = target;
      return position_;
    }
  }
}

// An empty file at position 0 does not count as at its end.
bool DiskFile::AtEnd() const { return position_ > 0 && position_ >= size_; }

int64_t DiskFile::GetSize() const { return size_ == -1 ? position_ : size_; }

int64_t DiskFile::Tell() const { return position_; }

void DiskFile::Flush() {
  if (handle_ >= 0) ::fsync(handle_);
}

void DiskFile::ReadAsync(void* buffer, uint32_t offset, uint32_t n) {
  // Zero for both means the whole file. The read is finished on return, which is why IsAsyncDone
  // can answer true.
  if (offset == 0 && n == 0) {
    n = static_cast<uint32_t>(size_);
  }
  position_ = offset;
  Read(buffer, n);
}

void DiskFile::ResetState() {
  page_ = -1;
  pageBytes_ = 0;
  position_ = 0;
  filePosition_ = 0;
  handle_ = -1;
}

}  // namespace vv

#pragma once

// The file layer: every file the game reads or writes is opened through File,
// which finds it in the mounted archives or on disk and reads it through a
// Stream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/Stream.h"

namespace vv {

// Open flags.
inline constexpr uint32_t kOpenRead = 0x01;
inline constexpr uint32_t kOpenWrite = 0x02;          // create or truncate
inline constexpr uint32_t kOpenBinary = 0x08;         // given by every binary open; no effect
inline constexpr uint32_t kOpenCutAtEnd = 0x40;       // reads are cut at the end (they always are)
inline constexpr uint32_t kOpenDiskOnly = 0x80;       // never look in the mounted archives
inline constexpr uint32_t kOpenRandomAccess = 0x100;  // relative seeks do not read skipped pages

// What the file layer needs from the archive manager. While one exists,
// files opened for reading (without kOpenDiskOnly) come from it and never
// from the disk. Program-wide (RefCounted): the first mounted archive makes
// it (the archives' QfsManager unless another is installed) and the file
// system holds it until ShutdownFileSystem.
class ArchiveManager : public RefCounted<ArchiveManager> {
 public:
  virtual ~ArchiveManager() = default;
  // A stream on the file, owned by the manager (File only closes it), or
  // null when no mounted archive holds it.
  virtual Stream* OpenFile(const char* path, uint32_t flags) = 0;
  virtual bool HasFile(const char* path) = 0;
  // Advances the queue of asynchronous reads; true while requests remain.
  virtual bool HasPendingReads() = 0;

 private:
  friend class RefCounted<ArchiveManager>;
  static ArchiveManager* Create();
};

// Ends the file system's hold on the archive manager: no archive is mounted
// afterwards.
void ShutdownFileSystem();

// Called with no arguments before every page or archive block is loaded and
// while waiting for an archive read; the loading screen keeps itself alive
// with it. Null (the default) calls nothing.
using PageLoadHook = void (*)();
void SetPageLoadHook(PageLoadHook hook);
void CallPageLoadHook();

class File {
 public:
  File() = default;
  File(const char* path, uint32_t flags) { Open(path, flags); }
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the file; every failure is fatal: "File '%s' not found from the
  // file system!" for a file the archives do not hold, "Cannot open file: %s"
  // for a disk file.
  bool Open(const char* path, uint32_t flags);
  // Opens the file like Open but reports failure: false, with the message
  // Open would end the program with in `error`.
  bool TryOpen(const char* path, uint32_t flags, std::string* error);
  void Close();
  // Reads through the stream, after the archive manager's queued
  // asynchronous reads, so that no synchronous read overtakes them.
  size_t Read(void* buffer, size_t n);
  size_t Write(const void* buffer, size_t n) { return stream_ ? stream_->Write(buffer, n) : 0; }
  int64_t Seek(int64_t offset, int whence) { return stream_ ? stream_->Seek(offset, whence) : 0; }
  int64_t Tell() const { return stream_ ? stream_->Tell() : 0; }
  int64_t GetSize() const { return stream_ ? stream_->GetSize() : 0; }
  bool AtEnd() const { return stream_ && stream_->AtEnd(); }

  bool IsOpen() const { return stream_ != nullptr; }
  bool IsInArchive() const { return inArchive_; }
  Stream* GetStream() const { return stream_; }
  const std::string& Path() const { return path_; }
  uint32_t Flags() const { return flags_; }

 private:
  std::string path_;
  uint32_t flags_ = 0;
  Stream* stream_ = nullptr;
  bool inArchive_ = false;  // the stream belongs to the archive manager
};

// Whether the file exists: in the archives while they are mounted (unless
// kOpenDiskOnly is given), else on disk, where the path found is remembered
// (LastFoundPath). Never fails.
bool FileExists(const char* path, uint32_t flags);
// The disk path of the last file FileExists found on disk, or null.
const char* LastFoundPath();

// The limit of a whole-file read whose reader sets none.
inline constexpr uint64_t kNoFileSizeLimit = UINT64_MAX;

// Reads the whole of a file through the file layer: from the mounted
// archives unless flags hold kOpenDiskOnly, else from disk. False, with
// `bytes` empty and the reason in `error` (when given), when the file cannot
// be opened (File::Open's message), its size is unknown, it is larger than
// `limit` ("<path> is <n> bytes, more than the <limit> it may have", told
// from its size before a byte is read, so a huge file costs neither memory
// nor time) or it reads short ("Cannot read the whole of file: <path>").
// Never fatal: a caller that cannot go on without the file ends the program
// with the message itself.
bool ReadWholeFile(const char* path, uint32_t flags, std::vector<uint8_t>* bytes, std::string* error = nullptr,
                   uint64_t limit = kNoFileSizeLimit);
// ReadWholeFile for a file the game cannot go on without: a failure is fatal
// with ReadWholeFile's message.
std::vector<uint8_t> ReadRequiredFile(const char* path, uint32_t flags);

class DiskFile;
// Opens a disk file: for reading only when it exists; for writing always
// (the folder must exist). Null when it cannot be opened. Folders and names
// are matched ignoring case.
std::unique_ptr<DiskFile> OpenDiskFile(const char* name, uint32_t flags);

// Reads 256 byte triples (a, b, c) and stores each as 0xFF000000 | a << 16 |
// b << 8 | c. A short file leaves the missing colours opaque black.
void LoadPalette(const char* path, uint32_t out[256]);

}  // namespace vv

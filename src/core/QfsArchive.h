#pragma once

// One mounted "qfs1" archive: its open file and its directory image, read
// whole at mount time. Everything read from the image is checked against the
// image and the archive's size; a corrupt archive is fatal with its name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {

// A directory entry, read out of the image.
struct QfsEntry {
  uint32_t at = 0;  // where the entry lies in the image
  bool compressed = false;
  uint32_t extraCopies = 0;
  uint32_t offset = 0;      // of the first copy of the data
  uint32_t size = 0;        // of the file
  uint32_t storedSize = 0;  // of the data in the archive
  uint16_t folder = 0;      // name fragments
  uint16_t file = 0;
};

class QfsArchive {
 public:
  static constexpr size_t kMaxPath = 512;

  // Opens and checks the archive; every failure is fatal.
  static std::unique_ptr<QfsArchive> Open(const char* path);
  ~QfsArchive();
  QfsArchive(const QfsArchive&) = delete;
  QfsArchive& operator=(const QfsArchive&) = delete;

  // The entry of a path in any case, with either separator.
  std::optional<QfsEntry> FindEntry(const char* path) const;
  // Every entry with its full name, in directory order.
  std::vector<std::pair<std::string, QfsEntry>> Entries() const;

  // The offset of the copy of the entry's data nearest at or after
  // `position`, or the lowest when all lie before it.
  uint32_t NearestCopy(const QfsEntry& entry, uint64_t position) const;

  const std::string& Path() const { return path_; }
  int Handle() const { return handle_; }
  uint64_t FileSize() const { return fileSize_; }
  uint32_t EntryCount() const { return entryCount_; }
  bool IsEnciphered() const { return enciphered_; }

  [[noreturn]] void Corrupt(const char* what) const;
  // Reads n bytes at `offset`; what lies past the end of the file reads as
  // zero. An I/O error is fatal.
  void ReadAt(unsigned char* destination, uint64_t offset, size_t n) const;

 private:
  QfsArchive() = default;
  void LoadDirectory();
  QfsEntry EntryAt(uint64_t at) const;
  void CheckData(const QfsEntry& entry) const;
  // Appends the fragment's characters; false once more than `limit` would be.
  bool DecodeName(uint16_t fragment, std::string& out, size_t limit) const;
  std::string FullName(const QfsEntry& entry) const;
  const unsigned char* ImageAt(uint64_t at, uint64_t n, const char* what) const;

  std::string path_;
  int handle_ = -1;
  uint64_t fileSize_ = 0;
  std::vector<unsigned char> image_;
  uint32_t directorySize_ = 0;
  uint32_t entryCount_ = 0;
  bool enciphered_ = false;
  uint32_t dictionary_[5] = {};  // absolute offsets in the image
};

}  // namespace vv

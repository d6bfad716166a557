/*
 * Opens a packed archive, keeps its directory in memory and tells which entry holds a path and
 * where its data lies. Opening reads the header, then loads the directory image, deciphers it if
 * flagged and checks it; lookups afterwards work on that image, while ReadAt fetches bytes from
 * the file. A lookup hashes the normalized path to a bucket and decodes the names of its entries,
 * stored as tree-coded bits, until one matches. Detected damage ends in a fatal error, but a path
 * that isn't found gives an empty result.
 */
#include "core/QfsArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/FatalError.h"
#include "core/FilePath.h"
#include "core/LittleEndian.h"
#include "core/QfsFormat.h"

namespace vv {

std::unique_ptr<QfsArchive> QfsArchive::Open(const char* path) {
  std::unique_ptr<QfsArchive> archive(new QfsArchive);
  if (std::strlen(path) >= kMaxPath) FatalError("Failed to open QFS archive: %s", path);
  archive->path_ = path;
  std::string onDisk = ResolveDiskPath(path);
  // Only a file can be an archive: a pipe would hold the open until some
  // writer came and a device would never end its reads. What the name shows
  // is refused before it is opened, and what was opened is checked again
  // (the open waits for no writer, should a pipe have taken its place).
  struct stat st;
  if (::stat(onDisk.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    FatalError("QFS archive is not a regular file: %s", path);
  archive->handle_ = ::open(onDisk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (archive->handle_ < 0) FatalError("Failed to open QFS archive: %s", path);
  if (::fstat(archive->handle_, &st) != 0) FatalError("Could not query file size for QFS archive: %s", path);
  if (!S_ISREG(st.st_mode)) FatalError("QFS archive is not a regular file: %s", path);
  // Must be set before LoadDirectory, which checks the directory size against it.
  archive->fileSize_ = static_cast<uint64_t>(st.st_size);
  archive->LoadDirectory();
  return archive;
}

QfsArchive::~QfsArchive() {
  if (handle_ >= 0) ::close(handle_);
}

// Callers carry on as if this never returns, so their range checks depend on FatalError not coming
// back.
void QfsArchive::Corrupt(const char* what) const {
  FatalError("QFS archive <%s> is corrupt (%s)", path_.c_str(), what);
}

// Reads n bytes at offset; what lies past the end of the file reads as zero.
void QfsArchive::ReadAt(unsigned char* destination, uint64_t offset, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(handle_, destination + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      FatalError("QFS: Fatal I/O error (%d) when reading %d bytes from offset %d.", errno, static_cast<int>(n),
                 static_cast<int>(offset));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < n) std::memset(destination + done, 0, n - done);
}

void QfsArchive::LoadDirectory() {
  unsigned char header[qfs::kHeaderSize];
  ReadAt(header, 0, sizeof header);
  if (std::memcmp(header, qfs::kMagic, 4) != 0) FatalError("QFS archive <%s> has invalid id", path_.c_str());
  uint32_t sizeField = LoadLE32(header + 8);
  // One bit of the size field is the cipher flag; it has to be masked off before the rest is used
  // as a size.
  enciphered_ = (sizeField & qfs::kEnciphered) != 0;
  directorySize_ = sizeField & ~qfs::kEnciphered;
  entryCount_ = LoadLE32(header + 12);
  // The size decides the allocation: check it before trusting it.
  if (directorySize_ < qfs::kMinDirectorySize || directorySize_ > fileSize_) Corrupt("directory size");

  // Rounded up to whole 32-bit words because the cipher works on words: 1021 bytes become 1024.
  // The image includes the header, so offsets from the start of the archive index it directly.
  image_.resize((directorySize_ + 3) & ~3u);
  ReadAt(image_.data(), 0, image_.size());
  if (enciphered_) {
    qfs::BlockTeaDecipherBytes(image_.data() + qfs::kHeaderSize, (image_.size() - qfs::kHeaderSize) / 4,
                               qfs::kArchiveKey);
  }
  uint32_t hashSize = LoadLE32(image_.data() + 16);
  if (hashSize != qfs::kHashSize) {
    FatalError("QFS archive <%s> has invalid hash size (%d)", path_.c_str(), static_cast<int>(hashSize));
  }
  // The five offsets are relative to the dictionary itself and are made absolute here. In order
  // they locate the entries, the fragments' bit starts, the fragments' lengths, the name tree and
  // the name bits.
  for (int i = 0; i < 5; ++i) {
    uint64_t at = uint64_t(qfs::kDictionaryOffset) + LoadLE32(image_.data() + qfs::kDictionaryOffset + 4 * i);
    if (at > image_.size()) Corrupt("name dictionary");
    dictionary_[i] = static_cast<uint32_t>(at);
  }
}

const unsigned char* QfsArchive::ImageAt(uint64_t at, uint64_t n, const char* what) const {
  // Comparing n with the space left avoids a sum that could overflow. With a 100-byte image, 8
  // bytes at 96 fail because only 4 remain.
  if (at > image_.size() || n > image_.size() - at) Corrupt(what);
  return image_.data() + at;
}

QfsEntry QfsArchive::EntryAt(uint64_t at) const {
  const unsigned char* p = ImageAt(at, qfs::kEntrySize, "directory entry");
  QfsEntry e;
  e.at = static_cast<uint32_t>(at);
  e.compressed = (p[0] & qfs::kEntryCompressed) != 0;
  e.extraCopies = p[1];
  e.offset = LoadLE32(p + 4);
  e.size = LoadLE32(p + 8);
  e.storedSize = LoadLE32(p + 12);
  e.folder = LoadLE16(p + 20);
  e.file = LoadLE16(p + 22);
  // The list of extra copies follows the fixed part, 4 bytes each. Checking it here lets CheckData
  // and NearestCopy read it without further checks.
  ImageAt(at, qfs::kEntrySize + 4ull * e.extraCopies, "directory entry");
  return e;
}

// Every copy of the data must lie in the file, and a stored entry must hold
// all of its bytes.
void QfsArchive::CheckData(const QfsEntry& e) const {
  if (!e.compressed && e.size > e.storedSize) Corrupt("entry size");
  for (uint32_t i = 0; i <= e.extraCopies; ++i) {
    uint64_t offset = i == 0 ? e.offset : LoadLE32(image_.data() + e.at + qfs::kEntrySize + 4 * (i - 1));
    if (offset > fileSize_ || e.storedSize > fileSize_ - offset) Corrupt("entry data out of range");
  }
}

// Appends one name fragment to out, and returns false once it would grow past limit. Each
// character walks the tree from node 0: a negative value is a leaf whose low byte is the character
// (0xFF61 gives 'a'), otherwise a 0 bit goes to the node numbered by the value and a 1 bit to the
// next node. Bits are taken lowest first, so bit 10 is bit 2 of byte 1.
bool QfsArchive::DecodeName(uint16_t fragment, std::string& out, size_t limit) const {
  uint32_t start = LoadLE32(ImageAt(dictionary_[1] + 4ull * fragment, 4, "fragment table"));
  uint16_t length = LoadLE16(ImageAt(dictionary_[2] + 2ull * fragment, 2, "fragment table"));
  uint64_t bit = (uint64_t(dictionary_[4]) + start) * 8;
  const uint64_t bitEnd = uint64_t(image_.size()) * 8;
  for (uint16_t c = 0; c < length; ++c) {
    if (out.size() >= limit) return false;
    uint64_t node = 0;
    for (;;) {
      auto value = static_cast<int16_t>(LoadLE16(ImageAt(dictionary_[3] + 2 * node, 2, "name tree")));
      if (value < 0) {
        out += static_cast<char>(value & 0xFF);
        break;
      }
      // Every step takes a bit, so a looping tree runs out of bits.
      if (bit >= bitEnd) Corrupt("name bits");
      bool one = (image_[bit >> 3] >> (bit & 7)) & 1;
      ++bit;
      node = one ? node + 1 : static_cast<uint64_t>(value);
    }
  }
  return true;
}

std::string QfsArchive::FullName(const QfsEntry& e) const {
  std::string name;
  // The results are ignored, so an overlong name is cut at the limit instead of failing.
  DecodeName(e.folder, name, kMaxPath);
  name += '/';
  DecodeName(e.file, name, 2 * kMaxPath);
  return name;
}

std::optional<QfsEntry> QfsArchive::FindEntry(const char* path) const {
  char normalized[kMaxPath];
  int length = NormalizePath(path, normalized, sizeof normalized, 0);
  // No entry of such a name may be read, whatever the archive holds.
  if (length < 0 || !qfs::IsSafeName(normalized, static_cast<size_t>(length))) return std::nullopt;
  uint32_t bucket = qfs::HashName(normalized, static_cast<size_t>(length));
  const unsigned char* slot = image_.data() + qfs::kHashTableOffset + 8 * bucket;
  uint64_t at = LoadLE32(slot);
  uint32_t count = LoadLE32(slot + 4);
  std::string name;
  for (uint32_t i = 0; i < count; ++i) {
    QfsEntry e = EntryAt(at);
    name.clear();
    // The wanted length is the limit, so decoding stops as soon as a name is too long. For
    // "cars/a.lua" the limit is 10, and the folder must stay below it to leave room for the slash.
    size_t limit = static_cast<size_t>(length);
    if (DecodeName(e.folder, name, limit) && name.size() < limit) {
      name += '/';
      if (DecodeName(e.file, name, limit) && name.size() == limit &&
          std::memcmp(name.data(), normalized, limit) == 0) {
        CheckData(e);
        return e;
      }
    }
    // Entries of a bucket lie one after another, each lengthened by its list of copies.
    at += qfs::kEntrySize + 4ull * e.extraCopies;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, QfsEntry>> QfsArchive::Entries() const {
  std::vector<std::pair<std::string, QfsEntry>> out;
  uint64_t at = dictionary_[0];
  for (uint32_t i = 0; i < entryCount_; ++i) {
    QfsEntry e = EntryAt(at);
    CheckData(e);
    out.emplace_back(FullName(e), e);
    at += qfs::kEntrySize + 4ull * e.extraCopies;
  }
  return out;
}

uint32_t QfsArchive::NearestCopy(const QfsEntry& e, uint64_t position) const {
  uint32_t from = static_cast<uint32_t>(position);
  uint32_t best = e.offset;
  for (uint32_t i = 0; i < e.extraCopies; ++i) {
    uint32_t copy = LoadLE32(image_.data() + e.at + qfs::kEntrySize + 4 * i);
    // Unsigned subtraction measures the distance forward from the position, so copies behind it
    // wrap to huge values. From 1000, a copy at 5000 is 4000 away and beats one at 900. If all lie
    // behind, the lowest offset wins.
    if (copy - from < best - from) best = copy;
  }
  return best;
}

}  // namespace vv

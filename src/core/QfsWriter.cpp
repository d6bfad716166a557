/*
 * Packs a folder into one archive image in memory and writes it out in a single go. Files are
 * collected, then normalised, sorted and split into shared name fragments; sizes and offsets are
 * all fixed before any byte of the directory is stored. The directory is filled in next and
 * enciphered last, and the data follows it. Offsets are assigned in one pass and data appended in
 * another, so both must visit files and copies in the same order.
 */
#include "core/QfsWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <queue>

#include "core/FilePath.h"
#include "core/LittleEndian.h"
#include "core/QfsArchive.h"
#include "core/QfsFormat.h"

namespace vv {

namespace {

// A Huffman code over the characters of the name fragments, laid out as the
// reader walks it: an inner node at j holds the index of its 0-branch, its
// 1-branch follows at j + 1; a leaf is negative with the character in its
// low byte.
class NameCode {
 public:
  // Builds the code by joining the two lightest nodes until one is left. With a three times and b
  // and c once each, b and c join first (weight 2), then that node becomes the 0-branch and a the
  // 1-branch: a is 1, c is 01 and b is 00.
  explicit NameCode(const std::vector<std::string>& fragments) {
    uint64_t counts[256] = {};
    for (const std::string& f : fragments)
      for (unsigned char c : f) ++counts[c];
    struct Node {
      uint64_t weight;
      int order;  // ties go to the older node, so the code is reproducible
      int zero = -1, one = -1, symbol = -1;
    };
    std::vector<Node> nodes;
    // The priority queue puts its greatest element on top, so the comparison is turned round to
    // bring up the lightest node.
    auto later = [&](int a, int b) {
      return nodes[a].weight != nodes[b].weight ? nodes[a].weight > nodes[b].weight : nodes[a].order > nodes[b].order;
    };
    std::priority_queue<int, std::vector<int>, decltype(later)> queue(later);
    for (int c = 0; c < 256; ++c) {
      if (!counts[c]) continue;
      nodes.push_back({counts[c], static_cast<int>(nodes.size()), -1, -1, c});
      queue.push(static_cast<int>(nodes.size()) - 1);
    }
    // With no characters at all the tree still gets one leaf, so it is never empty.
    if (nodes.empty()) {
      tree_.push_back(Leaf(0));
      return;
    }
    while (queue.size() > 1) {
      int a = queue.top();
      queue.pop();
      int b = queue.top();
      queue.pop();
      nodes.push_back({nodes[a].weight + nodes[b].weight, static_cast<int>(nodes.size()), a, b, -1});
      queue.push(static_cast<int>(nodes.size()) - 1);
    }
    // When only one character occurs, the root is its leaf and its code is empty: Encode then
    // yields no bytes, and the stored fragment length alone tells how often it repeats.
    Lay(nodes, queue.top(), "");
  }

  const std::vector<int16_t>& Tree() const { return tree_; }

  // The fragment's bits, least significant bit first, from a byte boundary.
  std::string Encode(const std::string& text) const {
    std::string bytes;
    size_t bit = 0;
    // With the codes a = 1, c = 01 and b = 00, the text "acb" gives the bits 1, 0, 1, 0, 0 and so
    // the single byte 0x05.
    for (unsigned char c : text) {
      for (char b : codes_[c]) {
        if (bit % 8 == 0) bytes += '\0';
        if (b == '1') bytes.back() = static_cast<char>(bytes.back() | (1 << (bit % 8)));
        ++bit;
      }
    }
    return bytes;
  }

 private:
  template <typename Nodes>
  void Lay(const Nodes& nodes, int at, const std::string& code) {
    const auto& n = nodes[at];
    if (n.symbol >= 0) {
      tree_.push_back(Leaf(n.symbol));
      codes_[n.symbol] = code;
      return;
    }
    // Reserves the node's slot, lays the 1-branch straight after it, and fills in the 0-branch's
    // index once the size of the 1-branch is known. The example above comes out as 2, leaf a, 4,
    // leaf c, leaf b.
    size_t self = tree_.size();
    tree_.push_back(0);
    Lay(nodes, n.one, code + '1');
    tree_[self] = static_cast<int16_t>(tree_.size());
    Lay(nodes, n.zero, code + '0');
  }
  // The high byte makes a leaf negative ('a' becomes 0xFF61, or -159), while inner nodes hold
  // positive indices of 510 at most, as 256 characters make no more than 511 nodes.
  static int16_t Leaf(int c) { return static_cast<int16_t>(0xFF00 | c); }

  std::vector<int16_t> tree_;
  std::string codes_[256];
};

// A file on its way into the archive. `stored` is what the data area gets, packed or plain;
// offsets[0] is the first copy and the extra copies follow. `file` points into the caller's
// vector, which must not grow or be reordered while this lives.
struct Placed {
  QfsInputFile* file;
  uint16_t folder, name;
  uint32_t bucket;
  bool compressed = false;
  std::string stored;
  std::vector<uint32_t> offsets;
};

}  // namespace

std::string BuildQfsArchive(std::vector<QfsInputFile> files, const QfsWriteOptions& options, std::string& error) {
  // Names: lower case, '/', "folder/file" with a folder.
  for (QfsInputFile& f : files) {
    char normalized[QfsArchive::kMaxPath];
    // The checks that follow, and the hash, work on the normalised name, since that is the form
    // the buckets are keyed by.
    if (NormalizePath(f.name.c_str(), normalized, sizeof normalized, 0) < 0) {
      error = "name too long: " + f.name;
      return {};
    }
    if (!qfs::IsSafeName(normalized, std::strlen(normalized))) {
      error = "a name that could land outside the folder it is extracted to: \"" + qfs::PrintableName(f.name) + "\"";
      return {};
    }
    f.name = normalized;
    size_t slash = f.name.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == f.name.size()) {
      error = "a file must lie in a folder: " + f.name;
      return {};
    }
  }
  // Sorting after normalising brings names that differed only in case or separator side by side,
  // so comparing neighbours finds all duplicates. It also makes the output independent of the
  // order the files came in.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].name == files[i - 1].name) {
      error = "two files named " + files[i].name;
      return {};
    }
  }

  // Name fragments, each stored once.
  std::vector<std::string> fragments;
  std::map<std::string, uint16_t> fragmentIndex;
  auto fragment = [&](const std::string& text) -> int {
    auto it = fragmentIndex.find(text);
    if (it != fragmentIndex.end()) return it->second;
    // Indices are 16-bit, so 65,536 fragments (0 to 65,535) are the limit; a text already stored
    // is found above and still works at that point.
    if (fragments.size() > 0xFFFF) return -1;
    fragments.push_back(text);
    return fragmentIndex[text] = static_cast<uint16_t>(fragments.size() - 1);
  };
  std::vector<Placed> placed;
  for (QfsInputFile& f : files) {
    // Splits at the last '/': "data/cars/a.txt" gives "data/cars" and "a.txt", so files of one
    // folder share a fragment. The hash still covers the whole name.
    size_t slash = f.name.rfind('/');
    int folder = fragment(f.name.substr(0, slash));
    int name = fragment(f.name.substr(slash + 1));
    if (folder < 0 || name < 0) {
      error = "too many distinct names";
      return {};
    }
    Placed p;
    p.file = &f;
    p.folder = static_cast<uint16_t>(folder);
    p.name = static_cast<uint16_t>(name);
    p.bucket = qfs::HashName(f.name.data(), f.name.size());
    p.stored = f.data;
    // The packed form is kept only when it is smaller than the data; otherwise, or when zlib
    // fails, the file is stored plain and the flag stays clear.
    if (options.compress && !f.data.empty()) {
      uLongf size = compressBound(static_cast<uLong>(f.data.size()));
      std::string packed(size, '\0');
      if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(f.data.data()),
                    static_cast<uLong>(f.data.size()), Z_DEFAULT_COMPRESSION) == Z_OK &&
          size < f.data.size()) {
        packed.resize(size);
        p.stored = std::move(packed);
        p.compressed = true;
      }
    }
    placed.push_back(std::move(p));
  }
  // The entries of one bucket lie together; the data stays in name order,
  // so the files of a folder are read together.
  std::vector<const Placed*> directory;
  // The pointers are taken only now, when `placed` has stopped growing; an earlier push_back could
  // have moved the elements.
  for (const Placed& p : placed) directory.push_back(&p);
  // A bucket records just a first offset and a count, so its entries must be adjacent. The stable
  // sort keeps them in name order within the bucket.
  std::stable_sort(directory.begin(), directory.end(),
                   [](const Placed* a, const Placed* b) { return a->bucket < b->bucket; });

  NameCode code(fragments);
  std::string bits, fragmentOffsets, fragmentLengths, tree;
  for (const std::string& f : fragments) {
    // Encode starts each fragment on a fresh byte, so a byte offset is enough to find it.
    AppendLE32(fragmentOffsets, static_cast<uint32_t>(bits.size()));
    AppendLE16(fragmentLengths, static_cast<uint16_t>(std::min<size_t>(f.size(), 0xFFFF)));
    bits += code.Encode(f);
  }
  for (int16_t v : code.Tree()) AppendLE16(tree, static_cast<uint16_t>(v));

  uint64_t entriesSize = 0;
  for (const Placed& p : placed) entriesSize += qfs::kEntrySize + 4ull * p.file->extraCopies;
  const uint64_t entriesAt = qfs::kMinDirectorySize;
  const uint64_t offsetsAt = entriesAt + entriesSize;
  const uint64_t lengthsAt = offsetsAt + fragmentOffsets.size();
  const uint64_t treeAt = lengthsAt + fragmentLengths.size();
  const uint64_t bitsAt = treeAt + tree.size();
  // Rounds up to a multiple of 4 because the cipher works on whole 32-bit words: 10,001 becomes
  // 10,004. With no files the directory still takes 8,020 bytes, so a successful build never
  // returns an empty string.
  const uint64_t directorySize = (bitsAt + bits.size() + 3) & ~uint64_t(3);

  // The data: every file's first copy, then the second copies, and so on.
  uint64_t at = directorySize;
  uint32_t maxCopies = 0;
  for (const Placed& p : placed) maxCopies = std::max(maxCopies, p.file->extraCopies);
  // Copies are spread out instead of lying side by side: with one extra copy of A and none of B
  // the data runs A, B, A. A file without a copy in this round is skipped.
  for (uint32_t copy = 0; copy <= maxCopies; ++copy) {
    for (Placed& p : placed) {
      if (copy > p.file->extraCopies) continue;
      p.offsets.push_back(static_cast<uint32_t>(at));
      at += p.stored.size();
      // Offsets are stored in 32 bits, so the end is checked after each file, before the next
      // offset is cut down to that width.
      if (at > 0xFFFFFFFFull) {
        error = "the archive would pass 4 GB";
        return {};
      }
    }
  }

  std::string out(directorySize, '\0');
  auto* d = reinterpret_cast<unsigned char*>(out.data());
  std::copy(std::begin(qfs::kMagic), std::end(qfs::kMagic), out.begin());
  StoreLE32(d + 8, static_cast<uint32_t>(directorySize) | (options.encrypt ? qfs::kEnciphered : 0));
  StoreLE32(d + 12, static_cast<uint32_t>(placed.size()));
  StoreLE32(d + 16, qfs::kHashSize);
  uint64_t entryAt = entriesAt;
  for (const Placed* entry : directory) {
    const Placed& p = *entry;
    unsigned char* slot = d + qfs::kHashTableOffset + 8 * p.bucket;
    // A count of zero marks the bucket's first entry, so the offset must be set before the count
    // is raised. Buckets that stay empty keep both fields at zero.
    if (LoadLE32(slot + 4) == 0) StoreLE32(slot, static_cast<uint32_t>(entryAt));
    StoreLE32(slot + 4, LoadLE32(slot + 4) + 1);
    unsigned char* e = d + entryAt;
    e[0] = p.compressed ? qfs::kEntryCompressed : 0;
    e[1] = static_cast<unsigned char>(p.file->extraCopies);
    StoreLE32(e + 4, p.offsets[0]);
    StoreLE32(e + 8, static_cast<uint32_t>(p.file->data.size()));
    StoreLE32(e + 12, static_cast<uint32_t>(p.stored.size()));
    StoreLE16(e + 20, p.folder);
    StoreLE16(e + 22, p.name);
    // The first copy's offset is in the fixed part, so extra copy c takes offsets[c + 1]. The step
    // to the next entry must match the sum in entriesSize, or the tables behind the entries would
    // be overwritten.
    for (uint32_t c = 0; c < p.file->extraCopies; ++c) StoreLE32(e + 24 + 4 * c, p.offsets[c + 1]);
    entryAt += qfs::kEntrySize + 4ull * p.file->extraCopies;
  }
  // These five are relative to the dictionary, unlike the bucket and data offsets, which count
  // from the start of the archive; the first is therefore 20.
  const uint32_t dictionary[5] = {static_cast<uint32_t>(entriesAt - qfs::kDictionaryOffset),
                                  static_cast<uint32_t>(offsetsAt - qfs::kDictionaryOffset),
                                  static_cast<uint32_t>(lengthsAt - qfs::kDictionaryOffset),
                                  static_cast<uint32_t>(treeAt - qfs::kDictionaryOffset),
                                  static_cast<uint32_t>(bitsAt - qfs::kDictionaryOffset)};
  for (int i = 0; i < 5; ++i) StoreLE32(d + qfs::kDictionaryOffset + 4 * i, dictionary[i]);
  std::copy(fragmentOffsets.begin(), fragmentOffsets.end(), out.begin() + offsetsAt);
  std::copy(fragmentLengths.begin(), fragmentLengths.end(), out.begin() + lengthsAt);
  std::copy(tree.begin(), tree.end(), out.begin() + treeAt);
  std::copy(bits.begin(), bits.end(), out.begin() + bitsAt);
  if (options.encrypt) {
    // Comes after all directory fields are stored, since later changes would hit enciphered words.
    // The 16 header bytes stay plain, as the size and the cipher flag are needed before
    // deciphering, and the file data is not enciphered.
    qfs::BlockTeaEncipherBytes(d + qfs::kHeaderSize, (directorySize - qfs::kHeaderSize) / 4, qfs::kArchiveKey);
  }

  // `at` now equals the size of the finished archive. Reserving may move the string, so `d` must
  // not be used from here on.
  out.reserve(at);
  for (uint32_t copy = 0; copy <= maxCopies; ++copy) {
    // Repeats the order in which the offsets were assigned; any difference would make entries
    // point at another file's data.
    for (const Placed& p : placed) {
      if (copy <= p.file->extraCopies) out += p.stored;
    }
  }
  return out;
}

bool CollectQfsFolder(const std::string& folder, std::vector<QfsInputFile>& files, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders are walked but not listed, so an empty one leaves no trace in the archive.
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that could not be opened: its stream has failed without reaching an end,
    // whereas an empty file passes.
    if (!in.good() && !in.eof()) {
      error = "cannot read " + it->path().string();
      return false;
    }
    files.push_back({fs::relative(it->path(), folder).generic_string(), std::move(data), 0});
  }
  // An error while stepping ends the loop just as the last file does, so it is told apart here;
  // `files` then holds what was found before it.
  if (ec) {
    error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

bool PackQfsArchive(const std::string& out, const std::string& folder, const QfsWriteOptions& options,
                    std::string& error) {
  std::vector<QfsInputFile> files;
  if (!CollectQfsFolder(folder, files, error)) return false;
  std::string bytes = BuildQfsArchive(std::move(files), options, error);
  // The output is opened only once the image is complete, so a refused name or duplicate leaves a
  // file already at `out` as it was.
  if (bytes.empty()) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(out.c_str(), "wb"), &std::fclose);
  // The flush brings buffered write errors, such as a full disk, to light here, because the result
  // of fclose in the deleter is dropped.
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
    error = "cannot write " + out;
    return false;
  }
  return true;
}

}  // namespace vv

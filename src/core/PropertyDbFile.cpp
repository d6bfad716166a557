/*
 * Turns the bytes of a binary database into the program's current tree of native table records, or
 * refuses them with a reason. LoadBinaryDatabase reads the file and hands its bytes to
 * LoadPropertyDbImage, which checks the header and gives the body to a loader. The loader checks
 * properties and links before it copies anything into an image, and a finished image becomes the
 * shared instance behind GetPropertyDb. The old database is freed before the new bytes are looked
 * at, so a failure leaves none loaded, and table pointers obtained earlier must not be used across
 * a load.
 */
#include "core/PropertyDbFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FatalError.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "core/PropertyDb.h"
#include "core/RefCounted.h"

namespace vv {

// A database image: the file's body (the names stay in it), the runtime
// slots followed by the file's tables, the headers of all the file's
// properties and their data. The loaded one is program-wide (RefCounted):
// a successful load makes it, FreePropertyDb ends it, giving the runtime
// tables' property blocks back to the database heap.
struct PropertyDbImage : RefCounted<PropertyDbImage> {
  // Table and property names point into this buffer, so it must not be resized or freed while the
  // records are in use.
  std::vector<uint8_t> body;
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<PropertyDb[]> nodes;
  std::unique_ptr<PropertyHeader[]> headers;
  // Counts the file's tables alone; nodes holds kRuntimeTableCount more.
  int count = 0;

  // File table i stands at index 256 + i, so the root comes right behind the runtime slots.
  PropertyDb* Root() const { return nodes.get() + kRuntimeTableCount; }

 private:
  friend class RefCounted<PropertyDbImage>;
  static void Destroy(PropertyDbImage* image);
};

// Checks a file's body and turns it into native records. Offsets are
// relative to the record or header that holds them; positions below are
// byte positions in the body (the file without its 12-byte header).
class PropertyDbLoader {
 public:
  PropertyDbLoader(std::vector<uint8_t> body, int count) : body_(std::move(body)), count_(count) {}

  // The order matters: CheckTables decodes the records and adds up the sizes that the tree check
  // and the copy rely on. The copy moves body_ away, so a loader serves for one Load. On failure
  // error_ holds the first problem found.
  std::unique_ptr<PropertyDbImage> Load(std::string* error) {
    if (!CheckTables() || !CheckTree()) {
      if (error) *error = error_;
      return nullptr;
    }
    return RelocatePropertyDb();
  }

 private:
  struct NodeFields {
    // Distances counted in records from the table that holds them, not indices; a child or sibling
    // of 0 means there is none.
    int16_t parent, child, sibling;
    uint16_t propertyCount;
    uint32_t name, properties;  // body positions, 0 = none
  };

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A NUL-terminated text starting at body position pos.
  bool CheckName(size_t pos) const {
    return pos < body_.size() && std::memchr(&body_[pos], 0, body_.size() - pos) != nullptr;
  }

  bool CheckTables() {
    nodes_.resize(count_);
    // blockBytes adds up the file bytes claimed by properties. A property claims at least its
    // 12-byte header, so the bound after the loop also limits the header array to a twelfth of the
    // body size in entries.
    size_t headerCount = 0, blockBytes = 0;
    for (int i = 0; i < count_; ++i) {
      // LoadPropertyDbImage has already made sure that count_ records of 20 bytes fit in the body,
      // so these reads need no check of their own.
      const uint8_t* p = &body_[i * kPropertyDbNodeSize];
      NodeFields& n = nodes_[i];
      n.parent = static_cast<int16_t>(LoadLE16(p + 4));
      n.child = static_cast<int16_t>(LoadLE16(p + 6));
      n.sibling = static_cast<int16_t>(LoadLE16(p + 8));
      n.propertyCount = LoadLE16(p + 10);
      std::string where = "table " + std::to_string(i);
      size_t base = i * kPropertyDbNodeSize;
      uint32_t nameOffset = LoadLE32(p + 12), blockOffset = LoadLE32(p + 16);
      n.name = nameOffset ? static_cast<uint32_t>(base + nameOffset) : 0;
      if (nameOffset && (base + nameOffset >= body_.size() || !CheckName(n.name)))
        return Fail(where + ": name outside the file");
      if (n.propertyCount && !blockOffset) return Fail(where + ": properties without a block");
      if (base + blockOffset > body_.size()) return Fail(where + ": property block outside the file");
      n.properties = static_cast<uint32_t>(base + blockOffset);
      size_t pos = n.properties;
      for (int k = 0; k < n.propertyCount; ++k) {
        std::string at = where + " property " + std::to_string(k);
        if (pos + kPropertyDbPropertyHeaderSize > body_.size()) return Fail(at + ": header outside the file");
        uint32_t propNameOffset = LoadLE32(&body_[pos]);
        if (propNameOffset && (pos + propNameOffset >= body_.size() || !CheckName(pos + propNameOffset)))
          return Fail(at + ": name outside the file");
        uint32_t typeWord = LoadLE32(&body_[pos + 4]);
        // The low byte is the type, the next 16 bits are the size and the top byte holds the
        // flags: 0x00000C06 is type 6, size 12, no flags.
        uint32_t type = typeWord & 0xFF, size = typeWord >> 8 & 0xFFFF, flags = typeWord >> 24;
        size_t data = pos + kPropertyDbPropertyHeaderSize;
        if (data + size > body_.size()) return Fail(at + ": data outside the file");
        if (type >= NUM_PROPERTY_TYPES) return Fail(at + ": unknown type " + std::to_string(type));
        if (flags & ~uint32_t(PROP_ARRAY)) return Fail(at + ": unknown flags " + std::to_string(flags));
        uint32_t element = GetPropertyTypeSize(type);
        if (element && size % element) return Fail(at + ": size is not a whole number of elements");
        if (!CheckData(type, &body_[data], size, at)) return false;
        // In the file the next header follows the data without padding. The copy in memory is
        // padded, so dataBytes_ has to grow by the same AlignData steps with which
        // RelocatePropertyDb advances, or the copy would run past its buffer.
        pos = data + size;
        blockBytes += kPropertyDbPropertyHeaderSize + size;
        dataBytes_ += AlignData(size);
      }
      headerCount += n.propertyCount;
    }
    // Every property takes its own bytes of the file: blocks that share
    // bytes could otherwise multiply the properties far beyond the file.
    if (blockBytes > body_.size()) return Fail("property blocks overlap");
    headerCount_ = headerCount;
    return true;
  }

  bool CheckData(uint32_t type, const uint8_t* data, uint32_t size, const std::string& at) {
    switch (type) {
      case PROPTYPE_STRING:
        if (!size || !std::memchr(data, 0, size)) return Fail(at + ": text without its NUL");
        break;
      case PROPTYPE_WSTRING: {
        bool ended = false;
        // Stops at the first zero unit. Empty data never sets ended and is refused.
        for (uint32_t i = 0; i < size && !ended; i += 2) ended = LoadLE16(data + i) == 0;
        if (!ended) return Fail(at + ": wide text without its NUL");
        break;
      }
      case PROPTYPE_TABLEREF:
        for (uint32_t i = 0; i < size; i += 2) {
          int16_t element = static_cast<int16_t>(LoadLE16(data + i));
          // References are indices into the file's tables, from 0 to count_ - 1, unlike the
          // relative links of the records.
          if (element < 0 || element >= count_) return Fail(at + ": reference to a missing table");
        }
        break;
      default:
        break;
    }
    return true;
  }

  // The tables must form one tree below the root: every table reached once,
  // through its parent's child list, with its parent link pointing back.
  bool CheckTree() {
    if (nodes_[0].parent != 0) return Fail("the root table has a parent");
    std::vector<bool> seen(count_, false);
    // An explicit stack instead of recursion: a deeply nested file meets the depth limit below and
    // not the end of the call stack.
    std::vector<std::pair<int, int>> pending{{0, 0}};  // table, depth
    seen[0] = true;
    int reached = 1;
    while (!pending.empty()) {
      auto [parent, depth] = pending.back();
      pending.pop_back();
      if (depth > kMaxPropertyDbDepth) return Fail("tables nested too deeply");
      int16_t step = nodes_[parent].child;
      int from = parent;
      while (step) {
        // Links count from the table that holds them, so from moves along the siblings while
        // parent stays. If table 2 has child link 3, the child is table 5 and its parent link must
        // be -3; a sibling link of 1 there leads to table 6, whose parent link must be -4.
        int c = from + step;
        if (c < 0 || c >= count_) return Fail("table " + std::to_string(from) + ": link outside the file");
        // This also ends the walk on a cycle. The root is marked from the start, so a link back to
        // it is refused here too.
        if (seen[c]) return Fail("table " + std::to_string(c) + ": linked twice");
        if (c + nodes_[c].parent != parent)
          return Fail("table " + std::to_string(c) + ": parent link does not match");
        seen[c] = true;
        ++reached;
        pending.push_back({c, depth + 1});
        from = c;
        step = nodes_[c].sibling;
      }
    }
    if (nodes_[0].sibling != 0) return Fail("the root table has a sibling");
    // No table is counted twice, so a smaller count means that some table hangs on no child list.
    if (reached != count_) return Fail("tables outside the tree");
    return true;
  }

  // Copies what the checks have accepted and tests nothing again, so it must not run before both
  // have passed. The arrays get at least one entry, even for a file without properties.
  std::unique_ptr<PropertyDbImage> RelocatePropertyDb() {
    auto image = std::make_unique<PropertyDbImage>();
    image->count = count_;
    image->nodes = std::make_unique<PropertyDb[]>(kRuntimeTableCount + count_);
    image->headers = std::make_unique<PropertyHeader[]>(headerCount_ ? headerCount_ : 1);
    image->data = std::make_unique<uint8_t[]>(dataBytes_ ? dataBytes_ : 1);
    // The body moves to its final owner before its address is taken, because the names set below
    // point into it.
    image->body = std::move(body_);
    uint8_t* body = image->body.data();
    uint8_t* data = image->data.get();
    static const char kNoName[] = "";
    PropertyDb* root = image->nodes.get() + kRuntimeTableCount;
    PropertyHeader* header = image->headers.get();
    for (int i = 0; i < count_; ++i) {
      const NodeFields& n = nodes_[i];
      PropertyDb& t = root[i];
      // The links are copied unchanged: they are distances, and shifting all the file's records by
      // 256 slots leaves the distances between them as they were.
      t.parent_ = n.parent;
      t.firstChild_ = n.child;
      t.nextSibling_ = n.sibling;
      t.propertyCount_ = n.propertyCount;
      t.name_ = n.name ? reinterpret_cast<const char*>(body + n.name) : kNoName;
      // One run of headers serves the whole file: header moves on through the inner loop, so a
      // table's properties lie side by side from here.
      t.properties_ = n.propertyCount ? header : nullptr;
      size_t pos = n.properties;
      for (int k = 0; k < n.propertyCount; ++k, ++header) {
        uint32_t nameOffset = LoadLE32(body + pos);
        header->name = nameOffset ? reinterpret_cast<const char*>(body + pos + nameOffset) : kNoName;
        // Has to be set before the calls of Size() below, which depend on the size packed in this
        // word.
        header->typeWord = LoadLE32(body + pos + 4);
        header->mapped = nullptr;
        header->data = data;
        std::memcpy(data, body + pos + kPropertyDbPropertyHeaderSize, header->Size());
        // Rounds up to 16 bytes: data of 20 bytes takes 32, data of 16 takes 16, and empty data
        // takes no room.
        data += AlignData(header->Size());
        pos += kPropertyDbPropertyHeaderSize + header->Size();
      }
    }
    return image;
  }

 public:
  // Gives the runtime tables' property blocks back to the database heap.
  static void FreeHeapBlocks(PropertyDbImage& image) {
    for (int i = 0; i < kRuntimeTableCount + image.count; ++i) image.nodes[i].FreeHeapBlock();
  }

 private:
  // Property data is copied to aligned places so that the program can use
  // it in place (a pointer handed out to a mapped array).
  static size_t AlignData(size_t size) { return (size + 15) & ~size_t(15); }

  std::vector<uint8_t> body_;
  int count_;
  size_t dataBytes_ = 0;
  std::vector<NodeFields> nodes_;
  size_t headerCount_ = 0;
  std::string error_;
};

void PropertyDbImage::Destroy(PropertyDbImage* image) {
  // Must come before the delete, which destroys the records that still hold the blocks.
  PropertyDbLoader::FreeHeapBlocks(*image);
  delete image;
}

PropertyDb* GetPropertyDb() {
  const PropertyDbImage* image = PropertyDbImage::Instance();
  return image ? image->Root() : nullptr;
}

int PropertyDbTableCount() {
  const PropertyDbImage* image = PropertyDbImage::Instance();
  return image ? image->count : 0;
}

void FreePropertyDb() {
  // Has to work with nothing loaded as well: LoadBinaryDatabase frees once itself and then again
  // through LoadPropertyDbImage.
  PropertyDbImage::Release();
  GetFixedStringPool().Clear();
}

void UnloadPropertyDatabase() { FreePropertyDb(); }

bool LoadPropertyDbImage(const uint8_t* bytes, size_t size, std::string* error) {
  // The bytes must not lie inside the current database, since it is gone before they are read.
  FreePropertyDb();
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (size < kPropertyDbHeaderSize) return fail("shorter than its header");
  if (LoadLE32(bytes) != kPropertyDbMagic) return fail("not a property database");
  if (LoadLE32(bytes + 4) != kPropertyDbVersion) return fail("unsupported version");
  uint32_t count = LoadLE32(bytes + 8);
  size_t bodySize = size - kPropertyDbHeaderSize;
  if (count == 0) return fail("no root table");
  if (count > static_cast<uint32_t>(kMaxPersistentTables)) return fail("too many tables");
  // The count is at most 32512 here, so the product is at most 650240 and cannot overflow.
  if (count * kPropertyDbNodeSize > bodySize) return fail("tables outside the file");

  PropertyDbLoader loader(std::vector<uint8_t>(bytes + kPropertyDbHeaderSize, bytes + size),
                          static_cast<int>(count));
  // Until Load succeeds the image belongs to this function alone. The shared instance is acquired
  // afterwards, so a refused file is not seen through GetPropertyDb.
  std::unique_ptr<PropertyDbImage> image = loader.Load(error);
  if (!image) return false;
  // The pointers into the image's buffers move with them.
  *PropertyDbImage::Acquire() = std::move(*image);
  return true;
}

}  // namespace vv

namespace vv {

namespace {

// Reads and checks the file; false (with the reason) when it is missing or
// not a sound database.
bool ReadDatabaseFile(const char* path, std::string* error) {
  // Unlike in LoadPropertyDbImage, error must not be null here: the reasons are stored without a
  // test.
  if (!FileExists(path, 0)) {
    *error = "no such file";
    return false;
  }
  File file(path, kOpenRead | kOpenBinary);
  int64_t size = file.GetSize();
  uint8_t header[kPropertyDbHeaderSize];
  // The header is read and judged by itself, so that a wrong or oversized file is refused before a
  // buffer of its size is allocated.
  if (size < static_cast<int64_t>(sizeof header) || file.Read(header, sizeof header) != sizeof header) {
    *error = "shorter than its header";
    return false;
  }
  if (LoadLE32(header) != kPropertyDbMagic || LoadLE32(header + 4) != kPropertyDbVersion) {
    *error = LoadLE32(header) != kPropertyDbMagic ? "not a property database" : "unsupported version";
    return false;
  }
  if (size > kMaxPropertyDbFileSize) {
    *error = "larger than a database can be";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The file position is already behind the header, so its bytes are put in front and the next
  // read supplies the remainder.
  std::memcpy(bytes.data(), header, sizeof header);
  size_t rest = bytes.size() - sizeof header;
  if (file.Read(bytes.data() + sizeof header, rest) != rest) {
    *error = "cannot read the whole file";
    return false;
  }
  return LoadPropertyDbImage(bytes, error);
}

}  // namespace

void LoadBinaryDatabase(const char* path) {
  // Needed although LoadPropertyDbImage frees too: a missing or unreadable file does not get that
  // far, and the old database has to go in that case as well.
  FreePropertyDb();
  std::string error;
  if (!ReadDatabaseFile(path, &error)) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    FatalError("Failed to load binary database '%s'!", path);
  }
}

}  // namespace vv

// Writer of the binary database file. Layout: the header, every table's
// record (the root first, then the tree in depth-first order), then for each
// table its name, its property block and its properties' names, so that
// every offset points forward from the record or header that holds it.

#include <strings.h>

#include "core/LittleEndian.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv {

namespace {

// One table of the tree, with its links given as positions in the flat list. In firstChild and
// nextSibling 0 means none, which is unambiguous because the root sits at 0 and is nobody's child
// or sibling.
struct Flat {
  const DbTable* table;
  int parent;        // index, -1 for the root
  int firstChild = 0;
  int nextSibling = 0;
};

// Appends a table and then its descendants, depth first, so a position in the list is also the
// record's number in the file. A root with children A and B, where A has a child C, gives root 0,
// A 1, C 2, B 3, and A's nextSibling becomes 3. Entries are reached by index because push_back may
// move them.
void Flatten(const DbTable& table, int parent, std::vector<Flat>* out) {
  int self = static_cast<int>(out->size());
  out->push_back({&table, parent});
  int previous = -1;
  for (const DbTable& child : table.children) {
    int index = static_cast<int>(out->size());
    if (previous < 0) (*out)[self].firstChild = index;
    else (*out)[previous].nextSibling = index;
    previous = index;
    Flatten(child, self, out);
  }
}

void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE16(&b[at], static_cast<uint16_t>(v)); }
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE32(&b[at], v); }

std::string Where(const DbProperty& p) {
  return (p.line ? "line " + std::to_string(p.line) + ": " : std::string()) + "property '" + p.name + "': ";
}

// The index of the table at a dotted path of child names (-1 when none).
int Resolve(const std::vector<Flat>& flat, const std::string& path) {
  // Starts at the root and goes down one name at a time, ignoring case; the first matching sibling
  // wins. "Data.Cars" finds Data under the root, then Cars under Data.
  int table = 0;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t dot = path.find('.', pos);
    std::string name = path.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    int found = -1;
    for (int c = flat[table].firstChild; c; c = flat[c].nextSibling) {
      if (strcasecmp(flat[c].table->name.c_str(), name.c_str()) == 0) {
        found = c;
        break;
      }
    }
    if (found < 0) return -1;
    table = found;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return table;
}

}  // namespace

bool WritePropertyDb(const DbTable& root, std::vector<uint8_t>* out, std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::vector<Flat> flat;
  Flatten(root, -1, &flat);
  if (flat.size() > static_cast<size_t>(kMaxPersistentTables))
    return fail("too many tables (" + std::to_string(flat.size()) + ", at most " +
                std::to_string(kMaxPersistentTables) + ")");

  // The file is built directly in *out, so a later failure leaves it partly written. Reserving all
  // records as zeros first fixes the place of record i and lets names and property blocks be
  // appended behind them.
  std::vector<uint8_t>& b = *out;
  b.assign(kPropertyDbHeaderSize + flat.size() * kPropertyDbNodeSize, 0);
  Set32(b, 0, kPropertyDbMagic);
  Set32(b, 4, kPropertyDbVersion);
  Set32(b, 8, static_cast<uint32_t>(flat.size()));

  auto appendName = [&](const std::string& name) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  };

  for (size_t i = 0; i < flat.size(); ++i) {
    const DbTable& t = *flat[i].table;
    size_t node = kPropertyDbHeaderSize + i * kPropertyDbNodeSize;
    // Links are stored relative to their own record, in 16 bits that wrap for backward ones: from
    // record 3 the parent 0 becomes 0xFFFD. A stored 0 can mean no link, since no table links to
    // itself.
    auto distance = [&](int to) { return static_cast<uint32_t>(static_cast<uint16_t>(to - static_cast<int>(i))); };
    Set16(b, node + 4, flat[i].parent < 0 ? 0 : distance(flat[i].parent));
    Set16(b, node + 6, flat[i].firstChild ? distance(flat[i].firstChild) : 0);
    Set16(b, node + 8, flat[i].nextSibling ? distance(flat[i].nextSibling) : 0);
    if (t.properties.size() > 0xFFFF)
      return fail("table '" + t.name + "': more than 65535 properties");
    Set16(b, node + 10, static_cast<uint32_t>(t.properties.size()));
    if (!t.name.empty()) {
      Set32(b, node + 12, static_cast<uint32_t>(b.size() - node));
      appendName(t.name);
    }
    if (t.properties.empty()) continue;
    Set32(b, node + 16, static_cast<uint32_t>(b.size() - node));

    std::vector<size_t> headers;
    for (const DbProperty& p : t.properties) {
      std::vector<uint8_t> data = p.data;
      if (p.type == PROPTYPE_TABLEREF) {
        data.clear();
        for (const std::string& path : p.refs) {
          // An empty path keeps 0, which is also the root's index, so a reference can't name the
          // root.
          int index = 0;
          if (!path.empty()) {
            index = Resolve(flat, path);
            if (index <= 0) return fail(Where(p) + "no table '" + path + "'");
          }
          AppendLE16(data, static_cast<uint16_t>(index));
        }
      }
      if (p.type >= NUM_PROPERTY_TYPES) return fail(Where(p) + "unknown type");
      if (data.size() > 0xFFFF) return fail(Where(p) + "more than 65535 bytes of data");
      uint32_t element = GetPropertyTypeSize(p.type);
      // Types with an element size of 0 skip the remainder, which would divide by zero.
      if (element && data.size() % element) return fail(Where(p) + "data is not a whole number of elements");
      // A position is kept, not a pointer, because b may reallocate as it grows.
      headers.push_back(b.size());
      b.resize(b.size() + kPropertyDbPropertyHeaderSize);
      Set32(b, headers.back() + 4, MakePropertyTypeWord(p.type, static_cast<uint32_t>(data.size()), p.flags));
      b.insert(b.end(), data.begin(), data.end());
    }
    // Names come after the whole block so that headers and data stay contiguous; each name offset
    // counts from its own property's header.
    for (size_t k = 0; k < headers.size(); ++k) {
      Set32(b, headers[k], static_cast<uint32_t>(b.size() - headers[k]));
      appendName(t.properties[k].name);
    }
  }
  return true;
}

}  // namespace vv

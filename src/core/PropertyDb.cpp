/*
 * Walks the table tree by dotted path, and reads, writes and maps the typed properties of the
 * tables it finds. An access goes from name to PropertyHeader, is checked against the header's
 * byte size, and then uses Storage(), so callers reach a mapped program field and the database's
 * own data in the same way. AddMappedTable binds program fields and, for runtime tables, first
 * builds the property block in the database heap; Delete undoes both. Code after a FatalError call
 * relies on that call not returning.
 */
#include "core/PropertyDb.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/FatalError.h"
#include "core/PropertyDbFile.h"

namespace vv {

namespace {

// Bytes per element, indexed by PropertyType, so the order must follow the enum. Text counts per
// character: 1 for strings, 2 for wide strings.
constexpr uint32_t kTypeSizes[NUM_PROPERTY_TYPES] = {0, 1, 1, 2, 0, 4, 4, 4, 4, 8, 12, 16, 2, 0};

// A runtime property block: its byte size, then the headers, then the data.
constexpr size_t kBlockPrefix = alignof(PropertyHeader) > 4 ? alignof(PropertyHeader) : 4;

// Property data starts on an 8-byte boundary, as program fields do.
size_t AlignData(size_t size) { return (size + 7) & ~size_t(7); }

// b is a slice of a longer path and has no NUL at bLength. The test of a[bLength] rejects longer
// names: "Cars" against the first 3 characters of "Car[3]" matches, but a[3] is 's'. It must come
// second, as only a match proves that a is that long.
bool NamesEqual(const char* a, const char* b, size_t bLength) {
  return strncasecmp(a, b, bLength) == 0 && a[bLength] == '\0';
}

}  // namespace

uint32_t GetPropertyTypeSize(uint32_t type) {
  return type < NUM_PROPERTY_TYPES ? kTypeSizes[type] : 0;
}

SmallBlockHeap& GetPropertyDbHeap() {
  static SmallBlockHeap heap(0x8000, 0);
  return heap;
}

FixedStringPool& GetFixedStringPool() {
  static FixedStringPool pool;
  return pool;
}

// Copies the text because callers may pass a temporary, as FindTable does. The NUL counts towards
// the capacity, so a 5-letter name takes 6 bytes. Pointers handed out stay good until Clear lets
// new texts overwrite them.
const char* FixedStringPool::Add(const char* text, size_t length) {
  if (used_ + length + 1 > kCapacity) FatalError("FixedStringPool: max size exceeded.");
  char* copy = buffer_ + used_;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  used_ += length + 1;
  return copy;
}

const char* FixedStringPool::Add(const char* text) { return Add(text, std::strlen(text)); }

PropertyDb* ResolveTableRef(int32_t element) {
  PropertyDb* root = GetPropertyDb();
  // Runtime slots lie at -kRuntimeTableCount to -1 and the loaded tables from 0 up, so the range
  // is checked before the pointer is formed.
  if (!root || element == 0 || element < -kRuntimeTableCount || element >= PropertyDbTableCount())
    return nullptr;
  PropertyDb* table = root + element;
  return table->GetName() ? table : nullptr;
}

// --- tables ---------------------------------------------------------------

PropertyDb* PropertyDb::OpenTable(const char* path, int /*mode*/) { return GetTable(path); }

// The runtime slots come before the root in the same array, so the address alone tells the kind.
uint32_t PropertyDb::GetTableType() const {
  return this < GetPropertyDb() ? TABLE_RUNTIME : TABLE_PERSISTENT;
}

int PropertyDb::GetNumChildren() const {
  int n = 0;
  for (PropertyDb* c = Link(firstChild_); c; c = c->Link(c->nextSibling_)) ++n;
  return n;
}

// Unlike FindTable, never returns null. An empty path gives this table itself.
PropertyDb* PropertyDb::GetTable(const char* path) {
  PropertyDb* table = FindTable(path, false);
  if (!table) FatalError("PropertyDb: Table '%s' not found!", path);
  return table;
}

PropertyDb* PropertyDb::GetChild(int index) const {
  PropertyDb* c = Link(firstChild_);
  for (int i = 0; c && i < index; ++i) c = c->Link(c->nextSibling_);
  // A negative index skips the loop and leaves c at the first child, so it needs its own test.
  if (!c || index < 0) FatalError("PropertyDb: Out-of-bounds child access (%s, %d)", name_, index);
  return c;
}

std::string PropertyDb::GetPath() const {
  std::string path;
  // Climbs from the leaf and puts each name in front: "Car", then "Cars.Car". The loop stops at
  // the table without a parent, so the root's name stays out.
  for (const PropertyDb* t = this; t->parent_; t = t->Link(t->parent_)) {
    if (!path.empty()) path.insert(0, 1, '.');
    path.insert(0, t->name_);
  }
  return path;
}

// Resolves one path component per round: first a child of that name, then a table reference
// property, then, if create is set, a new runtime table. For "Cars.Car[3]" the first round matches
// "Cars" and the second looks up "Car[3]", usually as element 3 of the reference property "Car". A
// component that stays unresolved ends the walk with null.
PropertyDb* PropertyDb::FindTable(const char* path, bool create) {
  PropertyDb* table = this;
  while (table && *path) {
    const char* dot = std::strchr(path, '.');
    size_t length = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    PropertyDb* next = nullptr;
    for (PropertyDb* c = table->Link(table->firstChild_); c; c = c->Link(c->nextSibling_)) {
      if (NamesEqual(c->name_, path, length)) {
        next = c;
        break;
      }
    }
    if (!next) next = table->FindTableRefElement(path, length);
    if (!next && create) next = table->CreateRuntimeTable(std::string(path, length).c_str());
    table = next;
    path += length;
    if (*path == '.') ++path;
  }
  return table;
}

// Splits "Car[3]" into the property name "Car" and index 3; without brackets the index is 0. A
// missing property or one of another type gives null, so FindTable can go on to create a table,
// but an index past the end is fatal even for a mere HasTable query.
PropertyDb* PropertyDb::FindTableRefElement(const char* component, size_t length) const {
  std::string name(component, length);
  int index = 0;
  size_t open = name.find('[');
  if (open != std::string::npos && name.back() == ']') {
    index = std::atoi(name.c_str() + open + 1);
    name.resize(open);
  }
  const PropertyHeader* h = FindProperty(name.c_str());
  if (!h || h->Type() != PROPTYPE_TABLEREF) return nullptr;
  if (index < 0 || (static_cast<size_t>(index) + 1) * 2 > h->Size()) OutOfBounds(*h);
  int16_t element;
  std::memcpy(&element, static_cast<const uint8_t*>(h->Storage()) + index * 2, 2);
  return ResolveTableRef(element);
}

PropertyDb* PropertyDb::CreateRuntimeTable(const char* name) {
  // Takes the first slot without a name, since a null name is what marks a slot as free.
  PropertyDb* slot = GetPropertyDb() - kRuntimeTableCount;
  PropertyDb* end = GetPropertyDb();
  while (slot < end && slot->name_) ++slot;
  if (slot == end) FatalError("PropertyDb: max # of runtime tables exceeded.");
  slot->name_ = GetFixedStringPool().Add(name);
  slot->parent_ = slot->DistanceTo(this);
  slot->firstChild_ = 0;
  // Links are distances from the record that holds them, so this one is measured from slot. It
  // must read the old firstChild_ before the new table is put at the head of the list below.
  slot->nextSibling_ = slot->DistanceTo(Link(firstChild_));
  slot->propertyCount_ = 0;
  slot->properties_ = nullptr;
  slot->heapBlock_ = false;
  firstChild_ = DistanceTo(slot);
  return slot;
}

void PropertyDb::Unlink() {
  PropertyDb* parent = Link(parent_);
  if (!parent) return;
  PropertyDb* next = Link(nextSibling_);
  if (parent->Link(parent->firstChild_) == this) {
    parent->firstChild_ = parent->DistanceTo(next);
  } else {
    // The list is linked one way, so the predecessor has to be searched for. Its link is computed
    // anew with DistanceTo, because this table's own distance would point elsewhere when counted
    // from another record.
    for (PropertyDb* c = parent->Link(parent->firstChild_); c; c = c->Link(c->nextSibling_)) {
      if (c->Link(c->nextSibling_) == this) {
        c->nextSibling_ = c->DistanceTo(next);
        break;
      }
    }
  }
  parent_ = 0;
  nextSibling_ = 0;
}

// Puts each property back on its own data. Values written to a mapped field are not copied back,
// so later reads see what the database held itself.
void PropertyDb::UnmapProperties() {
  for (int i = 0; i < propertyCount_; ++i) {
    PropertyHeader& h = properties_[i];
    h.mapped = nullptr;
    // Flags sit in bits 24-31; this clears the two mapping flags and keeps PROP_ARRAY.
    h.typeWord &= ~(static_cast<uint32_t>(PROP_ARRAY_PTR | PROP_MAPPED_FIELD) << 24);
  }
}

void PropertyDb::FreeHeapBlock() {
  if (heapBlock_) {
    // The block starts kBlockPrefix bytes before the headers, and its first 4 bytes hold the size
    // that the heap's Free needs.
    void* block = reinterpret_cast<uint8_t*>(properties_) - kBlockPrefix;
    uint32_t size;
    std::memcpy(&size, block, 4);
    GetPropertyDbHeap().Free(size, block);
  }
  heapBlock_ = false;
  properties_ = nullptr;
  propertyCount_ = 0;
}

void PropertyDb::Delete() {
  UnmapProperties();
  if (GetTableType() != TABLE_RUNTIME) return;
  FreeHeapBlock();
  // The children's parent distances still refer to this record, so it stays as a named table
  // without properties.
  if (firstChild_) return;  // its children still hang from it
  // Unlink needs the parent and sibling links, so it runs before the reset, which clears them and
  // frees the slot by nulling its name.
  Unlink();
  *this = PropertyDb();
}

void PropertyDb::DeleteTree() {
  // Visits the deepest tables first, so a runtime table has lost its runtime children before
  // Delete tests firstChild_. Tables without properties are included, as they hold records too.
  ForEachChild([](PropertyDb* t, void*) { t->Delete(); }, nullptr, true, true, -1);
  Delete();
}

void PropertyDb::ForEachChild(ChildFn fn, void* user, bool after, bool includeEmpty, int depth) {
  if (depth == 0) return;
  PropertyDb* c = Link(firstChild_);
  while (c) {
    // Read before any callback, because fn may delete c and clear its links.
    PropertyDb* next = c->Link(c->nextSibling_);
    bool visit = includeEmpty || c->propertyCount_ != 0;
    if (!after && visit) fn(c, user);
    // A negative depth is passed on unchanged and so never reaches 0; depth 1 visits direct
    // children only. Tables skipped as empty are still descended into.
    c->ForEachChild(fn, user, after, includeEmpty, depth < 0 ? depth : depth - 1);
    if (after && visit) fn(c, user);
    c = next;
  }
}

// --- mapping --------------------------------------------------------------

PropertyDb* PropertyDb::AddMappedTable(const char* path, const PropertyMapping* mappings,
                                       uint32_t flags, void* base) {
  // Works in two steps: a table that is missing or has no properties gets a property block if the
  // flags allow it, then each field is bound to the property of the same name. A loaded table that
  // has properties goes straight to the binding.
  PropertyDb* table = FindTable(path, false);
  size_t count = 0;
  while (mappings[count].name) ++count;
  auto field = [&](const PropertyMapping& m) -> uint8_t* {
    return base ? static_cast<uint8_t*>(base) + m.offset : reinterpret_cast<uint8_t*>(m.offset);
  };

  if ((!table || table->propertyCount_ == 0) && (flags & (TABLE_RUNTIME | TABLE_READONLY | TABLE_CREATE))) {
    if (!table) table = FindTable(path, true);
    size_t dataSize = 0;
    for (size_t i = 0; i < count; ++i) {
      uint32_t typeWord = mappings[i].typeWord;
      if (typeWord >> 24 & PROP_ARRAY_PTR)
        FatalError("Table %s - ARRAY_PTRs not supported on runtime tables.", path);
      // Each value is padded to 8 bytes: a 4-byte int and a 13-byte string take 8 + 16 = 24.
      dataSize += AlignData(typeWord >> 8 & 0xFFFF);
    }
    // propertyCount_ has 16 bits, so a larger count would be cut short.
    if (count > 0xFFFF) FatalError("PropertyDb: too many properties for table '%s'", path);
    size_t blockSize = kBlockPrefix + count * sizeof(PropertyHeader) + dataSize;
    // A table mapped with an empty list has no properties but still owns a block, which must go
    // back before it is replaced.
    table->FreeHeapBlock();
    auto* block = static_cast<uint8_t*>(GetPropertyDbHeap().Allocate(blockSize));
    if (!block)
      FatalError("PropertyDb: database heap is full (table '%s' needs %zu bytes)", path, blockSize);
    uint32_t size32 = static_cast<uint32_t>(blockSize);
    // Stored for FreeHeapBlock, which has no other record of the size.
    std::memcpy(block, &size32, 4);
    auto* headers = reinterpret_cast<PropertyHeader*>(block + kBlockPrefix);
    uint8_t* data = block + kBlockPrefix + count * sizeof(PropertyHeader);
    for (size_t i = 0; i < count; ++i) {
      const PropertyMapping& m = mappings[i];
      PropertyHeader* h = new (headers + i) PropertyHeader();
      // Only the pointer is kept, so the mapping's name strings must outlive the table.
      h->name = m.name;
      h->typeWord = m.typeWord | static_cast<uint32_t>(PROP_MAPPED_FIELD) << 24;
      h->data = data;
      uint8_t* source = field(m);
      // Takes the field's present value as the initial one. MapProperty later copies the data back
      // over the field, which would otherwise be zeroed.
      if (source && h->Size()) std::memcpy(data, source, h->Size());
      else std::memset(data, 0, h->Size());
      data += AlignData(h->Size());
    }
    table->properties_ = headers;
    table->propertyCount_ = static_cast<uint16_t>(count);
    table->heapBlock_ = true;
  }
  // Still null only if the table was missing and none of the creating flags was given.
  if (!table) FatalError("PropertyDb/AddMappedTable: Table '%s' not found!", path);

  for (size_t i = 0; i < count; ++i) {
    const PropertyMapping& m = mappings[i];
    PropertyHeader* h = table->FindProperty(m.name);
    // A mapping without a matching property is skipped and its field stays untouched.
    if (!h) continue;
    // A mapping without a program field leaves the value in the database.
    if (uint8_t* f = field(m))
      table->MapProperty(f, m.typeWord & 0xFF, m.typeWord >> 8 & 0xFFFF, h, m.typeWord >> 24);
  }
  return GetTable(path);
}

// Binds a field to a property, and the database's value wins: the field is overwritten here and,
// unless mapped as a pointer, serves as the storage from then on.
void PropertyDb::MapProperty(void* field, uint32_t type, uint32_t size, PropertyHeader* header,
                             uint32_t flags) {
  if (type != header->Type())
    FatalError("PropertyDb: Incompatible property mapping - (%d,%d) <> (%d,%d)", int(type), int(size),
               int(header->Type()), int(header->Size()));
  constexpr uint32_t kArrayPtrBit = static_cast<uint32_t>(PROP_ARRAY_PTR) << 24;
  if (flags & PROP_ARRAY_PTR) {
    if (size < sizeof(void*))
      FatalError("PropertyDb: mapped buffer too small (%d < %d) for property '%s'!", int(size),
                 int(sizeof(void*)), header->name);
    header->mapped = field;
    header->typeWord |= kArrayPtrBit;
    // The field receives the address of the data rather than the value, so writes through that
    // pointer change the database directly.
    void* data = header->data;
    std::memcpy(field, &data, sizeof data);
    return;
  }
  // The field may be larger than the property; only the property's bytes are then copied and the
  // rest of the field is left alone.
  if (size < header->Size())
    FatalError("PropertyDb: mapped buffer too small (%d < %d) for property '%s'!", int(size),
               int(header->Size()), header->name);
  header->mapped = field;
  // An earlier mapping as a pointer may have set this bit, and Storage() would then keep choosing
  // the data over the field.
  header->typeWord &= ~kArrayPtrBit;
  std::memcpy(field, header->data, header->Size());
}

// --- properties -------------------------------------------------------------

PropertyHeader* PropertyDb::FindProperty(const char* name) const {
  // Linear search that ignores case; the first match wins.
  for (int i = 0; i < propertyCount_; ++i)
    if (strcasecmp(properties_[i].name, name) == 0) return &properties_[i];
  return nullptr;
}

const PropertyHeader& PropertyDb::Lookup(const char* name) const {
  const PropertyHeader* h = FindProperty(name);
  if (!h) FatalError("PropertyDb: could not found property '%s' in table '%s'", name, name_);
  return *h;
}

const char* PropertyDb::GetPropertyName(int index) const {
  return index >= 0 && index < propertyCount_ ? properties_[index].name : nullptr;
}

const PropertyHeader* PropertyDb::GetPropertyHeader(int index) const {
  return index >= 0 && index < propertyCount_ ? &properties_[index] : nullptr;
}

int PropertyDb::GetArraySize(const char* name) const {
  const PropertyHeader& h = Lookup(name);
  uint32_t element = GetPropertyTypeSize(h.Type());
  // A 12-byte int property has 3 elements. For text this is the capacity in characters, NUL
  // included. Types of element size 0 give 0 instead of a division by zero.
  return element ? static_cast<int>(h.Size() / element) : 0;
}

bool PropertyDb::SetValue(const char*, uint32_t, uint32_t, uint32_t) { return false; }
bool PropertyDb::SetPoolString(const char*, const char*, int) { return false; }

void PropertyDb::OutOfBounds(const PropertyHeader& h) const {
  FatalError("PropertyDb: out-of-bounds access of property '%s'", h.name);
}

void* PropertyDb::Element(const char* name, uint32_t type, int index) const {
  const PropertyHeader& h = Lookup(name);
  if (h.Type() != type)
    FatalError("PropertyDb: property '%s' in table '%s' is of wrong type (code: %d, database: %d)",
               name, name_, int(type), int(h.Type()));
  size_t element = GetPropertyTypeSize(type);
  // The end of the element must fit: in a 16-byte float property index 3 ends at 16 and passes,
  // while index 4 ends at 20 and is fatal. The sign is tested first because the cast would turn a
  // negative index into a huge one.
  if (index < 0 || (static_cast<size_t>(index) + 1) * element > h.Size()) OutOfBounds(h);
  return static_cast<uint8_t*>(h.Storage()) + static_cast<size_t>(index) * element;
}

// Checks bytes only, not the type. The index counts in units of the caller's elementSize, so
// SetInt with index 1 writes bytes 4 to 7 whatever type the property has.
void* PropertyDb::SetterElement(const char* name, size_t elementSize, int index) const {
  const PropertyHeader& h = Lookup(name);
  if (index < 0 || (static_cast<size_t>(index) + 1) * elementSize > h.Size()) OutOfBounds(h);
  return static_cast<uint8_t*>(h.Storage()) + static_cast<size_t>(index) * elementSize;
}

namespace {
template <class T>
T Load(const void* p) {
  T v;
  // Copies bytes instead of dereferencing, so the storage needs no particular alignment.
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

bool PropertyDb::SetBool(const char* name, int32_t value, int index) { return SetInt(name, value, index); }

bool PropertyDb::SetInt(const char* name, int32_t value, int index) {
  std::memcpy(SetterElement(name, 4, index), &value, 4);
  return true;
}

bool PropertyDb::SetByte(const char* name, uint8_t value, int index) {
  *static_cast<uint8_t*>(SetterElement(name, 1, index)) = value;
  return true;
}

bool PropertyDb::SetFloat(const char* name, float value, int index) {
  std::memcpy(SetterElement(name, 4, index), &value, 4);
  return true;
}

bool PropertyDb::SetColor(const char* name, uint32_t value, int index) {
  std::memcpy(SetterElement(name, 4, index), &value, 4);
  return true;
}

bool PropertyDb::SetVector2(const char* name, float x, float y, int index) {
  const float v[2] = {x, y};
  std::memcpy(SetterElement(name, sizeof v, index), v, sizeof v);
  return true;
}

bool PropertyDb::SetVector3(const char* name, float x, float y, float z, int index) {
  const float v[3] = {x, y, z};
  std::memcpy(SetterElement(name, sizeof v, index), v, sizeof v);
  return true;
}

bool PropertyDb::SetVector4(const char* name, float x, float y, float z, float w, int index) {
  const float v[4] = {x, y, z, w};
  std::memcpy(SetterElement(name, sizeof v, index), v, sizeof v);
  return true;
}

bool PropertyDb::SetTableRef(const char* name, const char* path, int index) {
  // Checked first, so a bad name or index is fatal even when the path is null.
  void* element = SetterElement(name, 2, index);
  PropertyDb* root = GetPropertyDb();
  PropertyDb* table = path && root ? root->FindTable(path, false) : nullptr;
  // A runtime table gives a negative distance, -1 for the slot just before the root. The root
  // itself gives 0, which reads back as no table.
  int16_t value = table ? static_cast<int16_t>(table - root) : 0;
  std::memcpy(element, &value, 2);
  return true;
}

bool PropertyDb::SetString(const char* name, const char* text) {
  const PropertyHeader& h = Lookup(name);
  if (h.Type() != PROPTYPE_STRING)
    FatalError("PropertyDb: property '%s' in table '%s' is of wrong type (code: %d, database: %d)",
               name, name_, int(PROPTYPE_STRING), int(h.Type()));
  size_t length = std::strlen(text);
  // The NUL must fit as well: a 16-byte property holds at most 15 characters.
  if (length + 1 > h.Size())
    FatalError("PropertyDb/SetString - trying to set too long string to '%s'.", name);
  std::memcpy(h.Storage(), text, length + 1);
  return true;
}

bool PropertyDb::SetWString(const char* name, const char16_t* text) {
  const PropertyHeader& h = Lookup(name);
  if (h.Type() != PROPTYPE_WSTRING)
    FatalError("PropertyDb: property '%s' in table '%s' is of wrong type (code: %d, database: %d)",
               name, name_, int(PROPTYPE_WSTRING), int(h.Type()));
  size_t length = 0;
  while (text[length]) ++length;
  // The size is in bytes, so 15 characters and the NUL need 32.
  if ((length + 1) * 2 > h.Size())
    FatalError("PropertyDb/SetWString - trying to set too long wstring to '%s'.", name);
  std::memcpy(h.Storage(), text, (length + 1) * 2);
  return true;
}

bool PropertyDb::SetRaw(const char* name, const void* data, size_t length) {
  const PropertyHeader& h = Lookup(name);
  if (length > h.Size())
    FatalError("PropertyDb/SetRaw - trying to set %zu bytes to '%s' of %u bytes.", length, name,
               h.Size());
  // Shorter data leaves the remaining bytes as they were. The guard avoids calling memcpy with a
  // null pointer when there is nothing to copy.
  if (length) std::memcpy(h.Storage(), data, length);
  return true;
}

// Returns false on any difference in length, where SetRaw accepts shorter data and treats longer
// data as fatal. An unknown name is fatal in both.
bool PropertyDb::SetRawChecked(const char* name, const void* data, size_t length) {
  if (length != Lookup(name).Size()) return false;
  return SetRaw(name, data, length);
}

int32_t PropertyDb::GetBool(const char* name, int index) const {
  return Load<int32_t>(Element(name, PROPTYPE_BOOL, index));
}

int32_t PropertyDb::GetInt(const char* name, int index) const {
  return Load<int32_t>(Element(name, PROPTYPE_INT, index));
}

uint8_t PropertyDb::GetByte(const char* name, int index) const {
  return *static_cast<const uint8_t*>(Element(name, PROPTYPE_BYTE, index));
}

float PropertyDb::GetFloat(const char* name, int index) const {
  return Load<float>(Element(name, PROPTYPE_FLOAT, index));
}

uint32_t PropertyDb::GetColor(const char* name, int index) const {
  return Load<uint32_t>(Element(name, PROPTYPE_COLOR, index));
}

// The index counts whole vectors, so index 1 starts at byte 8. The caller provides room for the
// floats and gets the same pointer back.
float* PropertyDb::GetVector2(float* out, const char* name, int index) const {
  std::memcpy(out, Element(name, PROPTYPE_VECTOR2, index), 2 * sizeof(float));
  return out;
}

float* PropertyDb::GetVector3(float* out, const char* name, int index) const {
  std::memcpy(out, Element(name, PROPTYPE_VECTOR3, index), 3 * sizeof(float));
  return out;
}

float* PropertyDb::GetVector4(float* out, const char* name, int index) const {
  std::memcpy(out, Element(name, PROPTYPE_VECTOR4, index), 4 * sizeof(float));
  return out;
}

PropertyDb* PropertyDb::GetTableRef(const char* name, int index) const {
  // The element stores a position, not a name, so it resolves to whatever table holds that record
  // now.
  return ResolveTableRef(Load<int16_t>(Element(name, PROPTYPE_TABLEREF, index)));
}

std::string PropertyDb::GetTableRefPath(const char* name, int index) const {
  PropertyDb* table = GetTableRef(name, index);
  return table ? table->GetPath() : std::string();
}

const char* PropertyDb::GetString(const char* name) const {
  // Points into the live storage, so later writes show through it and it must not be kept past the
  // table's deletion.
  return static_cast<const char*>(Element(name, PROPTYPE_STRING, 0));
}

std::u16string PropertyDb::GetWString(const char* name) const {
  const PropertyHeader& h = Lookup(name);
  if (h.Type() != PROPTYPE_WSTRING)
    FatalError("PropertyDb: property '%s' in table '%s' is of wrong type (code: %d, database: %d)",
               name, name_, int(PROPTYPE_WSTRING), int(h.Type()));
  std::u16string text;
  const auto* p = static_cast<const uint8_t*>(h.Storage());
  // The i + 1 test stops before half a character: with 5 bytes it reads at 0 and 2 only. It also
  // covers text that fills the property without a NUL.
  for (uint32_t i = 0; i + 1 < h.Size(); i += 2) {
    char16_t c = Load<char16_t>(p + i);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

size_t PropertyDb::GetRaw(const char* name, void* out, size_t capacity) const {
  const PropertyHeader& h = Lookup(name);
  // A return of 0 can mean too little room or an empty property; in both cases out is untouched.
  if (capacity < h.Size()) return 0;
  if (h.Size()) std::memcpy(out, h.Storage(), h.Size());
  return h.Size();
}

}  // namespace vv

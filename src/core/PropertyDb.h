#pragma once

// The property database: a tree of named tables with typed properties (the
// game's tunables and names), addressed by dotted paths such as
// "Velvane2.Cars.Car[3]". The persistent tables come from the binary file
// (core/PropertyDbFile.h); the program adds runtime tables and maps tables
// onto its own structures so that a structure field and a property share one
// storage. Every failed access is fatal with a message starting "PropertyDb".
//
// All tables of a database are records of one array: 256 runtime slots, then
// the tables of the loaded file, the root first. Links between tables are
// signed 16-bit distances in records, and table references are distances
// from the root, so runtime tables have negative indices. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SmallBlockHeap.h"

namespace vv {

enum PropertyType : uint8_t {
  PROPTYPE_NONE = 0,
  PROPTYPE_BYTE = 1,
  PROPTYPE_STRING = 2,      // 8-bit text; the size is its capacity, NUL included
  PROPTYPE_WSTRING = 3,     // UTF-16 text; the size is its capacity in bytes
  PROPTYPE_POOLSTRING = 4,  // holds nothing; no accessor reads it
  PROPTYPE_BOOL = 5,
  PROPTYPE_INT = 6,
  PROPTYPE_FLOAT = 7,
  PROPTYPE_COLOR = 8,       // one 32-bit word: a << 24 | r << 16 | g << 8 | b
  PROPTYPE_VECTOR2 = 9,
  PROPTYPE_VECTOR3 = 10,
  PROPTYPE_VECTOR4 = 11,
  PROPTYPE_TABLEREF = 12,   // signed 16-bit distance from the root, 0 = none
  PROPTYPE_COMMAND = 13,    // holds nothing
  NUM_PROPERTY_TYPES = 14,
};

enum PropertyFlag : uint8_t {
  PROP_ARRAY = 1,
  PROP_ARRAY_PTR = 2,   // mapped as a pointer to the database's data
  PROP_MAPPED_FIELD = 4,  // built by AddMappedTable: the storage is a program field
};

enum TableType : uint32_t {
  TABLE_NONE = 0,
  TABLE_PERSISTENT = 1,
  TABLE_RUNTIME = 2,
  TABLE_READONLY = 4,
  TABLE_CREATE = 0x400,  // also creates a missing table, like TABLE_RUNTIME
};

// Element size of a type (0 for the types no accessor reads, and for codes
// past the last type).
uint32_t GetPropertyTypeSize(uint32_t type);

constexpr uint32_t MakePropertyTypeWord(uint32_t type, uint32_t size, uint32_t flags) {
  return (type & 0xFF) | (size & 0xFFFF) << 8 | (flags & 0xFF) << 24;
}

// One property: its name, type word (bits 0-7 type, bits 8-23 size in
// bytes, bits 24-31 flags), the program field mapped onto it, and its own
// data.
struct PropertyHeader {
  const char* name = nullptr;
  uint32_t typeWord = 0;
  void* mapped = nullptr;
  uint8_t* data = nullptr;

  uint32_t Type() const { return typeWord & 0xFF; }
  uint32_t Size() const { return typeWord >> 8 & 0xFFFF; }
  uint32_t Flags() const { return typeWord >> 24; }
  // Where the value lives: the mapped field, except for a property mapped as
  // a pointer, whose field points at the database's own data.
  void* Storage() const { return mapped && !(Flags() & PROP_ARRAY_PTR) ? mapped : data; }
};

// An entry of the list given to AddMappedTable; a null name ends the list.
// The field is at base + offset (the offset is the field's address when the
// base is null); the type word's size is the field's size.
struct PropertyMapping {
  const char* name;
  uint32_t typeWord;
  uintptr_t offset;
};

class PropertyDb {
 public:
  using ChildFn = void (*)(PropertyDb* table, void* user);

  // Tables.
  PropertyDb* OpenTable(const char* path, int mode);
  PropertyDb* AddMappedTable(const char* path, const PropertyMapping* mappings, uint32_t flags,
                             void* base);
  PropertyDb* Table(const char* path) { return GetTable(path); }
  const char* GetName() const { return name_; }
  uint32_t GetTableType() const;
  int GetNumChildren() const;
  int GetNumRows() const { return GetNumChildren(); }
  PropertyDb* GetParent() const { return Link(parent_); }
  bool HasTable(const char* path) { return FindTable(path, false) != nullptr; }
  PropertyDb* GetTable(const char* path);
  PropertyDb* GetChild(int index) const;
  PropertyDb* GetFirstChild() const { return Link(firstChild_); }
  PropertyDb* GetNextSibling() const { return Link(nextSibling_); }
  // The dotted path from below the root to this table; empty for the root.
  std::string GetPath() const;

  // Properties: description.
  int GetNumProperties() const { return propertyCount_; }
  const char* GetPropertyName(int index) const;
  // The index-th property's header, or null past the end.
  const PropertyHeader* GetPropertyHeader(int index) const;
  bool HasProperty(const char* name) const { return FindProperty(name) != nullptr; }
  uint32_t GetPropertyType(const char* name) const { return Lookup(name).Type(); }
  uint32_t GetPropertySize(const char* name) const { return Lookup(name).Size(); }
  uint32_t GetPropertyFlags(const char* name) const { return Lookup(name).Flags(); }
  int GetArraySize(const char* name) const;
  // Properties cannot be created after loading: always false.
  bool SetValue(const char* name, uint32_t type, uint32_t size, uint32_t flags);
  bool SetPoolString(const char* name, const char* text, int index);
  bool IsReadOnly() const { return false; }

  // Setters. The element index and the text or data length are checked
  // against the property's size; the string setters check the type too.
  bool SetBool(const char* name, int32_t value, int index = 0);
  bool SetInt(const char* name, int32_t value, int index = 0);
  bool SetByte(const char* name, uint8_t value, int index = 0);
  bool SetFloat(const char* name, float value, int index = 0);
  bool SetColor(const char* name, uint32_t value, int index = 0);
  bool SetVector2(const char* name, float x, float y, int index = 0);
  bool SetVector3(const char* name, float x, float y, float z, int index = 0);
  bool SetVector4(const char* name, float x, float y, float z, float w, int index = 0);
  // Stores the index of the table at the path below the root (0 when the
  // path is null or does not resolve).
  bool SetTableRef(const char* name, const char* path, int index = 0);
  bool SetString(const char* name, const char* text);
  bool SetWString(const char* name, const char16_t* text);
  bool SetRaw(const char* name, const void* data, size_t length);
  bool SetRawChecked(const char* name, const void* data, size_t length);
  void* GetDataPtr(const char* name) const { return Lookup(name).Storage(); }

  // Getters: the type and the element index are checked.
  int32_t GetBool(const char* name, int index = 0) const;
  int32_t GetInt(const char* name, int index = 0) const;
  uint8_t GetByte(const char* name, int index = 0) const;
  float GetFloat(const char* name, int index = 0) const;
  uint32_t GetColor(const char* name, int index = 0) const;
  float* GetVector2(float* out, const char* name, int index = 0) const;
  float* GetVector3(float* out, const char* name, int index = 0) const;
  float* GetVector4(float* out, const char* name, int index = 0) const;
  // The referenced table's path; empty when the element is 0.
  std::string GetTableRefPath(const char* name, int index = 0) const;
  PropertyDb* GetTableRef(const char* name, int index = 0) const;
  const char* GetString(const char* name) const;
  // The text up to its first NUL (or the whole property).
  std::u16string GetWString(const char* name) const;
  // Copies the property's bytes and returns its size when they fit, else 0.
  size_t GetRaw(const char* name, void* out, size_t capacity) const;
  // Calling a command property does nothing.
  void Command(const char* /*name*/) {}

  // Deletion: a table of the loaded file is only unmapped; a runtime table
  // also gives back its properties and its record.
  void DeleteTableAt(const char* path) { GetTable(path)->Delete(); }
  void Delete();
  void DeleteTreeAt(const char* path) { GetTable(path)->DeleteTree(); }
  void DeleteTree();
  // Visits the children in sibling order, before or after descending into
  // them; tables without properties only when includeEmpty; depth -1 is
  // unlimited.
  void ForEachChild(ChildFn fn, void* user, bool after, bool includeEmpty, int depth);

  // Helpers.
  PropertyHeader* FindProperty(const char* name) const;
  PropertyDb* FindTable(const char* path, bool create);

 private:
  friend class PropertyDbLoader;

  PropertyDb* Link(int16_t distance) const {
    return distance ? const_cast<PropertyDb*>(this) + distance : nullptr;
  }
  int16_t DistanceTo(const PropertyDb* other) const {
    return other ? static_cast<int16_t>(other - this) : 0;
  }
  const PropertyHeader& Lookup(const char* name) const;
  void* Element(const char* name, uint32_t type, int index) const;
  void* SetterElement(const char* name, size_t elementSize, int index) const;
  [[noreturn]] void OutOfBounds(const PropertyHeader& h) const;
  PropertyDb* FindTableRefElement(const char* component, size_t length) const;
  PropertyDb* CreateRuntimeTable(const char* name);
  void Unlink();
  void UnmapProperties();
  void FreeHeapBlock();
  void MapProperty(void* field, uint32_t type, uint32_t size, PropertyHeader* header,
                   uint32_t flags);

  int16_t parent_ = 0;
  int16_t firstChild_ = 0;
  int16_t nextSibling_ = 0;
  uint16_t propertyCount_ = 0;
  bool heapBlock_ = false;  // the properties live in a block of the database heap
  const char* name_ = nullptr;
  PropertyHeader* properties_ = nullptr;
};

// The root table of the loaded database, or null when none is loaded.
PropertyDb* GetPropertyDb();

// Resolves a table reference element (a distance from the root): null for
// 0, for a distance outside the database and for a free runtime slot.
PropertyDb* ResolveTableRef(int32_t element);

// The database's own heap: one chunk of 0x8000 bytes that never grows. The
// property blocks of runtime tables come from it.
SmallBlockHeap& GetPropertyDbHeap();

// Program-wide store of runtime table names; texts are never shared or freed
// one by one. Emptied when the database is freed, as its runtime tables are.
class FixedStringPool {
 public:
  static constexpr size_t kCapacity = 8192;
  const char* Add(const char* text, size_t length);
  const char* Add(const char* text);
  void Clear() { used_ = 0; }
  size_t Used() const { return used_; }

 private:
  size_t used_ = 0;
  char buffer_[kCapacity];
};

FixedStringPool& GetFixedStringPool();

}  // namespace vv

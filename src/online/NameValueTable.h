#pragma once

// A growable table of {value, name} entries, looked up both ways: the
// first entry with a value gives its name ("" when none), the first entry
// with exactly a name gives its value (-1 when none).

#include <cstdint>
#include <string>
#include <vector>

namespace vv {

class NameValueTable {
 public:
  struct Entry {
    int32_t value;
    std::string name;
  };
  void Clear() { entries_.clear(); }
  void Add(int32_t value, std::string name) { entries_.push_back({value, std::move(name)}); }
  const char* Name(int32_t value) const;
  int32_t Value(const char* name) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vv

#pragma once

// The filter language a browser sends with a listing request and the lobby
// server runs against each game's key values:
//
//   filter     := or-clause
//   or-clause  := and-clause { "or" and-clause }
//   and-clause := primary { "and" primary }
//   primary    := "(" or-clause ")" | operand compare operand
//   compare    := "=" | "!=" | "<" | ">" | "<=" | ">="
//   operand    := 'single-quoted text' | signed decimal integer | key name
//
// Keywords in any case. Two operands compare as integers when both read as
// integers (a key's empty or missing value reads as 0), else as text, byte
// by byte. A key the game lacks reads as "". An empty filter matches every
// game. At most kMaxLength bytes and kMaxDepth nested parentheses: a longer
// or deeper text is refused like any malformed one, so a hostile browser
// cannot make the server recurse or allocate without bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::lobby {

class FilterExpression {
 public:
  static constexpr size_t kMaxLength = 1024;
  static constexpr int kMaxDepth = 32;
  static constexpr size_t kMaxKeyName = 63;

  // The key's value text; "" for a key the game lacks.
  using Lookup = std::function<std::string_view(std::string_view keyName)>;

  // False with a message; the expression is then empty.
  bool Parse(std::string_view text, std::string* error);
  bool Matches(const Lookup& lookup) const;
  bool Empty() const { return nodes_.empty(); }

  // An integer as the language reads one: optional sign, decimal digits,
  // within 64 bits; "" reads as 0.
  static bool ReadInteger(std::string_view text, int64_t* out);

 private:
  enum Op : uint8_t { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual, kAnd, kOr };
  struct Operand {
    bool isKey = false;
    std::string text;  // the key's name or the literal's text
  };
  struct Node {
    Op op = kEqual;
    std::vector<int> children;  // kAnd, kOr
    Operand a, b;               // comparisons
  };
  class Parser;
  bool Evaluate(int node, const Lookup& lookup) const;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace vv::lobby

/*
 * Parses a filter text into a tree of comparisons joined by "and" and "or", then tests that tree
 * against values supplied by a lookup. Parse resets the object and runs a recursive-descent
 * Parser, which appends nodes to the expression's vector, children before parents, and records the
 * root's index. Matches walks down from that root and fetches the value of each key it meets. A
 * root of -1 means there is no condition, so everything matches.
 */
#include "platform/matchmaking/FilterExpression.h"

#include <cctype>
#include <limits>

namespace vv::lobby {

namespace {

// The character functions are undefined for negative values, which a plain char may hold, hence
// the cast.
bool IsKeyStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Reads a whole text as a signed decimal; empty text counts as 0. A lone sign, a stray character
// or a value out of range gives false and leaves `out` unchanged.
bool FilterExpression::ReadInteger(std::string_view text, int64_t* out) {
  if (text.empty()) {
    *out = 0;
    return true;
  }
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++i;
  if (i == text.size()) return false;
  // Accumulated as a negative number, whose range is the larger.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. Division truncates toward
    // zero, so the bound is exact: after -922337203685477580 a digit 8 still fits and gives the
    // minimum, while a 9 is refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is out
    // of range.
    if (value == std::numeric_limits<int64_t>::min()) return false;
    value = -value;
  }
  *out = value;
  return true;
}

// Each clause method returns the index of the node it built, or -1 after recording an error. "map
// = 1 or size = 2 and mode = 3" stores the comparisons as nodes 0, 1 and 2, the "and" of 1 and 2
// as node 3, and the "or" of 0 and 3 as the root, node 4.
class FilterExpression::Parser {
 public:
  Parser(FilterExpression& e, std::string_view text) : e_(e), text_(text) {}

  bool Run(std::string* error) {
    Skip();
    if (at_ == text_.size()) return true;  // empty: matches everything
    const int root = OrClause(0);
    Skip();
    // A complete clause followed by leftovers is an error, for instance a closing parenthesis too
    // many.
    if (root >= 0 && at_ != text_.size()) Fail("unexpected text");
    if (!error_.empty()) {
      *error = error_ + " at byte " + std::to_string(at_);
      return false;
    }
    e_.root_ = root;
    return true;
  }

 private:
  // The first reason is kept, so a later failure cannot hide the cause.
  void Fail(const char* why) {
    if (error_.empty()) error_ = why;
  }
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // The keyword at the cursor, as a whole word, taken when present.
  bool Keyword(std::string_view word) {
    Skip();
    if (text_.size() - at_ < word.size() || !EqualsNoCase(text_.substr(at_, word.size()), word)) return false;
    const size_t end = at_ + word.size();
    // Stops "or" from matching the start of a longer word such as "order".
    if (end < text_.size() && IsKeyChar(text_[end])) return false;
    at_ = end;
    return true;
  }

  // Nodes refer to each other by index because the vector may move them as it grows.
  int Add(Node node) {
    e_.nodes_.push_back(std::move(node));
    return int(e_.nodes_.size() - 1);
  }

  // One chain of clauses joined by one keyword.
  template <typename Next>
  int Chain(Op op, std::string_view keyword, int depth, Next next) {
    const int first = (this->*next)(depth);
    // A single clause is passed up as it is, so a node with children has at least two.
    if (first < 0 || !Keyword(keyword)) return first;
    Node chain;
    chain.op = op;
    chain.children.push_back(first);
    do {
      const int more = (this->*next)(depth);
      if (more < 0) return -1;
      chain.children.push_back(more);
    } while (Keyword(keyword));
    return Add(std::move(chain));
  }

  // "or" is the outer level and "and" the inner one, which makes "and" bind tighter.
  int OrClause(int depth) { return Chain(kOr, "or", depth, &Parser::AndClause); }
  int AndClause(int depth) { return Chain(kAnd, "and", depth, &Parser::Primary); }

  int Primary(int depth) {
    Skip();
    if (at_ < text_.size() && text_[at_] == '(') {
      // Only parentheses deepen the recursion, so this limit bounds the stack used here and,
      // through the tree's height, in Evaluate.
      if (depth + 1 > kMaxDepth) {
        Fail("parentheses nested too deep");
        return -1;
      }
      ++at_;
      const int inner = OrClause(depth + 1);
      if (inner < 0) return -1;
      Skip();
      if (at_ >= text_.size() || text_[at_] != ')') {
        Fail("missing )");
        return -1;
      }
      ++at_;
      // Parentheses leave no node of their own; they only shape the tree.
      return inner;
    }
    Node compare;
    if (!ReadOperand(&compare.a) || !ReadCompare(&compare.op) || !ReadOperand(&compare.b)) return -1;
    return Add(std::move(compare));
  }

  bool ReadCompare(Op* op) {
    Skip();
    // Two-character operators come first, or "<=" would be taken as "<" and leave "=" where a
    // value is expected.
    static constexpr struct {
      const char* text;
      Op op;
    } kOps[] = {{"<=", kLessEqual}, {">=", kGreaterEqual}, {"!=", kNotEqual}, {"<>", kNotEqual},
                {"=", kEqual},      {"<", kLess},          {">", kGreater}};
    for (const auto& o : kOps) {
      const std::string_view t = o.text;
      if (text_.substr(at_, t.size()) == t) {
        at_ += t.size();
        *op = o.op;
        return true;
      }
    }
    Fail("expected a comparison");
    return false;
  }

  bool ReadOperand(Operand* out) {
    Skip();
    if (at_ >= text_.size()) {
      Fail("expected a value");
      return false;
    }
    const char c = text_[at_];
    if (c == '\'') {
      // There is no escape sequence: the next quote ends the text.
      const size_t close = text_.find('\'', at_ + 1);
      if (close == std::string_view::npos) {
        Fail("unterminated text");
        return false;
      }
      out->text = std::string(text_.substr(at_ + 1, close - at_ - 1));
      at_ = close + 1;
      return true;
    }
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
      size_t end = at_ + 1;
      while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
      const std::string_view number = text_.substr(at_, end - at_);
      int64_t ignored;
      if (number == "-" || number == "+" || !ReadInteger(number, &ignored) ||
          (end < text_.size() && IsKeyChar(text_[end]))) {
        Fail("malformed integer");
        return false;
      }
      // Kept as text once checked; Evaluate converts it again. Quoting therefore sets no type, and
      // '10' compares like 10.
      out->text = std::string(number);
      at_ = end;
      return true;
    }
    if (IsKeyStart(c)) {
      size_t end = at_ + 1;
      while (end < text_.size() && IsKeyChar(text_[end])) ++end;
      const std::string_view name = text_.substr(at_, end - at_);
      // The two keywords are reserved in any letter case, so a missing operand before them is
      // reported here.
      if (EqualsNoCase(name, "and") || EqualsNoCase(name, "or") || name.size() > kMaxKeyName) {
        Fail("expected a key name");
        return false;
      }
      out->isKey = true;
      out->text = std::string(name);
      at_ = end;
      return true;
    }
    Fail("expected a value");
    return false;
  }

  FilterExpression& e_;
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

// `error` must point to a string, which is written only on failure. A failed parse drops the
// previous expression and any partial nodes, leaving an object that matches everything, so the
// result has to be checked.
bool FilterExpression::Parse(std::string_view text, std::string* error) {
  nodes_.clear();
  root_ = -1;
  if (text.size() > kMaxLength) {
    *error = "filter longer than " + std::to_string(kMaxLength) + " bytes";
    return false;
  }
  if (Parser(*this, text).Run(error)) return true;
  nodes_.clear();
  root_ = -1;
  return false;
}

bool FilterExpression::Matches(const Lookup& lookup) const { return root_ < 0 || Evaluate(root_, lookup); }

bool FilterExpression::Evaluate(int index, const Lookup& lookup) const {
  const Node& n = nodes_[size_t(index)];
  if (n.op == kAnd || n.op == kOr) {
    for (int child : n.children)
      if (Evaluate(child, lookup) == (n.op == kOr)) return n.op == kOr;
    return n.op == kAnd;
  }
  const std::string_view a = n.a.isKey ? lookup(n.a.text) : std::string_view(n.a.text);
  const std::string_view b = n.b.isKey ? lookup(n.b.text) : std::string_view(n.b.text);
  int order;
  int64_t x, y;
  // Numeric only when both sides read as integers: 10 is above 9, but against '9a' the texts are
  // compared byte by byte and 10 comes first. Text comparison is case-sensitive, unlike the
  // keywords.
  if (ReadInteger(a, &x) && ReadInteger(b, &y)) {
    order = x < y ? -1 : x > y ? 1 : 0;
  } else {
    const int c = a.compare(b);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  switch (n.op) {
    case kEqual:
      return order == 0;
    case kNotEqual:
      return order != 0;
    case kLess:
      return order < 0;
    case kGreater:
      return order > 0;
    case kLessEqual:
      return order <= 0;
    // Reached by kGreaterEqual, as "and" and "or" nodes have returned above.
    default:
      return order >= 0;
  }
}

}  // namespace vv::lobby

// Reader of the database's source form: a small parser for the Lua subset
// the form uses (assignments, table constructors, strings, numbers,
// booleans, calls), then the conversion of the values into tables and
// typed properties.

#include "core/PropertyDbSource.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "core/LittleEndian.h"
#include "core/PropertyDb.h"
#include "core/Utf8.h"

namespace vv {

namespace {

// Thrown by Fail from any depth of the lexer, parser or converter and caught in
// ParsePropertyDbSource, which turns it into the "line N: ..." text.
struct ParseError {
  int line;
  std::string message;
};

// Being marked as not returning lets callers end a branch with Fail and no return value, as
// Lexer::Next does.
[[noreturn]] void Fail(int line, std::string message) { throw ParseError{line, std::move(message)}; }

// --- values -----------------------------------------------------------------

struct Value {
  // The kind tells which members count: boolean, text and number, fields, or callee with args. A
  // nil parses, but Converter refuses it as a property's value.
  enum Kind { kNil, kBool, kNumber, kString, kTable, kCall } kind = kNil;
  int line = 0;
  bool boolean = false;
  // The spelling of a number is kept beside its double so that Float can read it again in single
  // precision. Whoever computes a new number must clear or adjust it, or the old spelling wins.
  std::string text;   // string contents, or the number as written ("" when computed)
  double number = 0;
  std::vector<Value> fields;  // a table's entries
  std::string key;            // the name this entry stands under in its table
  bool named = false;         // false: a positional entry
  std::string callee;
  std::vector<Value> args;
};

// --- lexer ------------------------------------------------------------------

struct Token {
  enum Kind { kEnd, kName, kString, kNumber, kPunct } kind = kEnd;
  std::string text;
  int line = 1;
};

// Cuts the text into tokens on demand. Its whole state is a view, a position and a line number, so
// the parser can copy it cheaply to look ahead and go back. The text behind the view must outlive
// the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  Token Next() {
    SkipSpace();
    Token t;
    t.line = line_;
    // The end of the text gives kEnd, and does so again on further calls.
    if (pos_ >= src_.size()) return t;
    char c = src_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_')) ++pos_;
      t.kind = Token::kName;
      t.text = std::string(src_.substr(start, pos_ - start));
      return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
      size_t start = pos_;
      bool hex = c == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X');
      if (hex) pos_ += 2;
      // Takes letters, digits and dots greedily and leaves the judgement to strtod in Primary:
      // 12abc becomes one token and is refused there as malformed. A sign belongs to the number
      // just behind an exponent letter, so 1e-5 is one token, while in a hexadecimal number e is a
      // digit and p marks the exponent.
      while (pos_ < src_.size()) {
        char d = src_[pos_];
        bool exponent = hex ? (d == 'p' || d == 'P') : (d == 'e' || d == 'E');
        if (exponent && pos_ + 1 < src_.size() && (src_[pos_ + 1] == '+' || src_[pos_ + 1] == '-')) {
          pos_ += 2;
          continue;
        }
        if (std::isalnum(static_cast<unsigned char>(d)) || d == '.') ++pos_;
        else break;
      }
      t.kind = Token::kNumber;
      t.text = std::string(src_.substr(start, pos_ - start));
      return t;
    }
    if (c == '"' || c == '\'') {
      t.kind = Token::kString;
      t.text = QuotedString(c);
      return t;
    }
    if (c == '[') {
      // A bracket opens either a long string or a key such as ["name"]. When no second bracket
      // follows, it falls through to the punctuation below.
      size_t level = LongBracketLevel();
      if (level != std::string::npos) {
        t.kind = Token::kString;
        t.text = LongString(level);
        return t;
      }
    }
    if (std::strchr("={}()[],;.-/", c)) {
      ++pos_;
      t.kind = Token::kPunct;
      t.text = std::string(1, c);
      return t;
    }
    Fail(line_, std::string("unexpected character '") + c + "'");
  }

 private:
  void SkipSpace() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (src_.substr(pos_, 2) == "--") {
        // The level is looked for right behind the dashes: --[[ and --[=[ open a comment that may
        // span lines, while --[ followed by other text runs to the end of its line. The newline
        // itself is left for the loop, which counts it.
        pos_ += 2;
        size_t level = pos_ < src_.size() && src_[pos_] == '[' ? LongBracketLevel() : std::string::npos;
        if (level != std::string::npos) {
          LongString(level);
        } else {
          while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        }
      } else {
        break;
      }
    }
  }

  // At '[': the level of a long bracket "[==[" (npos when it is none).
  size_t LongBracketLevel() const {
    // Looks ahead without moving pos_: "[[" gives 0, "[==[" gives 2, and "[=x" gives npos.
    size_t p = pos_ + 1, level = 0;
    while (p < src_.size() && src_[p] == '=') ++p, ++level;
    return p < src_.size() && src_[p] == '[' ? level : std::string::npos;
  }

  std::string LongString(size_t level) {
    // The closing bracket may be missing to the very end of the text, so the error names the line
    // where the string began.
    int startLine = line_;
    pos_ += level + 2;
    if (pos_ < src_.size() && src_[pos_] == '\r') ++pos_;
    // A line break directly behind the opening bracket is not part of the text, as in Lua; it
    // still counts as a line.
    if (pos_ < src_.size() && src_[pos_] == '\n') ++pos_, ++line_;
    // The closing bracket needs the same number of "=" signs, so [=[a]]b]=] holds a]]b. Escapes
    // are not interpreted in this form.
    std::string close = "]" + std::string(level, '=') + "]";
    size_t end = src_.find(close, pos_);
    if (end == std::string_view::npos) Fail(startLine, "unfinished long string or comment");
    std::string text(src_.substr(pos_, end - pos_));
    for (char c : text) line_ += c == '\n';
    pos_ = end + close.size();
    return text;
  }


  std::string QuotedString(char quote) {
    int startLine = line_;
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') Fail(startLine, "unfinished string");
      char c = src_[pos_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= src_.size()) Fail(startLine, "unfinished string");
      char e = src_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        // A backslash at the end of a line keeps the newline in the string. Without the backslash
        // the string counts as unfinished.
        case '\n': out += '\n'; ++line_; break;
        case 'x': {
          if (pos_ + 2 > src_.size() || !std::isxdigit(static_cast<unsigned char>(src_[pos_])) ||
              !std::isxdigit(static_cast<unsigned char>(src_[pos_ + 1])))
            Fail(line_, "\\x needs two hexadecimal digits");
          out += static_cast<char>(std::strtoul(std::string(src_.substr(pos_, 2)).c_str(), nullptr, 16));
          pos_ += 2;
          break;
        }
        case 'u': {
          size_t close = src_.find('}', pos_);
          // close - pos_ is the number of digits plus one, so this admits one to eight digits, a
          // number that strtoul can hold; the range is tested afterwards.
          if (pos_ >= src_.size() || src_[pos_] != '{' || close == std::string_view::npos || close == pos_ + 1 ||
              close - pos_ > 9)
            Fail(line_, "\\u needs {hexadecimal digits}");
          std::string digits(src_.substr(pos_ + 1, close - pos_ - 1));
          char* end = nullptr;
          unsigned long cp = std::strtoul(digits.c_str(), &end, 16);
          if (*end || cp > 0x10FFFF) Fail(line_, "bad \\u escape");
          AppendUtf8(out, static_cast<uint32_t>(cp));
          pos_ = close + 1;
          break;
        }
        default:
          if (std::isdigit(static_cast<unsigned char>(e))) {
            int v = e - '0';
            // Reads at most two more digits, so \0012 is byte 1 followed by the character 2. With
            // fewer digits the number ends at the first other character.
            for (int i = 0; i < 2 && pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_])); ++i)
              v = v * 10 + (src_[pos_++] - '0');
            if (v > 255) Fail(line_, "decimal escape too large");
            out += static_cast<char>(v);
          } else {
            Fail(line_, std::string("unknown escape '\\") + e + "'");
          }
      }
    }
  }

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
};

// --- parser -----------------------------------------------------------------

bool IsKeyword(const std::string& s) {
  // "_G" is left out, unlike in the writer's list, because Chunk has to accept it as the start of
  // a statement.
  static const char* const kKeywords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                          "function", "goto", "if", "in", "local", "nil", "not", "or",
                                          "repeat", "return", "then", "true", "until", "while"};
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

// Recursive descent with one token in hand: tok_ is the next token not yet used, and a method
// returns with tok_ just behind what it parsed. The constructor already reads a token and can
// throw, so it has to run inside the caller's try block.
class Parser {
 public:
  explicit Parser(std::string_view src) : lex_(src) { Advance(); }

  // The top level: Name = value, or _G["name"] = value, optionally ';'-separated.
  Value Chunk() {
    Value root;
    root.kind = Value::kTable;
    root.line = 1;
    while (tok_.kind != Token::kEnd) {
      if (IsPunct(";")) {
        Advance();
        continue;
      }
      if (tok_.kind != Token::kName || IsKeyword(tok_.text)) Fail(tok_.line, "expected 'Name = value'");
      // Copied because Advance overwrites tok_.
      std::string key = tok_.text;
      Advance();
      if (key == "_G" && IsPunct("[")) {
        Advance();
        if (tok_.kind != Token::kString) Fail(tok_.line, "expected a string key after _G[");
        key = tok_.text;
        Advance();
        Expect("]");
      }
      Expect("=");
      // The expression is complete before the entry is added, and the reference is used up before
      // the next one can move the vector's contents.
      Value& field = root.fields.emplace_back(Expression());
      field.key = key;
      field.named = true;
    }
    return root;
  }

 private:
  void Advance() { tok_ = lex_.Next(); }
  bool IsPunct(const char* p) const { return tok_.kind == Token::kPunct && tok_.text == p; }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(tok_.line, std::string("expected '") + p + "'" + Near());
    Advance();
  }
  std::string Near() const {
    if (tok_.kind == Token::kEnd) return " at the end of the file";
    return " near '" + tok_.text + "'";
  }

  // Values nest through tables, calls and signs; a limit keeps the
  // recursion (here and in the writer) within the stack.
  static constexpr int kMaxNesting = 200;
  struct Nest {
    explicit Nest(Parser& p) : parser(p) {
      // Expression and Unary both count, so a nested table costs two steps: the hundredth value
      // inside one another reaches 200 and one more fails. A minus sign costs a further step. If
      // this throws, the destructor does not run, which is harmless because the parse ends with
      // it.
      if (++parser.nesting_ > kMaxNesting) Fail(parser.tok_.line, "values nested too deeply");
    }
    ~Nest() { --parser.nesting_; }
    Parser& parser;
  };

  Value Expression() {
    Nest nest(*this);
    Value v = Unary();
    while (IsPunct("/")) {  // only "0/0", the one way to write NaN
      int line = tok_.line;
      Advance();
      Value rhs = Unary();
      if (v.kind != Value::kNumber || rhs.kind != Value::kNumber) Fail(line, "'/' needs two numbers");
      // Division works from left to right on doubles, so 0/0 gives NaN. The spelling is cleared
      // because it still shows the first operand, which Float would read in place of the result.
      v.number = v.number / rhs.number;
      v.text.clear();
    }
    return v;
  }

  Value Unary() {
    Nest nest(*this);
    if (IsPunct("-")) {
      int line = tok_.line;
      Advance();
      Value v = Unary();
      if (v.kind != Value::kNumber) Fail(line, "'-' needs a number");
      v.number = -v.number;
      // The sign goes into the spelling too, since Float reads that first: "1.5" becomes "-1.5",
      // and a second minus takes it off again. For math.huge, which has no spelling, the changed
      // number is enough.
      if (!v.text.empty()) v.text = v.text[0] == '-' ? v.text.substr(1) : "-" + v.text;
      return v;
    }
    return Primary();
  }

  Value Primary() {
    Value v;
    v.line = tok_.line;
    switch (tok_.kind) {
      case Token::kString:
        v.kind = Value::kString;
        v.text = tok_.text;
        Advance();
        return v;
      case Token::kNumber: {
        v.kind = Value::kNumber;
        v.text = tok_.text;
        char* end = nullptr;
        errno = 0;
        v.number = std::strtod(v.text.c_str(), &end);
        // strtod has to use up the whole token; anything left over, as in 1.2.3, makes it
        // malformed.
        if (*end) Fail(v.line, "malformed number '" + v.text + "'");
        Advance();
        return v;
      }
      case Token::kName: {
        std::string name = tok_.text;
        Advance();
        // true, false and nil have to be handled before the keyword test below, which would refuse
        // them.
        if (name == "true" || name == "false") {
          v.kind = Value::kBool;
          v.boolean = name == "true";
          return v;
        }
        if (name == "nil") return v;
        if (name == "math" && IsPunct(".")) {
          Advance();
          if (tok_.kind != Token::kName || tok_.text != "huge") Fail(v.line, "only math.huge is known");
          Advance();
          v.kind = Value::kNumber;
          v.number = HUGE_VAL;
          return v;
        }
        if (IsKeyword(name)) Fail(v.line, "unexpected '" + name + "'");
        v.kind = Value::kCall;
        v.callee = name;
        // A call is written f(...), f{...} or f"text", and the last two pass a single argument.
        // int{1, 2} and int({1, 2}) therefore give the same value, which Property reads as an
        // array.
        if (IsPunct("(")) {
          Advance();
          while (!IsPunct(")")) {
            v.args.push_back(Expression());
            if (!IsPunct(",")) break;
            Advance();
          }
          Expect(")");
        } else if (IsPunct("{")) {
          v.args.push_back(TableConstructor());
        } else if (tok_.kind == Token::kString) {
          v.args.push_back(Primary());
        } else {
          Fail(v.line, "expected a value, found the name '" + name + "'");
        }
        return v;
      }
      case Token::kPunct:
        if (IsPunct("{")) return TableConstructor();
        [[fallthrough]];
      default:
        Fail(tok_.line, "expected a value" + Near());
    }
  }

  Value TableConstructor() {
    Value t;
    t.kind = Value::kTable;
    t.line = tok_.line;
    Expect("{");
    while (!IsPunct("}")) {
      std::string key;
      bool named = false;
      if (tok_.kind == Token::kName && !IsKeyword(tok_.text)) {
        // Name = value, or a call such as float(1) in an array.
        Token saved = tok_;
        // Whether a name is a key or begins a value shows only at the token behind it. Both the
        // token and the lexer are saved, as reading on changes both; restoring one alone would
        // lose or repeat a token.
        Lexer lexSaved = lex_;
        Advance();
        if (IsPunct("=")) {
          key = saved.text;
          named = true;
          Advance();
        } else {
          tok_ = saved;
          lex_ = lexSaved;
        }
      } else if (IsPunct("[")) {
        Advance();
        if (tok_.kind != Token::kString) Fail(tok_.line, "table keys in brackets must be strings");
        key = tok_.text;
        named = true;
        Advance();
        Expect("]");
        Expect("=");
      }
      Value& field = t.fields.emplace_back(Expression());
      field.key = key;
      field.named = named;
      // Ends an entry; a separator before the closing brace is allowed, so the writer can put a
      // comma behind its last entry.
      if (IsPunct(",") || IsPunct(";")) Advance();
      else if (!IsPunct("}")) Fail(tok_.line, "expected ',' or '}'" + Near());
    }
    Advance();
    return t;
  }

  Lexer lex_;
  Token tok_;
  int nesting_ = 0;
};

// --- conversion into tables and properties ----------------------------------


struct TypeName {
  const char* name;
  uint32_t type;
};
constexpr TypeName kTypeNames[] = {
    {"none", PROPTYPE_NONE},       {"byte", PROPTYPE_BYTE},        {"string", PROPTYPE_STRING},
    {"wstring", PROPTYPE_WSTRING}, {"poolstring", PROPTYPE_POOLSTRING}, {"bool", PROPTYPE_BOOL},
    {"int", PROPTYPE_INT},         {"float", PROPTYPE_FLOAT},      {"color", PROPTYPE_COLOR},
    {"vector2", PROPTYPE_VECTOR2}, {"vector3", PROPTYPE_VECTOR3},  {"vector4", PROPTYPE_VECTOR4},
    {"tableref", PROPTYPE_TABLEREF}, {"command", PROPTYPE_COMMAND},
};

// Integer value of a number in [lo, hi].
int64_t Integer(const Value& v, int64_t lo, int64_t hi, const char* what) {
  if (v.kind != Value::kNumber) Fail(v.line, std::string(what) + " needs a number");
  double d = v.number;
  // Written as a negation so that NaN, which equals nothing, is refused as well. Infinity passes
  // the whole-number test but fails the range. 1e3 is accepted as 1000 and 2.5 is not.
  if (!(d == std::floor(d)) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
    Fail(v.line, std::string(what) + " needs a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
  return static_cast<int64_t>(d);
}

float Float(const Value& v, const char* what) {
  if (v.kind != Value::kNumber) Fail(v.line, std::string(what) + " needs a number");
  // Read the literal as a float directly, so that printed values come back
  // exactly (no double rounding through a double).
  if (!v.text.empty() && v.text.find_first_of("xX") == std::string::npos)
    return std::strtof(v.text.c_str(), nullptr);
  // Reached by hexadecimal literals and by computed values such as 0/0 and math.huge, which have
  // no spelling to read.
  return static_cast<float>(v.number);
}

// Decodes UTF-8 into UTF-16; lone surrogates written as \u{D800} come back
// as themselves.
std::u16string Utf16(const std::string& s, int line) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    // The first byte gives the length and the top bits of the character; a continuation byte
    // standing in first place matches no pattern and is refused.
    if (b < 0x80) cp = b, n = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
    else Fail(line, "wide text is not UTF-8");
    if (i + n > s.size()) Fail(line, "wide text is not UTF-8");
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) Fail(line, "wide text is not UTF-8");
      cp = cp << 6 | (c & 0x3F);
    }
    // Four bytes can carry up to 0x1FFFFF, more than UTF-16 can express.
    if (cp > 0x10FFFF) Fail(line, "wide text is not UTF-8");
    if (cp >= 0x10000) {
      // Splits into two halves of ten bits: 0x1F600 leaves 0xF600, which gives D83D and DE00, the
      // pair that QuoteWide joins again.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

class Converter {
 public:
  void Table(const Value& v, DbTable* table) {
    // Properties and child tables share one set of names, compared without regard to case: Speed
    // and speed clash, even when one is a table and the other a number.
    std::map<std::string, int, CaseLess> seen;
    for (const Value& value : v.fields) {
      const std::string& key = value.key;
      if (!value.named) Fail(value.line, "a table entry needs a name");
      // A NUL has to be refused here because the comparison in seen and the names in the database
      // end at the first NUL.
      if (key.empty() || key.find('\0') != std::string::npos) Fail(value.line, "bad name '" + key + "'");
      auto [it, fresh] = seen.emplace(key, value.line);
      if (!fresh)
        Fail(value.line, "'" + key + "' is defined twice (first on line " + std::to_string(it->second) + ")");
      if (value.kind == Value::kTable) {
        // The recursion adds to the child's own lists and not to this one, so the reference stays
        // valid. Its depth is bounded by the parser's nesting limit.
        DbTable& child = table->children.emplace_back();
        child.name = key;
        child.line = value.line;
        Table(value, &child);
      } else {
        DbProperty& p = table->properties.emplace_back();
        p.name = key;
        p.line = value.line;
        Property(value, &p);
      }
    }
  }

 private:
  struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
  };

  // Gives a property its type, flags and bytes. A bare true or "text" stands for bool(...) and
  // string(...), while a bare number is refused because it could be an int, a float or another
  // type.
  void Property(const Value& v, DbProperty* p) {
    if (v.kind == Value::kBool) {
      p->type = PROPTYPE_BOOL;
      AppendLE32(p->data, v.boolean);
      return;
    }
    if (v.kind == Value::kString) {
      p->type = PROPTYPE_STRING;
      Text(v, 0, p);
      return;
    }
    if (v.kind == Value::kNumber)
      Fail(v.line, "give the number a type, e.g. int(" + (v.text.empty() ? "1" : v.text) + ") or float(...)");
    if (v.kind != Value::kCall) Fail(v.line, "expected a value for '" + p->name + "'");
    const TypeName* type = nullptr;
    for (const TypeName& t : kTypeNames)
      if (v.callee == t.name) type = &t;
    if (!type) Fail(v.line, "unknown property type '" + v.callee + "'");
    p->type = type->type;

    if (p->type == PROPTYPE_STRING || p->type == PROPTYPE_WSTRING) {
      if (v.args.empty() || v.args.size() > 2 || v.args[0].kind != Value::kString)
        Fail(v.line, v.callee + " takes a text and an optional capacity");
      // A capacity of 0 means "as large as the text needs", which is why a written one starts at
      // 1. Text counts it in bytes for string and in 16-bit units for wstring.
      Text(v.args[0], v.args.size() == 2 ? Integer(v.args[1], 1, 0xFFFF, "the capacity") : 0, p);
      return;
    }
    if (p->type == PROPTYPE_NONE || p->type == PROPTYPE_POOLSTRING || p->type == PROPTYPE_COMMAND) {
      if (!v.args.empty()) Fail(v.line, v.callee + "() holds nothing");
      return;
    }

    // One table of positional entries is an array; otherwise the arguments
    // are the elements (a vector's numbers being one element).
    std::vector<const Value*> elements;
    // A lone table argument makes an array whatever the type is, so a single vector has to be
    // written vector3(1, 2, 3). vector3({1, 2, 3}) would be an array of three plain numbers and is
    // refused below.
    bool array = v.args.size() == 1 && v.args[0].kind == Value::kTable;
    if (array) {
      p->flags = PROP_ARRAY;
      for (const Value& e : v.args[0].fields) {
        if (e.named) Fail(e.line, "array entries have no names");
        elements.push_back(&e);
      }
    } else {
      for (const Value& a : v.args) elements.push_back(&a);
    }
    uint32_t components = p->type == PROPTYPE_VECTOR2 ? 2 : p->type == PROPTYPE_VECTOR3 ? 3 : p->type == PROPTYPE_VECTOR4 ? 4 : 0;
    if (components) {
      // Bare numbers form exactly one vector; several vectors need a table each. The first
      // argument decides which of the two forms is meant.
      if (!array && !elements.empty() && elements[0]->kind == Value::kNumber) {
        if (elements.size() != components)
          Fail(v.line, v.callee + " needs " + std::to_string(components) + " numbers");
        for (const Value* e : elements) PutFloat(p, Float(*e, v.callee.c_str()));
        return;
      }
      for (const Value* e : elements) {
        if (e->kind != Value::kTable || e->fields.size() != components)
          Fail(e->line, "each element of " + v.callee + " is a table of " + std::to_string(components) + " numbers");
        for (const Value& n : e->fields) {
          if (n.named) Fail(n.line, "vector components have no names");
          PutFloat(p, Float(n, v.callee.c_str()));
        }
      }
      return;
    }
    for (const Value* e : elements) Element(*e, p);
  }

  static void PutFloat(DbProperty* p, float f) {
    uint32_t bits;
    // Stores the bit pattern and not a converted number, so NaN, infinity and -0 keep their form.
    std::memcpy(&bits, &f, 4);
    AppendLE32(p->data, bits);
  }

  void Element(const Value& e, DbProperty* p) {
    switch (p->type) {
      case PROPTYPE_BYTE:
        p->data.push_back(static_cast<uint8_t>(Integer(e, 0, 255, "byte")));
        break;
      case PROPTYPE_BOOL:
        if (e.kind != Value::kBool) Fail(e.line, "bool needs true or false");
        AppendLE32(p->data, e.boolean);
        break;
      case PROPTYPE_INT:
        // The range covers signed and unsigned spellings: -1 and 0xFFFFFFFF store the same four
        // bytes, and the writer prints both as -1.
        AppendLE32(p->data, static_cast<uint32_t>(Integer(e, INT32_MIN, UINT32_MAX, "int")));
        break;
      case PROPTYPE_COLOR:
        AppendLE32(p->data, static_cast<uint32_t>(Integer(e, 0, UINT32_MAX, "color")));
        break;
      case PROPTYPE_FLOAT:
        PutFloat(p, Float(e, "float"));
        break;
      case PROPTYPE_TABLEREF:
        if (e.kind != Value::kString) Fail(e.line, "tableref needs a table's path (\"\" for none)");
        // The path is kept as text in refs and data stays empty; whether such a table exists is
        // not tested here.
        p->refs.push_back(e.text);
        break;
    }
  }

  static void Text(const Value& v, int64_t capacity, DbProperty* p) {
    if (p->type == PROPTYPE_STRING) {
      if (v.text.find('\0') != std::string::npos) Fail(v.line, "text holds a NUL");
      // Without a capacity the size is the text plus its NUL. With one, the remainder is filled
      // with zeros: "hi" with capacity 16 is two letters and 14 zero bytes.
      size_t size = capacity ? static_cast<size_t>(capacity) : v.text.size() + 1;
      if (v.text.size() + 1 > size) Fail(v.line, "the text is longer than its capacity");
      // The size has to fit the 16 bits that a property's type word gives it.
      if (size > 0xFFFF) Fail(v.line, "the text is longer than 65535 bytes");
      p->data.assign(v.text.begin(), v.text.end());
      p->data.resize(size, 0);
      return;
    }
    std::u16string wide = Utf16(v.text, v.line);
    if (wide.find(u'\0') != std::u16string::npos) Fail(v.line, "text holds a NUL");
    size_t units = capacity ? static_cast<size_t>(capacity) : wide.size() + 1;
    if (wide.size() + 1 > units) Fail(v.line, "the text is longer than its capacity");
    // Units take two bytes, so 32767 of them, the NUL included, make 65534 bytes and fit, while
    // 32768 do not. A written capacity of 40000 passes the range test in Property and is refused
    // here.
    if (units * 2 > 0xFFFF) Fail(v.line, "the text is longer than 32767 characters");
    for (char16_t c : wide) AppendLE16(p->data, c);
    p->data.resize(units * 2, 0);
  }
};

}  // namespace

bool ParsePropertyDbSource(std::string_view text, DbTable* root, std::string* error) {
  try {
    Parser parser(text);
    // The whole text is parsed before root is replaced, so a syntax error leaves the caller's tree
    // as it was. An error in the conversion leaves it partly filled; use root after a true result.
    Value chunk = parser.Chunk();
    *root = DbTable();
    root->line = 1;
    Converter().Table(chunk, root);
    return true;
  } catch (const ParseError& e) {
    if (error) *error = "line " + std::to_string(e.line) + ": " + e.message;
    return false;
  }
}

}  // namespace vv

// Prints a database tree in its source form, and reads the tree back out of
// a loaded database.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/PropertyDb.h"
#include "core/Utf8.h"
#include "core/PropertyDbSource.h"

namespace vv {

namespace {

// Indexed by the type number, so the order must follow the PROPTYPE values. The source reader
// keeps its own table of the same spellings; a name changed in one has to change in the other, or
// printed text no longer reads back.
const char* const kTypeNames[NUM_PROPERTY_TYPES] = {
    "none", "byte", "string", "wstring", "poolstring", "bool", "int", "float",
    "color", "vector2", "vector3", "vector4", "tableref", "command"};

// Decides whether a name can stand bare before "=" or has to be quoted. "_G" is listed although it
// is no Lua keyword, because the reader takes "_G" followed by "[" as the start of a quoted key.
bool IsLuaName(const std::string& s) {
  static const char* const kKeywords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                          "function", "goto", "if", "in", "local", "nil", "not", "or",
                                          "repeat", "return", "then", "true", "until", "while", "_G"};
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  for (const char* k : kKeywords)
    if (s == k) return false;
  return true;
}



// One byte of a Lua string literal: printable ASCII as it is, the rest as
// escapes.
void AppendEscaped(std::string& out, unsigned char c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c == '\n') {
    out += "\\n";
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else {
    char buf[8];
    // Three digits are written even for small values, since the reader takes up to three: byte 1
    // followed by the character 2 becomes \0012, while \12 would read back as byte 12.
    std::snprintf(buf, sizeof buf, "\\%03u", c);
    out += buf;
  }
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) AppendEscaped(out, static_cast<unsigned char>(c));
  return out + "\"";
}

// The shortest text that reads back as the same float.
std::string FormatFloat(float f) {
  // Neither value has a numeral. The reader computes NaN from the division and knows math.huge by
  // name.
  if (std::isnan(f)) return "0/0";
  if (std::isinf(f)) return f > 0 ? "math.huge" : "-math.huge";
  char buf[32];
  // Nine significant digits tell any two floats apart, so the loop ends with a text that reads
  // back exactly; 0.1f already stops at precision 1 with "0.1".
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return buf;
}

// Wide text as a literal: UTF-8 for what UTF-8 can carry, \u{...} for
// lone surrogates, escapes for control characters.
std::string QuoteWide(const uint8_t* data, uint32_t size) {
  std::string out = "\"";
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    uint32_t c = LoadLE16(data + i);
    // The text ends at the first zero unit. Padding behind it is not printed; Value expresses it
    // as a capacity.
    if (!c) break;
    // A high surrogate with a low one behind it is a single character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and i also steps over the low half.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
      uint32_t low = LoadLE16(data + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (c >= 0xD800 && c < 0xE000) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%X}", c);
      out += buf;
    } else if (c < 0x80) {
      AppendEscaped(out, static_cast<unsigned char>(c));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

std::string Value(const DbProperty& p) {
  std::string type = p.type < NUM_PROPERTY_TYPES ? kTypeNames[p.type] : "none";
  const uint8_t* d = p.data.data();
  uint32_t size = static_cast<uint32_t>(p.data.size());
  switch (p.type) {
    case PROPTYPE_STRING: {
      std::string text(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), size));
      std::string out = type + "(" + Quote(text);
      // The capacity is written when it differs from the text plus its NUL: "hi" in 3 bytes gives
      // string("hi"), in 16 bytes string("hi", 16).
      if (size != text.size() + 1) out += ", " + std::to_string(size);
      return out + ")";
    }
    case PROPTYPE_WSTRING: {
      size_t units = 0;
      while (units * 2 + 1 < size && (d[units * 2] | d[units * 2 + 1])) ++units;
      std::string out = type + "(" + QuoteWide(d, size);
      // Counted in 16-bit units, not bytes, as the reader counts the capacity of wide text.
      if (size != (units + 1) * 2) out += ", " + std::to_string(size / 2);
      return out + ")";
    }
    case PROPTYPE_NONE:
    case PROPTYPE_POOLSTRING:
    case PROPTYPE_COMMAND:
      return type + "()";
    default:
      break;
  }
  std::vector<std::string> elements;
  uint32_t element = GetPropertyTypeSize(p.type);
  if (p.type == PROPTYPE_TABLEREF) {
    for (const std::string& path : p.refs) elements.push_back(Quote(path));
  } else {
    // An element size of 0 has to stop the loop, since at would not advance.
    for (uint32_t at = 0; element && at + element <= size; at += element) {
      const uint8_t* e = d + at;
      switch (p.type) {
        case PROPTYPE_BYTE: elements.push_back(std::to_string(*e)); break;
        case PROPTYPE_BOOL: elements.push_back(LoadLE32(e) ? "true" : "false"); break;
        case PROPTYPE_INT: elements.push_back(std::to_string(static_cast<int32_t>(LoadLE32(e)))); break;
        case PROPTYPE_COLOR: {
          char buf[16];
          std::snprintf(buf, sizeof buf, "0x%08X", LoadLE32(e));
          elements.push_back(buf);
          break;
        }
        default: {  // floats and vectors
          std::string v;
          for (uint32_t k = 0; k < element; k += 4) {
            uint32_t bits = LoadLE32(e + k);
            float f;
            std::memcpy(&f, &bits, 4);
            v += (k ? ", " : "") + FormatFloat(f);
          }
          // A single vector outside an array is written bare, vector3(1, 2, 3), because the reader
          // takes a lone table argument as an array. Arrays and lists of several vectors brace
          // their elements, as in vector3{{1, 2, 3}}.
          elements.push_back(element > 4 ? (p.flags & PROP_ARRAY || size > element ? "{" + v + "}" : v) : v);
        }
      }
    }
  }
  std::string list;
  for (size_t i = 0; i < elements.size(); ++i) list += (i ? ", " : "") + elements[i];
  // Braces instead of parentheses carry the array flag, so an array of one element or none stays
  // an array when read back.
  return p.flags & PROP_ARRAY ? type + "{" + list + "}" : type + "(" + list + ")";
}

void Format(const DbTable& table, int depth, std::string& out) {
  std::string indent(depth * 2, ' ');
  auto key = [&](const std::string& name) {
    if (IsLuaName(name)) return name;
    // A statement cannot begin with a bracketed key, so the top level indexes _G where a nested
    // table uses ["name"].
    return (depth ? "[" : "_G[") + Quote(name) + "]";
  };
  const char* end = depth ? ",\n" : "\n";
  for (const DbProperty& p : table.properties) out += indent + key(p.name) + " = " + Value(p) + end;
  for (const DbTable& child : table.children) {
    if (child.properties.empty() && child.children.empty()) {
      out += indent + key(child.name) + " = {}" + end;
      continue;
    }
    out += indent + key(child.name) + " = {\n";
    Format(child, depth + 1, out);
    out += indent + "}" + end;
  }
}

}  // namespace

std::string FormatPropertyDbSource(const DbTable& root) {
  std::string out;
  Format(root, 0, out);
  return out;
}

DbTable ExtractPropertyDb(const PropertyDb& table) {
  DbTable out;
  out.name = table.GetName() ? table.GetName() : "";
  for (int i = 0; i < table.GetNumProperties(); ++i) {
    const PropertyHeader* h = table.GetPropertyHeader(i);
    DbProperty& p = out.properties.emplace_back();
    p.name = h->name;
    p.type = h->Type();
    // The array flag is the one flag the file loader accepts, and the source form can express no
    // other.
    p.flags = h->Flags() & PROP_ARRAY;
    const auto* data = static_cast<const uint8_t*>(h->Storage());
    if (p.type == PROPTYPE_TABLEREF) {
      for (uint32_t at = 0; at + 2 <= h->Size(); at += 2) {
        auto element = static_cast<int16_t>(LoadLE16(data + at));
        PropertyDb* target = ResolveTableRef(element);
        // A reference that resolves to no table becomes an empty path, printed as tableref("").
        p.refs.push_back(target ? target->GetPath() : std::string());
      }
    } else {
      p.data.assign(data, data + h->Size());
    }
  }
  for (PropertyDb* c = table.GetFirstChild(); c; c = c->GetNextSibling()) out.children.push_back(ExtractPropertyDb(*c));
  return out;
}

}  // namespace vv

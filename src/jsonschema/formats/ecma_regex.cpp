// ECMA-262 patterns on PCRE2: a translation pass that rewrites the constructs whose meaning
// differs between the two dialects and refuses what ECMA-262 refuses, then a PCRE2 compile
// with JIT and bounded searches.
#include "jsonschema/formats/ecma_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "text/utf8.h"  // next_code_point, append_utf8

namespace vo {

namespace {

// ---------------------------------------------------------------------------------------
// Character sets of the class escapes, as ECMA-262 defines them (ASCII for \d and \w, the
// WhiteSpace and LineTerminator code points for \s), written as sorted, disjoint ranges.

struct CpRange {
  char32_t lo;
  char32_t hi;
};

constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr CpRange kDigitRanges[] = {{'0', '9'}};
constexpr CpRange kWordRanges[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// TAB, LF, VT, FF, CR, SPACE, NBSP, the Space_Separator code points, LS, PS, ZWNBSP.
constexpr CpRange kSpaceRanges[] = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},
                                    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
                                    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                                    {0xFEFF, 0xFEFF}};

void append_hex_cp(std::string& out, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(cp));
  out += buf;
}

// Appends a range list (or its complement over all code points) as class-body items.
template <size_t N>
void append_ranges(std::string& out, const CpRange (&ranges)[N], bool complement) {
  auto item = [&out](char32_t lo, char32_t hi) {
    append_hex_cp(out, lo);
    if (hi != lo) {
      out += '-';
      append_hex_cp(out, hi);
    }
  };
  if (!complement) {
    for (const auto& r : ranges) item(r.lo, r.hi);
    return;
  }
  char32_t next = 0;
  for (const auto& r : ranges) {
    if (r.lo > next) item(next, r.lo - 1);
    next = r.hi + 1;
  }
  if (next <= kMaxCodePoint) item(next, kMaxCodePoint);
}

// The class-body items for one of \d \D \w \W \s \S.
bool class_escape_items(char letter, std::string& out) {
  switch (letter) {
    case 'd': append_ranges(out, kDigitRanges, false); return true;
    case 'D': append_ranges(out, kDigitRanges, true); return true;
    case 'w': append_ranges(out, kWordRanges, false); return true;
    case 'W': append_ranges(out, kWordRanges, true); return true;
    case 's': append_ranges(out, kSpaceRanges, false); return true;
    case 'S': append_ranges(out, kSpaceRanges, true); return true;
    default: return false;
  }
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Appends one literal code point so that PCRE2 reads it as itself in any context: ASCII
// letters and digits as they are, other ASCII and controls as \u{..}, the rest as UTF-8.
void append_literal(std::string& out, char32_t cp) {
  if (is_ascii_alnum(cp)) {
    out += static_cast<char>(cp);
  } else if (cp < 0x80) {
    append_hex_cp(out, cp);
  } else {
    append_utf8(cp, out);
  }
}

// General_Category values that ECMA-262 accepts by long name or alias, with the short name
// PCRE2 reads.
const char* general_category_short_name(std::string_view name) {
  static constexpr std::pair<std::string_view, const char*> kNames[] = {
      {"Letter", "L"},
      {"Cased_Letter", "L&"},
      {"LC", "L&"},
      {"Uppercase_Letter", "Lu"},
      {"Lowercase_Letter", "Ll"},
      {"Titlecase_Letter", "Lt"},
      {"Modifier_Letter", "Lm"},
      {"Other_Letter", "Lo"},
      {"Mark", "M"},
      {"Combining_Mark", "M"},
      {"Nonspacing_Mark", "Mn"},
      {"Spacing_Mark", "Mc"},
      {"Enclosing_Mark", "Me"},
      {"Number", "N"},
      {"Decimal_Number", "Nd"},
      {"digit", "Nd"},
      {"Letter_Number", "Nl"},
      {"Other_Number", "No"},
      {"Punctuation", "P"},
      {"punct", "P"},
      {"Connector_Punctuation", "Pc"},
      {"Dash_Punctuation", "Pd"},
      {"Open_Punctuation", "Ps"},
      {"Close_Punctuation", "Pe"},
      {"Initial_Punctuation", "Pi"},
      {"Final_Punctuation", "Pf"},
      {"Other_Punctuation", "Po"},
      {"Symbol", "S"},
      {"Math_Symbol", "Sm"},
      {"Currency_Symbol", "Sc"},
      {"Modifier_Symbol", "Sk"},
      {"Other_Symbol", "So"},
      {"Separator", "Z"},
      {"Space_Separator", "Zs"},
      {"Line_Separator", "Zl"},
      {"Paragraph_Separator", "Zp"},
      {"Other", "C"},
      {"Control", "Cc"},
      {"cntrl", "Cc"},
      {"Format", "Cf"},
      {"Surrogate", "Cs"},
      {"Private_Use", "Co"},
      {"Unassigned", "Cn"},
  };
  for (const auto& [long_name, short_name] : kNames) {
    if (long_name == name) return short_name;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// The translator. ECMA-262 is read in its Unicode mode (what JSON Schema expects), with the
// web-compatibility leniencies of its Annex B kept where they are harmless and common in API
// descriptions: an escaped punctuation character is that character, "]", "{" and "}" that
// open nothing are literals, a lookahead may be quantified, and a class escape next to "-"
// inside a class leaves the "-" literal.

constexpr char32_t kBadCodePoint = 0xFFFFFFFF;
// Lone surrogates cannot occur in UTF-8 subjects; such an escape matches nothing.
constexpr char32_t kSurrogate = 0xFFFFFFFE;

class Translator {
 public:
  Translator(std::string_view pattern, size_t size_limit)
      : p_(pattern), size_limit_(size_limit) {}

  // Fills out with the PCRE2 pattern or returns false with error set.
  bool run(std::string& out, std::string& error) {
    if (!prescan()) {
      error = error_;
      return false;
    }
    pos_ = 0;
    out_.clear();
    out_.reserve(p_.size() * 2 + 8);
    if (!translate()) {
      error = error_;
      return false;
    }
    out = std::move(out_);
    return true;
  }

 private:
  // Group kinds that matter to what may follow the closing parenthesis.
  enum class Group : uint8_t { Plain, Lookahead, Lookbehind };

  std::string_view p_;
  size_t size_limit_;
  size_t pos_ = 0;
  std::string out_;
  std::string error_;
  size_t group_count_ = 0;
  std::map<std::string, size_t, std::less<>> names_;  // group name -> index among names

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool at_end() const { return pos_ >= p_.size(); }

  // Decodes the code point at pos_ without moving; its length goes to len.
  char32_t peek(size_t& len) const {
    len = 0;
    if (pos_ >= p_.size()) return kBadCodePoint;
    size_t end = pos_;
    char32_t cp = next_code_point(p_, end);
    if (cp & kInvalidUtf8Byte) return kBadCodePoint;
    len = end - pos_;
    return cp;
  }

  char32_t peek() const {
    size_t len;
    return peek(len);
  }

  bool next(char32_t& cp) {
    size_t len;
    cp = peek(len);
    if (cp == kBadCodePoint) return fail("the pattern is not valid UTF-8");
    pos_ += len;
    return true;
  }

  bool lookahead_is(std::string_view s) const { return p_.substr(pos_, s.size()) == s; }

  // Reads a group name (after "<") up to ">": identifier characters (ASCII letters, "$",
  // "_", digits after the first, any non-ASCII character). PCRE2 never sees the name: groups
  // are renamed n0, n1, ... in the order they are defined.
  bool read_group_name(std::string& name) {
    size_t end = p_.find('>', pos_);
    if (end == std::string_view::npos || end == pos_) return fail("invalid group name");
    name.assign(p_.substr(pos_, end - pos_));
    for (size_t i = 0; i < name.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(name[i]);
      bool ok = ch >= 0x80 || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                ch == '_' || ch == '$' || (i > 0 && ch >= '0' && ch <= '9');
      if (!ok) return fail("invalid group name");
    }
    pos_ = end + 1;
    return true;
  }

  // First pass: counts capturing groups and records names, so that back-references may
  // point forward as ECMA-262 allows.
  bool prescan() {
    bool in_class = false;
    while (pos_ < p_.size()) {
      char c = p_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (in_class) {
        if (c == ']') in_class = false;
        ++pos_;
        continue;
      }
      if (c == '[') {
        in_class = true;
        ++pos_;
        continue;
      }
      if (c == '(') {
        ++pos_;
        if (pos_ < p_.size() && p_[pos_] == '?') {
          if (lookahead_is("?<") && !lookahead_is("?<=") && !lookahead_is("?<!")) {
            pos_ += 2;
            std::string name;
            if (!read_group_name(name)) return false;
            ++group_count_;
            size_t index = names_.size();
            if (!names_.emplace(std::move(name), index).second) {
              return fail("duplicate capture group name");
            }
          }
        } else {
          ++group_count_;
        }
        continue;
      }
      ++pos_;
    }
    return true;
  }

  // Reads decimal digits as a number, saturating; false when there is none.
  bool read_decimal(uint64_t& value) {
    size_t start = pos_;
    value = 0;
    while (pos_ < p_.size() && is_digit(static_cast<unsigned char>(p_[pos_]))) {
      if (value < (uint64_t{1} << 40)) value = value * 10 + static_cast<uint64_t>(p_[pos_] - '0');
      ++pos_;
    }
    return pos_ > start;
  }

  // Reads exactly n hex digits.
  bool read_hex(size_t n, char32_t& value) {
    if (pos_ + n > p_.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
      int h = hex_value(static_cast<unsigned char>(p_[pos_ + i]));
      if (h < 0) return false;
      value = value * 16 + static_cast<char32_t>(h);
    }
    pos_ += n;
    return true;
  }

  // After "\u": "{hex}" or four hex digits, joining a surrogate pair written as two
  // escapes into one code point.
  bool read_unicode_escape(char32_t& cp) {
    if (!at_end() && p_[pos_] == '{') {
      ++pos_;
      size_t start = pos_;
      char32_t value = 0;
      while (!at_end() && hex_value(static_cast<unsigned char>(p_[pos_])) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_value(static_cast<unsigned char>(p_[pos_])));
        if (value > kMaxCodePoint) return fail("invalid Unicode escape");
        ++pos_;
      }
      if (pos_ == start || at_end() || p_[pos_] != '}') return fail("invalid Unicode escape");
      ++pos_;
      cp = (value >= 0xD800 && value <= 0xDFFF) ? kSurrogate : value;
      return true;
    }
    char32_t unit;
    if (!read_hex(4, unit)) return fail("invalid Unicode escape");
    if (unit >= 0xD800 && unit <= 0xDBFF && lookahead_is("\\u")) {
      size_t save = pos_;
      pos_ += 2;
      char32_t low;
      if (read_hex(4, low) && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        return true;
      }
      pos_ = save;
    }
    cp = (unit >= 0xD800 && unit <= 0xDFFF) ? kSurrogate : unit;
    return true;
  }

  // After "\p" or "\P": "{...}" rewritten into PCRE2's spelling of the same property.
  bool read_property(bool negated, std::string& out) {
    if (at_end() || p_[pos_] != '{') return fail("invalid property escape");
    size_t end = p_.find('}', pos_);
    if (end == std::string_view::npos) return fail("invalid property escape");
    std::string_view body = p_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (body.empty()) return fail("invalid property escape");
    for (char ch : body) {
      bool ok = is_ascii_alnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '=';
      if (!ok) return fail("invalid property escape");
    }
    std::string name;
    size_t eq = body.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = body.substr(0, eq);
      std::string_view value = body.substr(eq + 1);
      if (value.empty() || value.find('=') != std::string_view::npos) {
        return fail("invalid property escape");
      }
      if (key == "General_Category" || key == "gc") {
        name.assign(value);
      } else if (key == "Script" || key == "sc") {
        name = "sc:" + std::string(value);
      } else if (key == "Script_Extensions" || key == "scx") {
        name = "scx:" + std::string(value);
      } else {
        return fail("invalid property escape");
      }
    } else {
      name.assign(body);
    }
    // PCRE2 knows the General_Category values by their short names only.
    if (const char* short_name = general_category_short_name(name)) name = short_name;
    if (name == "Assigned") {  // not a PCRE2 name: the complement of Unassigned
      name = "Cn";
      negated = !negated;
    }
    out += negated ? "\\P{" : "\\p{";
    out += name;
    out += '}';
    return true;
  }

  // Escapes that stand for one code point in and out of classes ("\t", "\x41", "\u{1F600}",
  // "\cA", "\0"). Returns 1 when one was read into cp, 0 when the escape is not one of
  // these (pos_ unchanged), -1 on error. pos_ is just after the backslash.
  int read_character_escape(char32_t& cp) {
    char32_t c = static_cast<unsigned char>(p_[pos_]);
    switch (c) {
      case 't': ++pos_; cp = 0x09; return 1;
      case 'n': ++pos_; cp = 0x0A; return 1;
      case 'v': ++pos_; cp = 0x0B; return 1;
      case 'f': ++pos_; cp = 0x0C; return 1;
      case 'r': ++pos_; cp = 0x0D; return 1;
      case '0':
        if (pos_ + 1 < p_.size() && is_digit(static_cast<unsigned char>(p_[pos_ + 1]))) {
          fail("invalid escape: octal escapes are not allowed");
          return -1;
        }
        ++pos_;
        cp = 0;
        return 1;
      case 'c': {
        char32_t l = pos_ + 1 < p_.size() ? static_cast<unsigned char>(p_[pos_ + 1]) : 0;
        if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) {
          fail("invalid control escape \\c");
          return -1;
        }
        pos_ += 2;
        cp = l % 32;
        return 1;
      }
      case 'x':
        ++pos_;
        if (!read_hex(2, cp)) {
          fail("invalid escape \\x");
          return -1;
        }
        return 1;
      case 'u':
        ++pos_;
        return read_unicode_escape(cp) ? 1 : -1;
      default:
        return 0;
    }
  }

  // An escape outside a class; pos_ is just after the backslash. quantifiable tells whether
  // what it produced may take a quantifier.
  bool atom_escape(bool& quantifiable) {
    if (at_end()) return fail("\\ at end of pattern");
    quantifiable = true;
    char32_t c = peek();
    if (c == kBadCodePoint) return fail("the pattern is not valid UTF-8");
    if (c < 0x80 && class_escape_items(static_cast<char>(c), scratch_)) {
      ++pos_;
      out_ += '[';
      out_ += scratch_;
      out_ += ']';
      scratch_.clear();
      return true;
    }
    if (c == 'b' || c == 'B') {
      // Word boundaries: PCRE2 without UCP decides them on ASCII word characters only,
      // which is the ECMA-262 rule.
      ++pos_;
      out_ += c == 'b' ? "\\b" : "\\B";
      quantifiable = false;
      return true;
    }
    if (c >= '1' && c <= '9') {
      uint64_t n;
      read_decimal(n);
      if (n > group_count_) return fail("invalid back-reference: no such group");
      // Wrapped: PCRE2 fails a quantified reference to an unset group ("\g{1}+"), where
      // ECMA-262 lets each repetition match the empty string.
      out_ += "(?:\\g{" + std::to_string(n) + "})";
      return true;
    }
    if (c == 'k') {
      ++pos_;
      if (at_end() || p_[pos_] != '<') return fail("invalid named back-reference");
      ++pos_;
      std::string name;
      if (!read_group_name(name)) return false;
      auto it = names_.find(name);
      if (it == names_.end()) return fail("invalid named back-reference: no such group");
      out_ += "(?:\\k<n" + std::to_string(it->second) + ">)";
      return true;
    }
    if (c == 'p' || c == 'P') {
      ++pos_;
      return read_property(c == 'P', out_);
    }
    char32_t cp;
    int r = read_character_escape(cp);
    if (r < 0) return false;
    if (r > 0) {
      emit_code_point(cp);
      return true;
    }
    // Identity escapes: syntax characters always; other punctuation and non-ASCII
    // characters as Annex B reads them; an escaped ASCII letter or digit that ECMA-262 does
    // not define ("\a", "\Z", "\A", "\e", "\h") is an error, since it means something else
    // in other dialects.
    if (is_ascii_alnum(c)) {
      return fail(std::string("invalid escape \\") + static_cast<char>(c));
    }
    next(cp);
    append_literal(out_, cp);
    return true;
  }

  void emit_code_point(char32_t cp) {
    if (cp == kSurrogate) {
      out_ += "(?!)";
    } else {
      append_literal(out_, cp);
    }
  }

  // One class atom; sets is_set when it is a class escape (\d, \p{..}, ...), which cannot be
  // the end of a range. A lone surrogate escape yields kSurrogate.
  bool class_atom(char32_t& cp, bool& is_set, std::string& items) {
    is_set = false;
    if (!next(cp)) return false;
    if (cp != '\\') return true;
    if (at_end()) return fail("\\ at end of pattern");
    char32_t c = peek();
    if (c == kBadCodePoint) return fail("the pattern is not valid UTF-8");
    if (c < 0x80 && class_escape_items(static_cast<char>(c), items)) {
      ++pos_;
      is_set = true;
      return true;
    }
    if (c == 'p' || c == 'P') {
      ++pos_;
      is_set = true;
      return read_property(c == 'P', items);
    }
    if (c == 'b') {
      ++pos_;
      cp = 0x08;
      return true;
    }
    if (c == '-') {
      ++pos_;
      cp = '-';
      return true;
    }
    int r = read_character_escape(cp);
    if (r < 0) return false;
    if (r > 0) return true;
    if (is_ascii_alnum(c)) {
      return fail(std::string("invalid escape \\") + static_cast<char>(c) +
                  " in a character class");
    }
    return next(cp);
  }

  void class_item(std::string& items, char32_t cp) {
    if (cp == kSurrogate) return;  // matches nothing: contributes nothing
    append_literal(items, cp);
  }

  // A character class; pos_ is just after "[".
  bool char_class() {
    bool negated = false;
    if (!at_end() && p_[pos_] == '^') {
      negated = true;
      ++pos_;
    }
    std::string items;
    for (;;) {
      if (out_.size() + items.size() > size_limit_) return fail("the pattern is too large");
      if (at_end()) return fail("missing terminating ] for character class");
      if (p_[pos_] == ']') {
        ++pos_;
        break;
      }
      char32_t lo;
      bool lo_set;
      if (!class_atom(lo, lo_set, items)) return false;
      bool range = !at_end() && p_[pos_] == '-' && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']';
      if (!range) {
        if (!lo_set) class_item(items, lo);
        continue;
      }
      ++pos_;  // the "-"
      char32_t hi;
      bool hi_set;
      if (!class_atom(hi, hi_set, items)) return false;
      if (lo_set || hi_set) {
        // Annex B: a class escape at either end makes the "-" a literal.
        if (!lo_set) class_item(items, lo);
        append_literal(items, '-');
        if (!hi_set) class_item(items, hi);
        continue;
      }
      if (lo == kSurrogate || hi == kSurrogate) {
        return fail("character class range with a lone surrogate");
      }
      if (lo > hi) return fail("range out of order in character class");
      append_literal(items, lo);
      items += '-';
      append_literal(items, hi);
    }
    if (items.empty()) {
      out_ += negated ? "[\\u{0}-\\u{10FFFF}]" : "(?!)";
    } else {
      out_ += negated ? "[^" : "[";
      out_ += items;
      out_ += ']';
    }
    return true;
  }

  // Tries "{n}", "{n,}" or "{n,m}" at pos_ (on the "{"); leaves pos_ alone when the text is
  // not a quantifier, which makes the "{" a literal.
  bool braced_quantifier(std::string& text, bool& valid) {
    size_t save = pos_;
    valid = false;
    ++pos_;
    uint64_t min = 0, max = 0;
    if (!read_decimal(min)) {
      pos_ = save;
      return true;
    }
    bool has_max = true, open = false;
    max = min;
    if (!at_end() && p_[pos_] == ',') {
      ++pos_;
      if (!read_decimal(max)) {
        open = true;
        has_max = false;
      }
    }
    if (at_end() || p_[pos_] != '}') {
      pos_ = save;
      return true;
    }
    ++pos_;
    valid = true;
    if (has_max && max < min) return fail("numbers out of order in {} quantifier");
    // PCRE2 caps repeat counts at 65535; a larger count is refused rather than changed.
    if (min > 65535 || (has_max && max > 65535)) return fail("number too big in {} quantifier");
    text = "{" + std::to_string(min);
    if (open) {
      text += ",}";
    } else if (max != min) {
      text += "," + std::to_string(max) + "}";
    } else {
      text += "}";
    }
    return true;
  }

  bool translate() {
    std::vector<Group> stack;
    bool quantifiable = false;  // the last item may take a quantifier
    while (!at_end()) {
      if (out_.size() > size_limit_) return fail("the pattern is too large");
      char32_t c;
      if (!next(c)) return false;
      switch (c) {
        case '\\':
          if (!atom_escape(quantifiable)) return false;
          break;
        case '[':
          if (!char_class()) return false;
          quantifiable = true;
          break;
        case '(':
          if (!open_group(stack)) return false;
          quantifiable = false;
          break;
        case ')':
          if (stack.empty()) return fail("unmatched closing parenthesis");
          out_ += ')';
          quantifiable = stack.back() != Group::Lookbehind;
          stack.pop_back();
          break;
        case '|':
          out_ += '|';
          quantifiable = false;
          break;
        case '^':
        case '$':
          out_ += static_cast<char>(c);
          quantifiable = false;
          break;
        case '.':
          // Any code point but the ECMA-262 line terminators.
          out_ += "[^\\u{A}\\u{D}\\u{2028}\\u{2029}]";
          quantifiable = true;
          break;
        case '*':
        case '+':
        case '?':
          if (!quantifiable) return fail("quantifier does not follow a repeatable item");
          out_ += static_cast<char>(c);
          if (!after_quantifier()) return false;
          quantifiable = false;
          break;
        case '{': {
          --pos_;
          std::string text;
          bool valid;
          if (!braced_quantifier(text, valid)) return false;
          if (!valid) {
            ++pos_;
            append_literal(out_, '{');
            quantifiable = true;
            break;
          }
          if (!quantifiable) return fail("quantifier does not follow a repeatable item");
          out_ += text;
          if (!after_quantifier()) return false;
          quantifiable = false;
          break;
        }
        default:
          append_literal(out_, c);
          quantifiable = true;
          break;
      }
    }
    if (!stack.empty()) return fail("missing closing parenthesis");
    if (out_.size() > size_limit_) return fail("the pattern is too large");
    return true;
  }

  // After a quantifier: an optional "?" makes it lazy; another quantifier is an error (PCRE2
  // would read "a*+" as possessive, ECMA-262 refuses it).
  bool after_quantifier() {
    if (!at_end() && p_[pos_] == '?') {
      out_ += '?';
      ++pos_;
    }
    if (at_end()) return true;
    char n = p_[pos_];
    if (n == '*' || n == '+' || n == '?') return fail("nothing to repeat");
    if (n == '{') {
      std::string text;
      bool valid;
      size_t save = pos_;
      if (!braced_quantifier(text, valid)) return false;
      pos_ = save;
      if (valid) return fail("nothing to repeat");
    }
    return true;
  }

  // pos_ is just after "(".
  bool open_group(std::vector<Group>& stack) {
    if (stack.size() >= 200) return fail("parentheses are too deeply nested");
    if (at_end() || p_[pos_] != '?') {
      out_ += '(';
      stack.push_back(Group::Plain);
      return true;
    }
    if (lookahead_is("?:")) {
      pos_ += 2;
      out_ += "(?:";
      stack.push_back(Group::Plain);
    } else if (lookahead_is("?=") || lookahead_is("?!")) {
      out_ += '(';
      out_ += p_.substr(pos_, 2);
      pos_ += 2;
      stack.push_back(Group::Lookahead);
    } else if (lookahead_is("?<=") || lookahead_is("?<!")) {
      out_ += '(';
      out_ += p_.substr(pos_, 3);
      pos_ += 3;
      stack.push_back(Group::Lookbehind);
    } else if (lookahead_is("?<")) {
      pos_ += 2;
      std::string name;
      if (!read_group_name(name)) return false;
      // Names are renumbered so that any ECMA-262 identifier fits PCRE2's name rules.
      auto it = names_.find(name);
      if (it == names_.end()) return fail("invalid group name");
      out_ += "(?<n" + std::to_string(it->second) + ">";
      stack.push_back(Group::Plain);
    } else {
      return fail("invalid group: only (?:, (?=, (?!, (?<=, (?<! and (?<name> are allowed");
    }
    return true;
  }

  std::string scratch_;
};

// ---------------------------------------------------------------------------------------
// Per-thread scratch for searches: one match data block (a single ovector pair serves every
// pattern, since a search needs no captures; PCRE2 keeps its backtracking frames in it, so
// reuse avoids an allocation per search), one match context whose limits are set for each
// search, and one JIT stack for ordinary subjects. A search whose subject needs a bigger
// JIT stack gets one of its own, released when the search ends, so that a thread does not
// keep the memory of its largest value.

constexpr size_t kJitStackStart = 32 * 1024;

struct SearchScratch {
  pcre2_match_data* match_data = nullptr;
  pcre2_match_context* match_context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  size_t jit_stack_size = 0;
  ~SearchScratch() {
    if (match_data) pcre2_match_data_free(match_data);
    if (match_context) pcre2_match_context_free(match_context);
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
  }
};

SearchScratch& scratch() {
  thread_local SearchScratch s;
  return s;
}

// The thread's JIT stack for searches that need at most `size` bytes (made on first use,
// remade when a larger ordinary size is asked for).
pcre2_jit_stack* jit_stack_for_thread(void* data) {
  size_t size = *static_cast<const size_t*>(data);
  SearchScratch& s = scratch();
  if (s.jit_stack && s.jit_stack_size < size) {
    pcre2_jit_stack_free(s.jit_stack);
    s.jit_stack = nullptr;
  }
  if (!s.jit_stack) {
    s.jit_stack = pcre2_jit_stack_create(kJitStackStart, size, nullptr);
    s.jit_stack_size = s.jit_stack ? size : 0;
  }
  return s.jit_stack;  // null falls back to PCRE2's small machine-stack area
}

// A JIT stack made for one large search and freed after it; null when none was needed.
pcre2_jit_stack* dedicated_jit_stack(size_t size, size_t ordinary) {
  if (size <= ordinary) return nullptr;
  return pcre2_jit_stack_create(kJitStackStart, size, nullptr);
}

uint64_t saturated_sum(uint64_t base, uint64_t per_byte, size_t length, uint64_t max) {
  if (per_byte != 0 && length > (max - std::min(base, max)) / per_byte) return max;
  return std::min(max, base + per_byte * length);
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

struct EcmaRegex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;
  RegexLimits limits;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

Result<std::string, std::string> translate_ecma_pattern(std::string_view pattern,
                                                       size_t size_limit) {
  std::string out, error;
  Translator t(pattern, size_limit);
  if (!t.run(out, error)) return make_err(std::move(error));
  return out;
}

namespace {

// Compiles a translated pattern with the options that give PCRE2 the ECMA-262 behaviours
// the translation leaves to it; null with the message on failure.
pcre2_code* compile_translated(const std::string& pcre, std::string& error) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) {
    error = "out of memory";
    return nullptr;
  }
  pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  const uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                           PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
                           PCRE2_NEVER_BACKSLASH_C;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre.data()), pcre.size(),
                                   options, &error_code, &error_offset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) error = pcre2_message(error_code);
  return code;
}

}  // namespace

Result<EcmaRegex, std::string> EcmaRegex::compile(std::string_view pattern,
                                                  const RegexLimits& limits) {
  auto translated = translate_ecma_pattern(pattern, limits.program_size_limit);
  if (!translated.ok()) return make_err(std::move(translated.error()));

  auto impl = std::make_shared<Impl>();
  impl->pattern.assign(pattern);
  std::string error;
  impl->code = compile_translated(translated.value(), error);
  if (!impl->code) return make_err(std::move(error));

  // JIT is an optimisation: when it is unavailable the interpreter runs the same pattern.
  (void)pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);

  impl->limits = limits;

  EcmaRegex regex;
  regex.impl_ = std::move(impl);
  return regex;
}

SearchLimits search_limits(const RegexLimits& limits, size_t subject_length) {
  constexpr uint64_t kU32 = UINT32_MAX;
  SearchLimits out;
  out.match_limit = static_cast<uint32_t>(
      saturated_sum(limits.match_limit, limits.match_limit_per_byte, subject_length, kU32));
  out.depth_limit = static_cast<uint32_t>(
      saturated_sum(limits.depth_limit, limits.depth_limit_per_byte, subject_length, kU32));
  uint64_t heap_bytes = saturated_sum(0, limits.heap_bytes_per_byte, subject_length, kU32 * 1024);
  out.heap_limit_kib = static_cast<uint32_t>(
      saturated_sum(limits.heap_limit_kib, 1, heap_bytes / 1024, kU32));
  out.jit_stack = static_cast<size_t>(
      saturated_sum(0, limits.jit_stack_bytes_per_byte, subject_length, limits.jit_stack_max));
  out.jit_stack = std::min(std::max(out.jit_stack, limits.jit_stack_min), limits.jit_stack_max);
  return out;
}

bool EcmaRegex::search(std::string_view subject) const {
  return search_within_limits(subject).value_or(false);
}

std::optional<bool> EcmaRegex::search_within_limits(std::string_view subject) const {
  if (!impl_) return false;
  SearchScratch& s = scratch();
  if (!s.match_data) {
    s.match_data = pcre2_match_data_create(1, nullptr);
    if (!s.match_data) return std::nullopt;
  }
  if (!s.match_context) {
    s.match_context = pcre2_match_context_create(nullptr);
    if (!s.match_context) return std::nullopt;
  }
  const SearchLimits limits = search_limits(impl_->limits, subject.size());
  pcre2_set_match_limit(s.match_context, limits.match_limit);
  pcre2_set_depth_limit(s.match_context, limits.depth_limit);
  pcre2_set_heap_limit(s.match_context, limits.heap_limit_kib);
  // Ordinary subjects share the thread's stack, sized for the regex's smallest search.
  size_t ordinary = std::min(impl_->limits.jit_stack_min, impl_->limits.jit_stack_max);
  pcre2_jit_stack* own_stack = dedicated_jit_stack(limits.jit_stack, ordinary);
  if (own_stack) {
    pcre2_jit_stack_assign(s.match_context, nullptr, own_stack);
  } else {
    pcre2_jit_stack_assign(s.match_context, jit_stack_for_thread, &ordinary);
  }
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       0, 0, s.match_data, s.match_context);
  if (own_stack) pcre2_jit_stack_free(own_stack);
  // rc == 0 means a match whose captures did not fit the single pair: still a match.
  if (rc >= 0) return true;
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
      return std::nullopt;
    default:
      return false;  // no match, or a subject that is not UTF-8
  }
}

bool is_ecma_regex(std::string_view pattern) {
  auto translated = translate_ecma_pattern(pattern);
  if (!translated.ok()) return false;
  std::string error;
  pcre2_code* code = compile_translated(translated.value(), error);
  if (!code) return false;
  pcre2_code_free(code);
  return true;
}

const std::string& EcmaRegex::pattern() const {
  static const std::string empty;
  return impl_ ? impl_->pattern : empty;
}

}  // namespace vo

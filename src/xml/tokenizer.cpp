// Pull tokenizer over an in-memory XML body.
#include "xml/tokenizer.h"

#include <algorithm>

namespace vo {

namespace {

// Only the four XML white-space bytes count here. body.cpp tests text for Unicode White_Space
// instead.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a name inside a tag.
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

}  // namespace

// The reader keeps a view of the input, and every event's name, text and attribute views point
// into it. The input must therefore outlive the reader and its events.
XmlReader::XmlReader(std::string_view input) : in_(input) {
  // A UTF-8 byte-order mark at the very start is not content.
  if (in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Replaces the event with an Error naming the byte offset. Setting done_ makes every later next()
// return this same event.
void XmlReader::fail(std::string message) {
  ev_ = XmlEvent{};
  ev_.kind = XmlEventKind::Error;
  ev_.error = std::move(message) + " at byte " + std::to_string(pos_);
  done_ = true;
}

// On failure, found is left untouched and false is returned.
bool XmlReader::skip_to(std::string_view terminator, size_t from, size_t& found) {
  size_t at = in_.find(terminator, from);
  if (at == std::string_view::npos) return false;
  found = at;
  return true;
}

// Produces one event per call into ev_, which the next call overwrites. After End or Error, the
// same final event is returned again.
const XmlEvent& XmlReader::next() {
  if (done_) return ev_;
  ev_.attributes.clear();
  ev_.name = {};
  ev_.text = {};
  ev_.error.clear();
  if (pos_ >= in_.size()) {
    ev_.kind = XmlEventKind::End;
    done_ = true;
    return ev_;
  }
  char c = in_[pos_];
  if (c == '<') {
    read_markup();
    return ev_;
  }
  if (c == '&') {
    // A reference must close with ";" before the next "&" or "<".
    size_t end = in_.find_first_of(";&<", pos_ + 1);
    if (end == std::string_view::npos || in_[end] != ';') {
      fail("unterminated reference");
      return ev_;
    }
    ev_.kind = XmlEventKind::Reference;
    ev_.name = in_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    return ev_;
  }
  // Raw text runs up to the next "<" or "&" or the end of the input. It is not decoded here.
  size_t end = in_.find_first_of("<&", pos_);
  if (end == std::string_view::npos) end = in_.size();
  ev_.kind = XmlEventKind::Text;
  ev_.text = in_.substr(pos_, end - pos_);
  pos_ = end;
  return ev_;
}

void XmlReader::read_markup() {
  std::string_view rest = in_.substr(pos_);
  size_t found = 0;
  // The specific "<!--" and "<![CDATA[" checks must come before the general "<!" check, which
  // would otherwise swallow them.
  if (rest.starts_with("<!--")) {
    if (!skip_to("-->", pos_ + 4, found)) return fail("unterminated comment");
    ev_.kind = XmlEventKind::Comment;
    ev_.text = in_.substr(pos_ + 4, found - pos_ - 4);
    pos_ = found + 3;
    return;
  }
  if (rest.starts_with("<![CDATA[")) {
    if (!skip_to("]]>", pos_ + 9, found)) return fail("unterminated CDATA section");
    ev_.kind = XmlEventKind::CData;
    ev_.text = in_.substr(pos_ + 9, found - pos_ - 9);
    pos_ = found + 3;
    return;
  }
  if (rest.starts_with("<!")) {
    // Document type declaration: skip it whole, internal subset and quoted texts included;
    // nothing in it is processed.
    size_t i = pos_ + 2;
    // The bracket depth keeps a ">" inside an internal subset from ending the declaration. The
    // quote state does the same for quoted literals.
    int brackets = 0;
    char quote = 0;
    for (; i < in_.size(); ++i) {
      char c = in_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        break;
      }
    }
    if (i >= in_.size()) return fail("unterminated document type declaration");
    ev_.kind = XmlEventKind::DocType;
    ev_.text = in_.substr(pos_ + 2, i - pos_ - 2);
    pos_ = i + 1;
    return;
  }
  if (rest.starts_with("<?")) {
    if (!skip_to("?>", pos_ + 2, found)) return fail("unterminated processing instruction");
    std::string_view body = in_.substr(pos_ + 2, found - pos_ - 2);
    // "<?xml version=...?>" is a Declaration. "<?xml-stylesheet ...?>" is a processing
    // instruction, because the character after "xml" must be white space or the end.
    bool is_decl = body.starts_with("xml") && (body.size() == 3 || is_space(body[3]));
    ev_.kind = is_decl ? XmlEventKind::Declaration : XmlEventKind::ProcessingInstruction;
    ev_.text = body;
    pos_ = found + 2;
    return;
  }
  if (rest.starts_with("</")) return read_end_tag();
  read_tag();
}

void XmlReader::read_end_tag() {
  // Trailing spaces are trimmed from the name. It must then equal the innermost open element's
  // full qualified name, prefix included.
  size_t close = in_.find('>', pos_ + 2);
  if (close == std::string_view::npos) return fail("unterminated end tag");
  std::string_view name = in_.substr(pos_ + 2, close - pos_ - 2);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  if (open_.empty()) return fail("end tag </" + std::string(name) + "> without an open element");
  if (name != open_.back()) {
    return fail("end tag </" + std::string(name) + "> does not match <" +
                std::string(open_.back()) + ">");
  }
  open_.pop_back();
  ev_.kind = XmlEventKind::EndTag;
  ev_.name = name;
  pos_ = close + 1;
}

void XmlReader::read_tag() {
  // Find the tag's closing ">" outside quoted attribute values.
  size_t i = pos_ + 1;
  char quote = 0;
  for (; i < in_.size(); ++i) {
    char c = in_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= in_.size()) return fail("unterminated tag");
  size_t close = i;
  // The tag is empty when "/" directly precedes ">". The length check keeps "<>" from reading
  // before the tag; "<>" then fails as a tag without a name.
  bool empty = close > pos_ + 1 && in_[close - 1] == '/';
  size_t content_end = empty ? close - 1 : close;
  size_t name_end = pos_ + 1;
  while (name_end < content_end && !ends_name(in_[name_end])) ++name_end;
  std::string_view name = in_.substr(pos_ + 1, name_end - pos_ - 1);
  if (name.empty()) return fail("tag without a name");
  ev_.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag;
  ev_.name = name;
  read_attributes(name_end, content_end);
  if (!empty) {
    // The open-element stack is bounded, so deep input fails instead of growing it.
    if (open_.size() >= kMaxOpenElements) return fail("elements nested too deeply");
    // The stored view is what read_end_tag matches the next end tag against.
    open_.push_back(name);
  }
  pos_ = close + 1;
}

void XmlReader::read_attributes(size_t from, size_t end) {
  // A malformed attribute (no "=", a value without quotes, a repeated name) is skipped and
  // the rest of the list is still read.
  size_t i = from;
  while (i < end) {
    while (i < end && is_space(in_[i])) ++i;
    if (i >= end) break;
    size_t name_start = i;
    while (i < end && !ends_name(in_[i])) ++i;
    std::string_view name = in_.substr(name_start, i - name_start);
    if (name.empty()) {  // a stray "=", "/" or "<": step over it
      ++i;
      continue;
    }
    size_t j = i;
    while (j < end && is_space(in_[j])) ++j;
    if (j >= end || in_[j] != '=') {
      i = j;  // no "=": the name stands alone and is dropped
      continue;
    }
    ++j;
    while (j < end && is_space(in_[j])) ++j;
    if (j >= end || (in_[j] != '"' && in_[j] != '\'')) {
      // A value without quotes: drop it up to the next white space.
      while (j < end && !is_space(in_[j])) ++j;
      i = j;
      continue;
    }
    char quote = in_[j];
    size_t value_end = in_.find(quote, j + 1);
    // A quote that is not closed before the tag's end stops reading any further attributes.
    if (value_end == std::string_view::npos || value_end >= end) break;
    std::string_view value = in_.substr(j + 1, value_end - j - 1);
    i = value_end + 1;
    // With a repeated name, the first occurrence is the one kept.
    bool repeated = std::any_of(ev_.attributes.begin(), ev_.attributes.end(),
                                [&](const XmlAttribute& a) { return a.name == name; });
    if (!repeated) ev_.attributes.push_back({name, value});
  }
}

}  // namespace vo

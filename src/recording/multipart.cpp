// The multipart/form-data splitter and the header-block parser of its parts.
#include "recording/multipart.h"

#include <cstring>  // std::memchr, std::memcmp, memmem (a GNU extension: linear-time search)

#include "text/unicode.h"  // trim_white_space
#include "text/utf8.h"     // is_utf8, utf8_lossy

namespace vo {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

// The first occurrence of `needle` in `haystack` at or after `from`. Most contents hold
// the needle's first byte seldom, so memchr finds the candidates at memory speed and each
// is compared whole; once candidates come more often than one per 32 bytes searched (a
// body built of dashes, say), glibc's memmem takes over for the rest, which keeps the
// search linear in the haystack whatever the needle and the body.
std::optional<size_t> find_bytes(std::string_view haystack, std::string_view needle,
                                 size_t from) {
  if (from > haystack.size() || haystack.size() - from < needle.size()) return std::nullopt;
  if (needle.empty()) return from;
  const char* const base = haystack.data();
  const char* p = base + from;
  const char* const last = base + haystack.size() - needle.size();  // the last start
  if (needle.size() <= 128) {
    size_t misses = 0;
    while (p <= last) {
      const void* hit = std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1);
      if (hit == nullptr) return std::nullopt;
      const char* at = static_cast<const char*>(hit);
      if (std::memcmp(at, needle.data(), needle.size()) == 0) {
        return static_cast<size_t>(at - base);
      }
      p = at + 1;
      if (++misses > 16 + static_cast<size_t>(p - (base + from)) / 32) break;
    }
    if (p > last) return std::nullopt;
  }
  const void* hit =
      memmem(p, static_cast<size_t>(base + haystack.size() - p), needle.data(), needle.size());
  if (hit == nullptr) return std::nullopt;
  return static_cast<size_t>(static_cast<const char*>(hit) - base);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The "tchar" set of RFC 9110 field names.
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const MultipartHeader* find_header(const MultipartHeader* headers, size_t count,
                                   std::string_view name) {
  for (size_t i = 0; i < count; ++i) {
    if (ascii_iequals(headers[i].name, name)) return &headers[i];
  }
  return nullptr;
}

}  // namespace

HeaderBlockStatus parse_header_block(std::string_view block, MultipartHeaders& headers,
                                     size_t& count) {
  count = 0;
  const size_t n = block.size();
  size_t i = 0;
  // Each turn consumes one line or ends the parse, so the loop is bounded by the block.
  for (;;) {
    if (i >= n) return HeaderBlockStatus::Incomplete;
    // The empty line that ends the block.
    if (block[i] == '\n') return HeaderBlockStatus::Complete;
    if (block[i] == '\r') {
      if (i + 1 >= n) return HeaderBlockStatus::Incomplete;
      return block[i + 1] == '\n' ? HeaderBlockStatus::Complete : HeaderBlockStatus::Error;
    }
    if (count == kMaxPartHeaders) return HeaderBlockStatus::Error;
    // A line opening with a blank continues the previous one: obsolete folding, refused.
    if (is_blank(block[i])) return HeaderBlockStatus::Error;

    const size_t name_start = i;
    while (i < n && is_token_char(static_cast<unsigned char>(block[i]))) ++i;
    if (i >= n) return HeaderBlockStatus::Incomplete;
    if (block[i] != ':' || i == name_start) return HeaderBlockStatus::Error;
    const std::string_view name = block.substr(name_start, i - name_start);
    ++i;  // ':'

    while (i < n && is_blank(block[i])) ++i;
    // A value takes any byte but CR and LF. Refusing a stray control byte would end the
    // walk over the whole body at this part and lose every later part, where the byte
    // only spoils the one value it sits in.
    const size_t value_start = i;
    while (i < n && block[i] != '\r' && block[i] != '\n') ++i;
    if (i >= n) return HeaderBlockStatus::Incomplete;
    size_t value_end = i;
    while (value_end > value_start && is_blank(block[value_end - 1])) --value_end;
    if (block[i] == '\r') {
      if (i + 1 >= n) return HeaderBlockStatus::Incomplete;
      if (block[i + 1] != '\n') return HeaderBlockStatus::Error;
      i += 2;
    } else {
      i += 1;  // a bare LF ends the line as well
    }
    headers[count++] = MultipartHeader{name, block.substr(value_start, value_end - value_start)};
  }
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::optional<size_t> find_multipart_delimiter(const MultipartReader& reader, size_t from) {
  // A delimiter is "--" and the boundary; the boundary of RFC 2046 has at most 70 bytes,
  // so the needle is put together on the stack unless a caller's boundary is longer.
  const std::string_view boundary = reader.boundary;
  char local[128];
  std::string heap;
  char* needle = local;
  const size_t needle_size = boundary.size() + 2;
  if (needle_size > sizeof(local)) {
    heap.resize(needle_size);
    needle = heap.data();
  }
  needle[0] = '-';
  needle[1] = '-';
  if (!boundary.empty()) std::memcpy(needle + 2, boundary.data(), boundary.size());
  return find_bytes(reader.body, std::string_view(needle, needle_size), from);
}

std::variant<DispositionNames, MultipartError> content_disposition_names(
    const MultipartHeader* headers, size_t count) {
  const MultipartHeader* header = find_header(headers, count, "content-disposition");
  if (header == nullptr) return MultipartError::NoDisposition;
  const std::string_view value = header->value;
  if (!is_utf8(value)) return MultipartError::DispositionNotUtf8;

  DispositionNames names;
  size_t start = 0;
  // One piece per ";" (quotes are not looked at): bounded by the value's length.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = trim_white_space(value.substr(start, end - start));
    if (piece.size() >= 5 && piece.substr(0, 5) == "name=") {
      names.name = strip_quotes(piece.substr(5));
    } else if (piece.size() >= 9 && piece.substr(0, 9) == "filename=") {
      names.filename = strip_quotes(piece.substr(9));
    }
    start = end + 1;
  }
  return names;
}

void part_content_type(MultipartPart& part) {
  part.has_content_type = false;
  part.content_type_decoded = false;
  part.content_type_text.clear();
  const MultipartHeader* header =
      find_header(part.headers.data(), part.header_count, "content-type");
  if (header == nullptr) return;
  part.has_content_type = true;
  part.content_type_bytes = header->value;
  if (!is_utf8(header->value)) {
    part.content_type_text = utf8_lossy(header->value);
    part.content_type_decoded = true;
  }
}

MultipartStep next_multipart_part(MultipartReader& reader) {
  const std::string_view body = reader.body;
  const size_t size = body.size();
  if (reader.position >= size) return MultipartEnd{};

  // The delimiter that opens this part; a preamble before it is skipped.
  const std::optional<size_t> opening = find_multipart_delimiter(reader, reader.position);
  if (!opening) return MultipartError::NoDelimiter;
  size_t pos = *opening + 2 + reader.boundary.size();
  reader.position = pos;

  // The closing delimiter: whatever follows it is never read.
  if (size - pos >= 2 && body[pos] == '-' && body[pos + 1] == '-') {
    reader.position = size;
    return MultipartEnd{};
  }

  while (pos < size && is_blank(body[pos])) ++pos;
  if (size - pos < 2 || body.substr(pos, 2) != kCrlf) return MultipartError::BadDelimiterLine;
  pos += 2;
  reader.position = pos;

  // The header block runs up to and including the first blank line anywhere after it.
  if (size - pos < 4) return MultipartError::IncompleteHeaderBlock;
  const std::optional<size_t> blank = find_bytes(body, kBlankLine, pos);
  if (!blank) return MultipartError::IncompleteHeaderBlock;
  const size_t content_start = *blank + kBlankLine.size();

  MultipartPart part;
  switch (parse_header_block(body.substr(pos, content_start - pos), part.headers,
                             part.header_count)) {
    case HeaderBlockStatus::Complete:
      break;
    case HeaderBlockStatus::Incomplete:
      return MultipartError::IncompleteHeaderBlock;
    case HeaderBlockStatus::Error:
      return MultipartError::MalformedHeaderBlock;
  }

  auto names = content_disposition_names(part.headers.data(), part.header_count);
  if (const MultipartError* error = std::get_if<MultipartError>(&names)) return *error;
  part.name = std::get<DispositionNames>(names).name;
  part.filename = std::get<DispositionNames>(names).filename;

  // The next delimiter ends the content; a last part without one is lost.
  const std::optional<size_t> closing = find_multipart_delimiter(reader, content_start);
  if (!closing) return MultipartError::NoDelimiter;
  size_t content_end = *closing;
  if (content_end >= 2 && body.substr(content_end - 2, 2) == kCrlf) content_end -= 2;
  if (content_end < content_start) content_end = content_start;
  part.body = body.substr(content_start, content_end - content_start);

  // The next call starts at this delimiter and finds it first.
  reader.position = *closing;
  part_content_type(part);
  return part;
}

}  // namespace vo

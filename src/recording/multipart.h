// The multipart/form-data splitter: cuts a request body into its parts one call at a time,
// every part referring into the body, nothing copied.
#pragma once

#include <array>        // std::array
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <variant>      // std::variant

namespace vo {

// One header line of a part: the name as written (case kept) and the value bytes without
// the spaces and tabs around them. Both point into the body.
struct MultipartHeader {
  std::string_view name;
  std::string_view value;
};

// A part's header block holds at most this many lines; more is a malformed block.
inline constexpr size_t kMaxPartHeaders = 32;

using MultipartHeaders = std::array<MultipartHeader, kMaxPartHeaders>;

// The state of one walk over one body. Create it with position 0 and call
// next_multipart_part until it gives the end or an error; after an error, drop it.
struct MultipartReader {
  std::string_view body;      // borrowed, never changed
  std::string_view boundary;  // without the leading "--"
  size_t position = 0;        // where the next search starts
};

enum class MultipartError : uint8_t {
  NoDelimiter = 0,            // no delimiter at the start of a part or after its headers
  BadDelimiterLine = 1,       // the delimiter line does not end in CRLF (after blanks)
  IncompleteHeaderBlock = 2,  // no blank line after the headers, or the block is cut short
  MalformedHeaderBlock = 3,   // a header line that is not a field line, or more than 32
  DispositionNotUtf8 = 4,     // the Content-Disposition value is not UTF-8
  NoDisposition = 5,          // the part has no Content-Disposition header
};

// One part. Every view points into the body the reader walks; only a Content-Type value
// that is not UTF-8 gets a decoded copy of its own.
struct MultipartPart {
  MultipartHeaders headers{};
  size_t header_count = 0;
  std::string_view body;                    // the content, less one CRLF before the delimiter
  std::optional<std::string_view> name;     // from Content-Disposition
  std::optional<std::string_view> filename;

  // The first Content-Type value read as UTF-8, invalid sequences as U+FFFD; absent
  // without such a header.
  std::optional<std::string_view> content_type() const {
    if (!has_content_type) return std::nullopt;
    return content_type_decoded ? std::string_view(content_type_text) : content_type_bytes;
  }

  // Filled by part_content_type's caller; read through content_type(). The decoded copy
  // is only made for a value that is not UTF-8, so a moved part never dangles.
  std::string_view content_type_bytes;
  std::string content_type_text;
  bool has_content_type = false;
  bool content_type_decoded = false;
};

struct MultipartEnd {};

// What one step of the walk gives.
using MultipartStep = std::variant<MultipartEnd, MultipartPart, MultipartError>;

// The next part, the end (also after the closing delimiter, and on every call after
// that), or the error that stops the walk. Advances the reader's position.
MultipartStep next_multipart_part(MultipartReader& reader);

// The offset of the first "--" + boundary at or after `from`, found anywhere in the body;
// absent when there is none.
std::optional<size_t> find_multipart_delimiter(const MultipartReader& reader, size_t from);

// Name and filename from the first Content-Disposition header (name compared without
// regard to ASCII case), or NoDisposition / DispositionNotUtf8.
struct DispositionNames {
  std::optional<std::string_view> name;
  std::optional<std::string_view> filename;
};
std::variant<DispositionNames, MultipartError> content_disposition_names(
    const MultipartHeader* headers, size_t count);

// Fills the part's content type from the first Content-Type header of its list.
void part_content_type(MultipartPart& part);

// The text without every double quote at its start and at its end.
std::string_view strip_quotes(std::string_view text);

// The header-block parser: field lines (name ":" value) up to the first empty line.
enum class HeaderBlockStatus : uint8_t { Complete, Incomplete, Error };
// Parses the lines of `block` into `headers`; `count` is how many were found. More than
// kMaxPartHeaders lines, a line that is not a field line, obsolete line folding and a CR
// not followed by LF are errors; a value takes every other byte, NUL and other controls
// included. A block that ends before its empty line is incomplete. Lines may end in CRLF
// or a bare LF.
HeaderBlockStatus parse_header_block(std::string_view block, MultipartHeaders& headers,
                                     size_t& count);

}  // namespace vo

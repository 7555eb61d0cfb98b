// UTF-8 checks and lossy decoding: the one place that decides what a valid sequence is.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

namespace vo {

// Where a byte string stops being UTF-8: the bytes before valid_up_to are valid; the
// invalid sequence that follows is error_len bytes long, or error_len is absent when the
// text ends inside a sequence that was valid so far.
struct Utf8Error {
  size_t valid_up_to = 0;
  std::optional<uint8_t> error_len;
  bool operator==(const Utf8Error&) const = default;
};

// Nothing when the bytes are UTF-8, else where they stop being so.
std::optional<Utf8Error> check_utf8(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) { return !check_utf8(bytes).has_value(); }

// Appends the bytes read as UTF-8, each maximal invalid subsequence replaced by one
// U+FFFD (the replacement the WHATWG decoder and Python's "replace" make).
void append_utf8_lossy(std::string_view bytes, std::string& out);
std::string utf8_lossy(std::string_view bytes);

// Marks a byte that starts no valid sequence in what next_code_point returns.
inline constexpr char32_t kInvalidUtf8Byte = 0x80000000;

// Decodes the code point at bytes[pos] (pos < size) and advances pos past it. A byte that
// starts no valid sequence gives kInvalidUtf8Byte | byte and advances one byte, so callers
// walking unchecked text make progress and can keep every byte.
char32_t next_code_point(std::string_view bytes, size_t& pos);

// Appends the UTF-8 form of a code point (no check for surrogates).
void append_utf8(char32_t cp, std::string& out);

}  // namespace vo

// Description text from its sources: reading a file whole, decoding downloaded bytes,
// and the file-name rule that decides which reader to try first.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vo {

struct ReadError {
  // "No such file or directory (os error 2)", "stream did not contain valid UTF-8", ...
  std::string text;
  // The file, or a directory on its path, does not exist.
  bool not_found = false;
};

// Reads the whole file at `path` and requires it to be UTF-8.
Result<std::string, ReadError> read_text_file(std::string_view path);

// An operating-system error number as text: its description and " (os error {n})".
std::string os_error_text(int error_number);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when the last file-name component of `path` has the extension "yml" or "yaml",
// compared exactly. Trailing "/" and "." components are skipped; a last component ".."
// has no file name; a name whose only dot is its first character has no extension.
bool has_yaml_extension(std::string_view path);

}  // namespace vo

// Description text from its sources: reading a file whole, decoding downloaded bytes,
// and the file-name rule that decides which reader to try first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vo {

// A description file larger than this is refused before anything is read.
inline constexpr size_t kMaxDescriptionFileBytes = size_t{256} << 20;

struct ReadError {
  // "No such file or directory (os error 2)", "not a regular file",
  // "stream did not contain valid UTF-8", ...
  std::string text;
  // The file, or a directory on its path, does not exist.
  bool not_found = false;
  // The read was given up because the caller's interruption check said so after a
  // system call was interrupted by a signal; the caller has its own reason pending.
  bool interrupted = false;
};

// Asked after a system call was interrupted by a signal: true gives the read up, false
// retries the call. The context is passed back as given.
struct InterruptCheck {
  bool (*check)(void* context) = nullptr;
  void* context = nullptr;
};

// The whole content of the regular file at `path`, at most max_bytes long. Anything else
// (a directory, a FIFO, a device such as /dev/zero) is refused without being read, so a
// read never blocks and never runs without end; a file that grows past the cap while it
// is read is refused too.
Result<std::string, ReadError> read_regular_file(std::string_view path, size_t max_bytes,
                                                 InterruptCheck interrupt = {});

// read_regular_file with the description cap, requiring the bytes to be UTF-8.
Result<std::string, ReadError> read_text_file(std::string_view path, InterruptCheck interrupt = {},
                                              size_t max_bytes = kMaxDescriptionFileBytes);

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

// Reading description files and decoding downloaded text.
#include "fetch/source_text.h"

#include <fcntl.h>   // open
#include <unistd.h>  // read, close

#include <cerrno>
#include <cstdint>
#include <cstring>  // strerror_r
#include <vector>

#include "text/utf8.h"  // is_utf8, utf8_lossy

namespace vo {

namespace {

// strerror_r comes in two flavours; each overload takes the one this C library has.
[[maybe_unused]] const char* error_text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_text_of(const char* result, const char*) { return result; }

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  buffer[0] = '\0';
  const char* text = error_text_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

bool is_valid_utf8(std::string_view bytes) { return is_utf8(bytes); }

std::string decode_utf8_lossy(std::string_view bytes) { return utf8_lossy(bytes); }

Result<std::string, ReadError> read_text_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return make_err(ReadError{"file name contained an unexpected NUL byte", false});
  }
  const std::string owned(path);
  int fd;
  do {
    fd = ::open(owned.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    return make_err(ReadError{os_error_text(e), e == ENOENT});
  }
  std::string text;
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return make_err(ReadError{os_error_text(e), e == ENOENT});
    }
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return make_err(ReadError{"stream did not contain valid UTF-8", false});
  return text;
}

bool has_yaml_extension(std::string_view path) {
  // The last component that is neither empty nor ".".
  std::string_view name;
  size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return false;
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    name = path.substr(start, end - start);
    if (name != ".") break;
    // A "." that is the whole text, or its leading component, names no file.
    if (start == 0) return false;
    end = start;
  }
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == "yaml" || extension == "yml";
}

}  // namespace vo

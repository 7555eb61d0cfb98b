// Reading description files (regular files only, with a size cap) and decoding downloaded
// text.
#include "fetch/source_text.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // read, close

#include <algorithm>  // std::min, std::max
#include <cerrno>
#include <cstdint>
#include <cstring>  // strerror_r

#include "text/utf8.h"  // is_utf8, utf8_lossy

namespace vo {

namespace {

// strerror_r comes in two flavours; each overload takes the one this C library has.
[[maybe_unused]] const char* error_text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_text_of(const char* result, const char*) { return result; }

constexpr size_t kReadChunk = size_t{1} << 16;

// "256 MiB" for whole mebibytes, "1000 bytes" otherwise.
std::string size_text(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  buffer[0] = '\0';
  const char* text = error_text_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

bool is_valid_utf8(std::string_view bytes) { return is_utf8(bytes); }

std::string decode_utf8_lossy(std::string_view bytes) { return utf8_lossy(bytes); }

Result<std::string, ReadError> read_regular_file(std::string_view path, size_t max_bytes,
                                                 InterruptCheck interrupt) {
  max_bytes = std::min(max_bytes, SIZE_MAX - 1);  // room for the byte that shows growth
  if (path.find('\0') != std::string_view::npos) {
    return make_err(ReadError{"file name contained an unexpected NUL byte", false, false});
  }
  // Asked after EINTR: the caller may want to give up (a pending KeyboardInterrupt).
  auto given_up = [&]() { return interrupt.check != nullptr && interrupt.check(interrupt.context); };
  const auto interrupted = []() { return make_err(ReadError{"interrupted", false, true}); };
  const auto os_error = [](int e) { return make_err(ReadError{os_error_text(e), e == ENOENT, false}); };

  const std::string owned(path);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  int raw;
  for (;;) {
    raw = ::open(owned.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (raw >= 0 || errno != EINTR) break;
    if (given_up()) return interrupted();
  }
  if (raw < 0) return os_error(errno);
  const FileDescriptor fd(raw);

  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  // A directory keeps the answer reading it would give.
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return make_err(ReadError{"not a regular file", false, false});
  const auto too_large = [&]() {
    return make_err(ReadError{"the file is larger than " + size_text(max_bytes), false, false});
  };
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > max_bytes) return too_large();

  // The size is only a hint: the file may change while it is read. Reading stops one byte
  // past the cap at most.
  std::string content;
  content.resize(std::min(static_cast<size_t>(info.st_size), max_bytes) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (filled > max_bytes) return too_large();
      content.resize(std::min(max_bytes + 1, filled + std::max(filled, kReadChunk)));
    }
    const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) return os_error(errno);
      if (given_up()) return interrupted();
      continue;
    }
    filled += static_cast<size_t>(n);
  }
  if (filled > max_bytes) return too_large();
  content.resize(filled);
  return content;
}

Result<std::string, ReadError> read_text_file(std::string_view path, InterruptCheck interrupt,
                                              size_t max_bytes) {
  auto content = read_regular_file(path, max_bytes, interrupt);
  if (!content.ok()) return content;
  if (!is_valid_utf8(*content)) {
    return make_err(ReadError{"stream did not contain valid UTF-8", false, false});
  }
  return content;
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

// Structural "$ref" resolution across the description and the local files it names.
#include "openapi/references.h"

#include <fcntl.h>     // open, O_*
#include <sys/stat.h>  // fstat, S_ISREG
#include <unistd.h>    // read, close, getcwd

#include <cerrno>   // errno, EINTR
#include <climits>  // PATH_MAX
#include <utility>  // std::move

#include "json/pointer.h"  // pointer_get
#include "json/writer.h"   // write_json
#include "text/utf8.h"     // utf8_lossy

namespace vo {

namespace {

// The path less its last component: "/a/b.json" -> "/a", "b.json" -> "", "/b.json" -> "/".
// Nothing for the empty path and for "/" alone, which have no parent.
std::optional<std::string> parent_of(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return std::nullopt;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return std::string();
  size_t keep = slash;
  while (keep > 0 && path[keep - 1] == '/') --keep;
  if (keep == 0) return std::string("/");
  return std::string(path.substr(0, keep));
}

std::string current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return std::string(buffer);
}

std::string join_file_path(std::string_view base, std::string_view file) {
  if (!file.empty() && file[0] == '/') return std::string(file);
  std::string path(base);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(file);
  return path;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole content of a regular file of at most kMaxReferencedFileBytes; nothing for
// anything else. O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
std::optional<std::string> read_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kMaxReferencedFileBytes) {
    return std::nullopt;
  }
  std::string content;
  content.resize(static_cast<size_t>(info.st_size));
  size_t filled = 0;
  // The file may grow while it is read: read up to one byte past the cap, then judge.
  for (;;) {
    if (filled == content.size()) {
      if (content.size() > kMaxReferencedFileBytes) return std::nullopt;
      content.resize(std::min(kMaxReferencedFileBytes + 1, content.size() + 65536));
    }
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  content.resize(filled);
  if (content.size() > kMaxReferencedFileBytes) return std::nullopt;
  return content;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.';
}

Result<const JsonValue*, ParseError> lookup(const JsonValue& document, std::string pointer) {
  const JsonValue* target = pointer_get(document, pointer);
  if (target == nullptr) return make_err(ParseError(PointerNotFound{std::move(pointer)}));
  return target;
}

}  // namespace

SchemaDraft schema_draft_of(SpecVersion version) {
  return version == SpecVersion::OpenApi31 ? SchemaDraft::Draft2020_12 : SchemaDraft::Draft4;
}

bool is_url_location(std::string_view location) {
  size_t colon = location.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  char first = location[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (size_t i = 1; i < colon; ++i) {
    if (!is_scheme_char(location[i])) return false;
  }
  return true;
}

RefResolver new_ref_resolver(const JsonValue& root, SpecVersion version,
                             std::optional<std::string_view> location) {
  RefResolver resolver;
  resolver.root = &root;
  resolver.version = version;
  if (location) {
    std::optional<std::string> parent = parent_of(*location);
    if (parent) {
      resolver.base = std::move(*parent);
    } else if (!location->empty()) {
      resolver.base.assign(1, '/');  // a location made of slashes only (assign: g++ 12 -O3 warns falsely on = "/")
    }
    resolver.remote = is_url_location(*location);
  } else {
    resolver.base = current_directory();
  }
  return resolver;
}

Result<const JsonValue*, ParseError> resolve_ref(RefResolver& resolver, const JsonValue& reference,
                                                 bool enter_file) {
  if (!reference.is_string()) return make_err(ParseError(RefNotString{write_json(reference)}));
  const std::string& text = reference.as_string();
  if (!text.empty() && text[0] == '#') return lookup(*resolver.root, text.substr(1));

  std::string_view view(text);
  if ((view.size() >= 7 && view.substr(0, 7) == "http://") ||
      (view.size() >= 8 && view.substr(0, 8) == "https://")) {
    return make_err(ParseError(UnsupportedRef{text}));
  }
  size_t hash = view.find('#');
  if (hash == std::string_view::npos) return make_err(ParseError(UnsupportedRef{text}));
  std::string pointer(view.substr(hash + 1));
  std::string path = join_file_path(resolver.base, view.substr(0, hash));
  std::string key = utf8_lossy(path);

  if (enter_file) {
    if (std::optional<std::string> parent = parent_of(path)) {
      resolver.file_stack.push_back(std::move(resolver.base));
      resolver.base = std::move(*parent);
    }
  }

  auto cached = resolver.file_cache.find(std::string_view(key));
  if (cached != resolver.file_cache.end()) return lookup(*cached->second, std::move(pointer));

  // A description that came from a URL names no local file: its file references are never
  // opened, whatever text they join to.
  std::optional<std::string> content;
  if (!resolver.remote) content = read_regular_file(path);
  if (!content) {
    return make_err(ParseError(ReferencedFile{std::move(pointer), std::move(key), kCantOpenFile}));
  }
  auto parsed = parse_json(*content, kReferencedFileMaxDepth);
  if (!parsed) {
    return make_err(invalid_ref_json_error(std::move(key), std::move(pointer),
                                           std::move(parsed).error()));
  }
  auto document = std::make_shared<const JsonValue>(std::move(parsed).value());
  const JsonValue& stored = *document;
  cache_referenced_file(resolver.file_cache, std::move(key), std::move(document));
  return lookup(stored, std::move(pointer));
}

void leave_referenced_file(RefResolver& resolver) {
  if (resolver.file_stack.empty()) return;
  resolver.base = std::move(resolver.file_stack.back());
  resolver.file_stack.pop_back();
}

std::shared_ptr<const JsonValue> cache_referenced_file(ReferencedFileCache& cache, std::string key,
                                                       std::shared_ptr<const JsonValue> document) {
  auto [it, inserted] = cache.try_emplace(std::move(key), document);
  if (inserted) return nullptr;
  std::shared_ptr<const JsonValue> previous = std::move(it->second);
  it->second = std::move(document);
  return previous;
}

ParseError invalid_ref_json_error(std::string file, std::string pointer, JsonParseError error) {
  (void)error;  // only the fixed message is kept
  return ParseError(ReferencedFile{std::move(pointer), std::move(file), kInvalidJsonInReferencedFile});
}

}  // namespace vo

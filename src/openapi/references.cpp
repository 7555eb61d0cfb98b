// Structural "$ref" resolution across the description and the local files it names.
#include "openapi/references.h"

#include <unistd.h>  // getcwd

#include <climits>  // PATH_MAX
#include <utility>  // std::move

#include "fetch/source_text.h"  // read_regular_file
#include "json/pointer.h"       // pointer_get
#include "json/writer.h"        // write_json
#include "text/utf8.h"          // utf8_lossy
#include "url/url.h"            // parse_url

namespace vo {

namespace {

// The path less its last component: "/a/b.json" -> "/a", "b.json" -> "", "/b.json" -> "/".
// Nothing for the empty path and for "/" alone, which have no parent.
std::optional<std::string> parent_of(std::string_view path) {
  // Trailing slashes are trimmed first, then repeated slashes before the last component are
  // skipped: "/a//b/" trims to "/a//b", finds the slash at 3, backs over it to 2 and gives "/a".
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // The empty path and a path of slashes only have no parent.
  if (end == 0) return std::nullopt;
  size_t slash = path.rfind('/', end - 1);
  // A bare name such as "b.json" has the empty parent, so joined files stay relative as written.
  if (slash == std::string_view::npos) return std::string();
  size_t keep = slash;
  while (keep > 0 && path[keep - 1] == '/') --keep;
  // Only slashes come before the name, as in "//b.json": the parent is the root "/".
  if (keep == 0) return std::string("/");
  return std::string(path.substr(0, keep));
}

std::string current_directory() {
  char buffer[PATH_MAX];
  // When the working directory can't be read the base is empty, and relative references are then
  // used as written.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return std::string(buffer);
}

std::string join_file_path(std::string_view base, std::string_view file) {
  // An absolute file ignores the base. Otherwise exactly one slash joins them: "/a" + "b.json"
  // gives "/a/b.json", and "/" + "b.json" gives "/b.json".
  if (!file.empty() && file[0] == '/') return std::string(file);
  std::string path(base);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(file);
  return path;
}

// The pointer is taken by value so that it can move into PointerNotFound on a miss.
Result<const JsonValue*, ParseError> lookup(const JsonValue& document, std::string pointer) {
  const JsonValue* target = pointer_get(document, pointer);
  if (target == nullptr) return make_err(ParseError(PointerNotFound{std::move(pointer)}));
  return target;
}

}  // namespace

SchemaDraft schema_draft_of(SpecVersion version) {
  // Every version other than 3.1 (Swagger 2.0 and 3.0) gets Draft 4.
  return version == SpecVersion::OpenApi31 ? SchemaDraft::Draft2020_12 : SchemaDraft::Draft4;
}

bool is_http_url_location(std::string_view location) {
  auto url = parse_url(location);
  return url.ok() && (url->scheme() == "http" || url->scheme() == "https");
}

RefResolver new_ref_resolver(const JsonValue& root, SpecVersion version,
                             std::optional<std::string_view> location, bool downloaded) {
  RefResolver resolver;
  resolver.root = &root;
  resolver.version = version;
  // "/specs/api.json" gives base "/specs". "api.json" gives the empty base, so its references stay
  // relative to the working directory.
  if (location) {
    std::optional<std::string> parent = parent_of(*location);
    if (parent) {
      resolver.base = std::move(*parent);
    } else if (!location->empty()) {
      resolver.base.assign(1, '/');  // a location made of slashes only (assign: g++ 12 -O3 warns falsely on = "/")
    }
    resolver.remote = downloaded || is_http_url_location(*location);
  } else {
    resolver.remote = downloaded;
    // Without a location, relative references join to the working directory as it is when the
    // resolver is made.
    resolver.base = current_directory();
  }
  return resolver;
}

Result<const JsonValue*, ParseError> resolve_ref(RefResolver& resolver, const JsonValue& reference,
                                                 bool enter_file) {
  // A non-string value is reported as compact JSON.
  if (!reference.is_string()) return make_err(ParseError(RefNotString{write_json(reference)}));
  const std::string& text = reference.as_string();
  // "#/components/x" looks up "/components/x" in the root and never touches a file.
  if (!text.empty() && text[0] == '#') return lookup(*resolver.root, text.substr(1));

  std::string_view view(text);
  // These prefixes are matched in lowercase only, unlike is_http_url_location.
  if ((view.size() >= 7 && view.substr(0, 7) == "http://") ||
      (view.size() >= 8 && view.substr(0, 8) == "https://")) {
    return make_err(ParseError(UnsupportedRef{text}));
  }
  size_t hash = view.find('#');
  // A file reference needs a "#": "other.json#/a" reads "other.json" at "/a", while "other.json"
  // alone is unsupported.
  if (hash == std::string_view::npos) return make_err(ParseError(UnsupportedRef{text}));
  std::string pointer(view.substr(hash + 1));
  std::string path = join_file_path(resolver.base, view.substr(0, hash));
  // The cache is keyed by this joined text, so two spellings of one file are read and cached
  // separately.
  std::string key = utf8_lossy(path);

  if (enter_file) {
    // The base is pushed before any reading, so a caller that entered must call
    // leave_referenced_file even when this call fails.
    if (std::optional<std::string> parent = parent_of(path)) {
      resolver.file_stack.push_back(std::move(resolver.base));
      resolver.base = std::move(*parent);
    }
  }

  auto cached = resolver.file_cache.find(std::string_view(key));
  // Only parsed files are cached. A file that failed is tried again on each reference to it.
  if (cached != resolver.file_cache.end()) return lookup(*cached->second, std::move(pointer));

  // A downloaded description names no local file: its file references are never opened,
  // whatever text they join to.
  std::optional<std::string> content;
  if (!resolver.remote) {
    // A missing, unreadable or oversized file all lead to the same "Can't open file".
    if (auto read = read_regular_file(path, kMaxReferencedFileBytes); read.ok()) {
      content = std::move(read).value();
    }
  }
  if (!content) {
    return make_err(ParseError(ReferencedFile{std::move(pointer), std::move(key), kCantOpenFile}));
  }
  auto parsed = parse_json(*content, kReferencedFileMaxDepth);
  if (!parsed) {
    return make_err(invalid_ref_json_error(std::move(key), std::move(pointer),
                                           std::move(parsed).error()));
  }
  // The address is taken before the pointer moves into the cache. The shared document stays where
  // it is, so the returned target outlives this call.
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
  // A new key returns null. An existing key has its document replaced, and the old one is handed
  // back to the caller.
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

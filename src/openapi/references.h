// Resolution of the "$ref"s in a description's structure (path items, parameters, request
// bodies, responses): into the description itself, or into a local JSON file read once per
// load. References inside schemas are hydration's business, not this one's.
#pragma once

#include <cstddef>        // size_t
#include <cstdint>        // uint8_t
#include <memory>         // std::shared_ptr
#include <optional>       // std::optional
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "base/result.h"          // Result
#include "jcover/coverage_map.h"  // SchemaDraft
#include "json/reader.h"          // JsonParseError
#include "json/value.h"           // JsonValue
#include "openapi/parse_error.h"  // ParseError
#include "openapi/text_hash.h"    // SeededTextHash

namespace vo {

struct SchemaCache;  // openapi/schema.h

enum class SpecVersion : uint8_t { Swagger20 = 0, OpenApi30 = 1, OpenApi31 = 2 };

// Draft 4 for Swagger 2.0 and OpenAPI 3.0, Draft 2020-12 for OpenAPI 3.1.
SchemaDraft schema_draft_of(SpecVersion version);

// A referenced file larger than this is not read (skipped like an unreadable one).
inline constexpr size_t kMaxReferencedFileBytes = size_t{64} << 20;
// Referenced files get a nesting budget of 128 units where the last unit is already an
// error: at most 127 nested arrays and objects.
inline constexpr size_t kReferencedFileMaxDepth = 127;

using ReferencedFileCache =
    std::unordered_map<std::string, std::shared_ptr<const JsonValue>, SeededTextHash,
                       std::equal_to<>>;

// The context of one load. One thread, one load; released when the load ends.
struct RefResolver {
  const JsonValue* root = nullptr;       // local references ("#...") always resolve here
  std::string base;                      // directory relative file references join to
  std::vector<std::string> file_stack;   // saved bases of the files entered, innermost last
  ReferencedFileCache file_cache;        // every file read, by the path it was opened with
  // Swagger 2.0: set by the operation builder while its parameters are built.
  std::optional<std::string> form_media_type;
  std::string body_media_type = "application/json";
  SpecVersion version = SpecVersion::OpenApi30;
  // The description came from a download (or its location is an http or https URL): its
  // file references name no local file, so none is ever opened for it.
  bool remote = false;
  // The schemas prepared so far in this load, shared by equal later ones; none: every
  // schema is prepared anew.
  SchemaCache* schema_cache = nullptr;
};

// True when the URL parser reads the location as an http or https URL (scheme in any
// letter case). Other texts with a colon ("specs:v2/api.json", "file:///a.json") are not.
bool is_http_url_location(std::string_view location);

// `location` is the description's file path, the URL it came from or the caller's hint;
// relative file references are joined to its directory (to the working directory without
// one). `downloaded`: the description came from a download, whatever its location says.
// A downloaded description, or one whose location is an http or https URL, reads no local
// file. The root must outlive the resolver.
RefResolver new_ref_resolver(const JsonValue& root, SpecVersion version,
                             std::optional<std::string_view> location, bool downloaded = false);

// Resolves one level of a "$ref" member's value. The target stays valid as long as the
// resolver (it lies in the root or in a cached file). With enter_file (a path item's own
// reference) the referenced file's directory becomes the base until
// leave_referenced_file; this happens before the file is read, so also when it fails.
// Errors: RefNotString, UnsupportedRef, ReferencedFile, PointerNotFound.
Result<const JsonValue*, ParseError> resolve_ref(RefResolver& resolver, const JsonValue& reference,
                                                 bool enter_file);

// Restores the base saved by the last entering resolve_ref; nothing when none is saved.
void leave_referenced_file(RefResolver& resolver);

// Stores a document under the key; gives the one stored there before, if any.
std::shared_ptr<const JsonValue> cache_referenced_file(ReferencedFileCache& cache, std::string key,
                                                       std::shared_ptr<const JsonValue> document);

// ReferencedFile {pointer, file, "Invalid JSON in referenced file"}; the reader's error is
// not kept.
ParseError invalid_ref_json_error(std::string file, std::string pointer, JsonParseError error);

}  // namespace vo

// Structural reference resolution: local pointers, files relative to the description,
// the cache, entering path-item files, and what is never read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/writer.h"
#include "openapi/references.h"
#include "support/files.h"
#include "test_json.h"

namespace vo {
namespace {

using test_support::TempDir;
using testing::J;

// Returns the resolved value so a test can compare it directly. On failure it records a test
// failure with the error's variant index and returns a static default JsonValue, so the caller's
// comparison still runs without dereferencing a null pointer.
const JsonValue& ok(const Result<const JsonValue*, ParseError>& r) {
  static const JsonValue none;
  EXPECT_TRUE(r.ok()) << "error variant " << (r.ok() ? 0 : r.error().index());
  return r.ok() ? **r : none;
}

// Checks that resolution failed with the ReferencedFile variant, naming the expected file path,
// JSON pointer and message. The message is a C string, so EXPECT_STREQ compares it by content
// rather than by address.
void expect_file_error(const Result<const JsonValue*, ParseError>& r, std::string_view file,
                       std::string_view pointer, const char* message) {
  ASSERT_FALSE(r.ok());
  auto* e = std::get_if<ReferencedFile>(&r.error());
  ASSERT_NE(e, nullptr) << "variant " << r.error().index();
  EXPECT_EQ(e->file, file);
  EXPECT_EQ(e->pointer, pointer);
  EXPECT_STREQ(e->message, message);
}

// Members are initialised in declaration order, so root and dir exist before the resolver is built
// from them. The description sits at dir/api.json, so relative file references resolve against the
// temporary directory. The root has one entry per pointer rule tested below: an empty-string key,
// a key with a space, a key holding a slash, a "$ref" chain and an array.
class ReferencesTest : public ::testing::Test {
 protected:
  JsonValue root = J(R"({"paths":{"/users":{"get":{"x":1}}},"":{"empty":true},
                         "components":{"schemas":{"A B":{"t":1}}},
                         "parameters":{"p":{"name":"root-p"}},
                         "a":{"$ref":"#/b"},"b":{"deep":1},"list":[10,11]})");
  TempDir dir;
  RefResolver resolver = new_ref_resolver(root, SpecVersion::OpenApi30, dir.path() + "/api.json");

  // Wraps the text as a JSON string, the form a "$ref" value takes in a description. enter asks
  // resolve_ref to make a file target the base for later relative references.
  Result<const JsonValue*, ParseError> resolve(std::string_view text, bool enter = false) {
    return resolve_ref(resolver, JsonValue(std::string(text)), enter);
  }
};

TEST_F(ReferencesTest, LocalPointers) {
  // A bare "#" yields the root object itself, checked by address, so no copy is made. "#/" selects
  // the empty-string key, and "~1" stands for "/" inside a token.
  EXPECT_EQ(&ok(resolve("#")), &root);
  EXPECT_EQ(ok(resolve("#/")), J(R"({"empty":true})"));
  EXPECT_EQ(ok(resolve("#/paths/~1users/get")), J(R"({"x":1})"));
  EXPECT_EQ(ok(resolve("#/list/1")), J("11"));
  // The target is returned as is: its own "$ref" is not followed.
  EXPECT_EQ(ok(resolve("#/a")), J(R"({"$ref":"#/b"})"));
  // No percent-decoding.
  auto r = resolve("#/components/schemas/A%20B");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::get<PointerNotFound>(r.error()).pointer, "/components/schemas/A%20B");
  // "a" holds a "$ref" that is not followed and has no key "b", so the lookup stops there.
  EXPECT_EQ(std::get<PointerNotFound>(resolve("#/a/b").error()).pointer, "/a/b");
  // An array index with a leading zero is not accepted. A fragment without a leading slash is
  // reported as the text after "#".
  EXPECT_EQ(std::get<PointerNotFound>(resolve("#/list/01").error()).pointer, "/list/01");
  EXPECT_EQ(std::get<PointerNotFound>(resolve("#nope").error()).pointer, "nope");
}

TEST_F(ReferencesTest, RefusedReferences) {
  // A non-string "$ref" is refused before any lookup. The error carries the value serialised as
  // compact JSON, so the object comes back as {"a":[1,null]} with no spaces.
  EXPECT_EQ(std::get<RefNotString>(resolve_ref(resolver, J("5"), false).error()).value, "5");
  EXPECT_EQ(std::get<RefNotString>(resolve_ref(resolver, J(R"({"a":[1,null]})"), false).error())
                .value,
            R"({"a":[1,null]})");
  EXPECT_EQ(std::get<RefNotString>(resolve_ref(resolver, J("null"), false).error()).value, "null");
  // Remote URLs, a file name without a "#" fragment, and the empty string are refused, each with
  // its reference text echoed unchanged.
  for (const char* text : {"http://example.com/a.json#/x", "https://example.com/a.json#/x",
                           "https://x", "common.json", ""}) {
    SCOPED_TRACE(text);
    auto r = resolve(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::get<UnsupportedRef>(r.error()).reference, text);
  }
}

// Relative file names are joined to the directory of the description, including subdirectories,
// while an absolute path is used as given. The part after "#" is a pointer into the file's parsed
// JSON.
TEST_F(ReferencesTest, FilesRelativeToTheDescription) {
  dir.write("other.json", R"({"A":{"k":"v"}})");
  dir.write("common/params.json", R"({"limit":{"name":"limit","in":"query"}})");
  EXPECT_EQ(ok(resolve("other.json#")), J(R"({"A":{"k":"v"}})"));
  EXPECT_EQ(ok(resolve("other.json#/A/k")), J(R"("v")"));
  EXPECT_EQ(ok(resolve("common/params.json#/limit")), J(R"({"name":"limit","in":"query"})"));
  EXPECT_EQ(ok(resolve(dir.path() + "/other.json#/A")), J(R"({"k":"v"})"));
  // A file that parses but lacks the pointer gives PointerNotFound, the same variant a local
  // pointer gives, not a ReferencedFile error.
  auto missing = resolve("other.json#/x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(std::get<PointerNotFound>(missing.error()).pointer, "/x");
  // A scheme in capitals is no remote reference: a relative path that names nothing.
  expect_file_error(resolve("HTTP://host/a.json#/x"), dir.path() + "/HTTP://host/a.json", "/x",
                    kCantOpenFile);
  expect_file_error(resolve("nothere.json#/x"), dir.path() + "/nothere.json", "/x", kCantOpenFile);
}

// The first successful read is cached by path. Rewriting once.json to v=2 still yields 1, and the
// cache holds one entry. Failed reads are not cached, so later.json is tried again each time: as
// the file changes, the result moves from cannot-open to invalid JSON to the value 3.
TEST_F(ReferencesTest, EachFileIsReadOnceAndFailuresAreRetried) {
  std::string file = dir.write("once.json", R"({"v":1})");
  EXPECT_EQ(ok(resolve("once.json#/v")), J("1"));
  dir.write("once.json", R"({"v":2})");
  EXPECT_EQ(ok(resolve("once.json#/v")), J("1"));
  EXPECT_EQ(resolver.file_cache.size(), 1u);

  expect_file_error(resolve("later.json#/v"), dir.path() + "/later.json", "/v", kCantOpenFile);
  dir.write("later.json", "[");
  expect_file_error(resolve("later.json#/v"), dir.path() + "/later.json", "/v",
                    kInvalidJsonInReferencedFile);
  dir.write("later.json", R"({"v":3})");
  EXPECT_EQ(ok(resolve("later.json#/v")), J("3"));
}

// Each file must hold exactly one JSON value. YAML text, two concatenated objects, trailing
// non-space text and an empty file all fail as invalid JSON. The pointer is reported as "" because
// the fragment is just "#".
TEST_F(ReferencesTest, OnlyOneJsonValueIsAccepted) {
  const std::pair<const char*, const char*> files[] = {
      {"yaml.json", "a: 1\n"},
      {"two.json", "{} {}"},
      {"trailing.json", "{\"a\":1} x"},
      {"empty.json", ""},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    dir.write(name, content);
    expect_file_error(resolve(std::string(name) + "#"), dir.path() + "/" + name, "",
                      kInvalidJsonInReferencedFile);
  }
  // Spaces, tabs and line ends before and after the single value are accepted.
  dir.write("spaces.json", " \t\r\n{\"a\":1}\r\n\t ");
  EXPECT_EQ(ok(resolve("spaces.json#/a")), J("1"));
}

// Each open bracket counts as one unit of nesting: 127 nested arrays parse, while 128 exceed the
// budget and are reported as invalid JSON.
TEST_F(ReferencesTest, NestingBudgetOf128Units) {
  dir.write("deep127.json", std::string(127, '[') + std::string(127, ']'));
  dir.write("deep128.json", std::string(128, '[') + std::string(128, ']'));
  EXPECT_TRUE(resolve("deep127.json#").ok());
  expect_file_error(resolve("deep128.json#"), dir.path() + "/deep128.json", "",
                    kInvalidJsonInReferencedFile);
}

// Only regular files within the size cap are read. A directory, a FIFO, the character devices
// /dev/null and /dev/zero, and a file larger than kMaxReferencedFileBytes all give kCantOpenFile.
TEST_F(ReferencesTest, OnlyRegularFilesWithinTheCapAreRead) {
  (void)std::system(("mkdir -p '" + dir.path() + "/adir'").c_str());
  expect_file_error(resolve("adir#/x"), dir.path() + "/adir", "/x", kCantOpenFile);
  // A FIFO with no writer would block a plain open; it is refused without waiting.
  std::string fifo = dir.path() + "/pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_file_error(resolve("pipe.json#"), fifo, "", kCantOpenFile);
  expect_file_error(resolve("/dev/null#"), "/dev/null", "", kCantOpenFile);
  expect_file_error(resolve("/dev/zero#"), "/dev/zero", "", kCantOpenFile);
  // A sparse file one byte over the cap is refused without being read.
  std::string big = dir.write("big.json", "");
  // truncate sets the size to the cap plus one without writing any data.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReferencedFileBytes + 1)), 0);
  expect_file_error(resolve("big.json#"), big, "", kCantOpenFile);
  // A symbolic link to a regular file is read.
  dir.write("target.json", R"({"k":1})");
  // The link is followed to its target, so the target's file type is the one checked.
  ASSERT_EQ(::symlink((dir.path() + "/target.json").c_str(), (dir.path() + "/link.json").c_str()), 0);
  EXPECT_EQ(ok(resolve("link.json#/k")), J("1"));
}

// Resolving with enter=true moves the resolver's base to the target file's directory and pushes
// onto file_stack. Relative file references then resolve there, so params.json finds
// paths/params.json, while "#" pointers still go to the root description. leave_referenced_file
// pops the stack and restores the base to the directory of api.json.
TEST_F(ReferencesTest, EnteringAPathItemFile) {
  dir.write("paths/users.json", R"({"item":{"get":{}}})");
  dir.write("paths/params.json", R"({"p":{"name":"from-paths"}})");
  dir.write("params.json", R"({"p":{"name":"from-top"}})");
  EXPECT_EQ(ok(resolve("paths/users.json#/item", true)), J(R"({"get":{}})"));
  EXPECT_EQ(resolver.base, dir.path() + "/paths");
  EXPECT_EQ(ok(resolve("params.json#/p/name")), J(R"("from-paths")"));
  EXPECT_EQ(ok(resolve("#/parameters/p/name")), J(R"("root-p")"));
  leave_referenced_file(resolver);
  EXPECT_EQ(resolver.base, dir.path());
  EXPECT_TRUE(resolver.file_stack.empty());
  EXPECT_EQ(ok(resolve("params.json#/p/name")), J(R"("from-top")"));

  // A failing file is entered all the same; a local reference enters nothing.
  EXPECT_FALSE(resolve("gone/users.json#/item", true).ok());
  // The base follows the reference's directory even though gone/users.json could not be read. Each
  // entering call, failed or not, therefore needs a matching leave.
  EXPECT_EQ(resolver.base, dir.path() + "/gone");
  leave_referenced_file(resolver);
  EXPECT_TRUE(resolve("#/b", true).ok());
  EXPECT_EQ(resolver.base, dir.path());
  EXPECT_TRUE(resolver.file_stack.empty());
  leave_referenced_file(resolver);  // nothing to leave
  EXPECT_EQ(resolver.base, dir.path());
}

// The base is the location minus its last segment. "/specs/api.json" gives "/specs", a bare name
// gives "", and a file at the root keeps "/". A trailing slash or a doubled slash is dropped
// first, so "a/b/" gives "a" and "specs//api.json" gives "specs". A URL is cut the same way. Every
// resolver also starts with application/json as the body media type and no form media type.
TEST(RefResolverSetup, BaseFromTheLocation) {
  JsonValue root = J("{}");
  const std::pair<const char*, const char*> cases[] = {
      {"/specs/api.json", "/specs"}, {"api.json", ""},          {"/api.json", "/"},
      {"a/b/", "a"},                 {"specs//api.json", "specs"},
      {"https://example.com/specs/api.json", "https://example.com/specs"},
  };
  for (const auto& [location, base] : cases) {
    SCOPED_TRACE(location);
    RefResolver r = new_ref_resolver(root, SpecVersion::Swagger20, std::string_view(location));
    EXPECT_EQ(r.base, base);
    EXPECT_EQ(r.body_media_type, "application/json");
    EXPECT_FALSE(r.form_media_type.has_value());
    EXPECT_EQ(r.version, SpecVersion::Swagger20);
  }
  // Without a location, the base is the process's current directory, read here with getcwd into a
  // 4096-byte buffer.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(new_ref_resolver(root, SpecVersion::OpenApi31, std::nullopt).base, cwd);
}

// Only the http and https schemes, compared without regard to case, mark a URL location. Other
// schemes, a drive-letter path, a scheme starting with a digit, a malformed bracketed host and the
// empty string do not.
TEST(RefResolverSetup, HttpUrlLocations) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/api.json", true}, {"http://x", true},   {"HTTPS://Example.com/a", true},
      {"file:///tmp/a.json", false},          {"s3+x.y-z://b/k", false}, {"specs:v2/api.json", false},
      {"/srv/api.json", false},               {"api.json", false},  {"C:\\specs\\api.json", false},
      {"1http://x", false},                   {"http://[x", false}, {"", false},
  };
  for (const auto& [location, url] : cases) {
    SCOPED_TRACE(location);
    EXPECT_EQ(is_http_url_location(location), url);
  }
}

// A description loaded from a URL sets remote, and no file reference is then read. A relative
// reference is joined onto the URL base, and an absolute local path is refused even though the
// file exists. Nothing enters the cache, while pointers into the root still resolve.
TEST(RefResolverSetup, ADescriptionFromAUrlReadsNoLocalFile) {
  TempDir dir;
  dir.write("common.json", R"({"x":1})");
  JsonValue root = J(R"({"a":1})");
  RefResolver r = new_ref_resolver(root, SpecVersion::OpenApi30,
                                   std::string_view("https://example.com/specs/api.json"));
  EXPECT_TRUE(r.remote);
  auto relative = resolve_ref(r, JsonValue("common.json#/x"), false);
  expect_file_error(relative, "https://example.com/specs/common.json", "/x", kCantOpenFile);
  // Even a reference naming an existing local file by its absolute path is not read.
  auto absolute = resolve_ref(r, JsonValue(dir.path() + "/common.json#/x"), false);
  expect_file_error(absolute, dir.path() + "/common.json", "/x", kCantOpenFile);
  EXPECT_TRUE(r.file_cache.empty());
  EXPECT_EQ(**resolve_ref(r, JsonValue("#/a"), false), J("1"));
}

// An invalid byte in the reference text is replaced when the text becomes the path. The error
// therefore names the path with the substituted sequence instead of the raw byte.
TEST(RefResolverSetup, CacheKeyIsLossyText) {
  TempDir dir;
  JsonValue root = J("{}");
  RefResolver r = new_ref_resolver(root, SpecVersion::OpenApi30, dir.path() + "/api.json");
  auto result = resolve_ref(r, JsonValue(std::string("bad\xff.json#/x")), false);
  expect_file_error(result, dir.path() + "/bad\xEF\xBF\xBD.json", "/x", kCantOpenFile);
}

// cache_referenced_file stores the document under the key and returns what the key held before.
// That is null for a new key, or the earlier pointer when an entry is replaced; after a
// replacement the new document is kept.
TEST(RefResolverSetup, CacheStoreGivesThePreviousDocument) {
  ReferencedFileCache cache;
  auto first = std::make_shared<const JsonValue>(J("1"));
  auto second = std::make_shared<const JsonValue>(J("2"));
  EXPECT_EQ(cache_referenced_file(cache, "k", first), nullptr);
  EXPECT_EQ(cache_referenced_file(cache, "k", second), first);
  EXPECT_EQ(*cache.at("k"), J("2"));
  // invalid_ref_json_error wraps a parser error as a ReferencedFile error whose message is
  // kInvalidJsonInReferencedFile.
  ParseError e = invalid_ref_json_error("f.json", "/p", JsonParseError{"bad", 1, 2});
  EXPECT_EQ(std::get<ReferencedFile>(e).message, std::string(kInvalidJsonInReferencedFile));
}

TEST(RefResolverSetup, SchemaDraftPerVersion) {
  EXPECT_EQ(schema_draft_of(SpecVersion::Swagger20), SchemaDraft::Draft4);
  EXPECT_EQ(schema_draft_of(SpecVersion::OpenApi30), SchemaDraft::Draft4);
  EXPECT_EQ(schema_draft_of(SpecVersion::OpenApi31), SchemaDraft::Draft2020_12);
}

}  // namespace
}  // namespace vo

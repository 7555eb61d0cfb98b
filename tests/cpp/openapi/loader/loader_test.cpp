// Loading small descriptions: base path, version, the paths loop, operations of both
// versions with their parameters, request bodies and responses, and alias links.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "openapi/loader.h"
#include "openapi/operation_builders.h"
#include "openapi/server_url.h"
#include "support/files.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// Loads small descriptions and checks what build_api_spec makes of them: the base path taken from
// the caller, "basePath" or the first server URL, the detected version, the path items and their
// operations, the parameter lists, request bodies, responses and alias links. Most tests write a
// description as JSON text, load it through load, and reach the result through item_of and op_of
// by path key and method. param_texts and statuses flatten parameters and response statuses into
// short strings, so each expectation is a plain vector comparison. A few tests call the server URL
// formatter and the Swagger "consumes" helpers directly.
constexpr auto& doc = test_support::json_literal;

// base is the caller's base path, which takes precedence over anything in the document; no
// location is given.
ApiSpec load(const std::string& text, std::optional<std::string_view> base = std::nullopt) {
  JsonValue root = doc(text);
  return build_api_spec(root, base, std::nullopt);
}

// Looks up by the key as built, which carries any base path prefix, e.g. "/b/pets" for "/pets"
// under base "/b".
const PathItem* item_of(const ApiSpec& spec, std::string_view key) {
  auto index = find_path_index(spec.paths, key);
  return index ? &spec.paths.entries[*index].item : nullptr;
}

const Operation* op_of(const ApiSpec& spec, std::string_view key, HttpMethod method) {
  const PathItem* item = item_of(spec, key);
  return item ? find_operation(*item, method) : nullptr;
}

// Each parameter becomes "location:identity", e.g. "query:limit". For body parameters the identity
// is the media type, as in "body:application/json". The table is indexed in the order of the
// ParameterLocation enumerators.
std::vector<std::string> param_texts(const Operation& op) {
  std::vector<std::string> out;
  static const char* kLocations[] = {"path", "query", "header", "cookie", "body", "formData"};
  for (const Parameter& p : op.parameters) {
    out.push_back(std::string(kLocations[static_cast<int>(parameter_location(p))]) + ":" +
                  parameter_identity_text(p));
  }
  return out;
}

// Each status position prints its digit when known and "X" otherwise, so a range reads "2XX" and
// an exact status "200".
std::vector<std::string> statuses(const Operation& op) {
  std::vector<std::string> out;
  for (const ResponseEntry& r : op.responses) {
    std::string s;
    for (const StatusDigit& d : r.status.positions) s.push_back(d.known ? char('0' + d.digit) : 'X');
    out.push_back(s);
  }
  return out;
}

// ---- base path and version ----

TEST(BasePath, FromTheFirstServerUrl) {
  // Only the first server counts: an empty or unusable first URL gives no base path, never
  // "/second". A trailing slash is dropped ("/shop/" to "/shop"); a bare host gives the empty
  // path; without a scheme the first segment is taken as the host ("h.example/store" to "/store");
  // dot segments are resolved and spaces and braces percent-encoded.
  struct Case {
    const char* url;
    std::optional<std::string> base;
  } cases[] = {
      {"https://h/shop/", "/shop"},
      {"https://h", ""},
      {"//h/api", "/api"},
      {"//h", std::nullopt},
      {"/api/", "/api"},
      {"h.example/store", "/store"},
      {"shop/api", "/api"},
      {"", std::nullopt},
      {"shop", std::nullopt},
      {"ws://h/p", "//h/p"},
      {"https://h/a/../b c", "/b%20c"},
      {"https://h/{{v}}/x", "/%7Bv%7D/x"},
  };
  for (const Case& c : cases) {
    ApiSpec spec = load(std::string(R"({"openapi": "3.0.0", "paths": {}, "servers": [{"url": ")") +
                        c.url + R"("}, {"url": "/second"}]})");
    EXPECT_EQ(spec.base_path, c.base) << c.url;
  }
}

// Each placeholder takes its variable's "default"; a variable without one, even with an "enum",
// leaves no base path at all.
TEST(BasePath, ServerVariables) {
  const char* with_both = R"({"paths": {}, "servers": [{"url": "{scheme}://h/{path}",
      "variables": {"scheme": {"default": "https"}, "path": {"default": "store"}}}]})";
  EXPECT_EQ(load(with_both).base_path, "/store");
  const char* missing = R"({"paths": {}, "servers": [{"url": "{scheme}://h/{path}",
      "variables": {"scheme": {"default": "https"}, "path": {"enum": ["a"]}}}]})";
  EXPECT_EQ(load(missing).base_path, std::nullopt);
}

TEST(ServerUrlFormatter, PlaceholdersAndFailures) {
  // The variable with the empty name is what "{}" resolves to.
  ServerVariables vars{{"v", "ab"}, {"", "empty"}};
  // Braces are doubled to stand for themselves, and a format spec after ":" pads, aligns or
  // truncates as in std::format ("{v:>4}" gives "  ab"). An unknown name, a nested or unbalanced
  // brace, a type other than string or a width that cannot be held gives no result.
  struct Case {
    const char* url;
    std::optional<std::string> out;
  } cases[] = {
      {"/x/{v}", "/x/ab"},
      {"{{v}}", "{v}"},
      {"a}}b{{", "a}b{"},
      {"{v:>4}", "  ab"},
      {"{v:*^6}", "**ab**"},
      {"{v:.1}", "a"},
      {"{v:s}", "ab"},
      {"{}", "empty"},
      {"{w}", std::nullopt},
      {"{v{w}}", std::nullopt},
      {"a}b", std::nullopt},
      {"{v", std::nullopt},
      {"{v:d}", std::nullopt},
      {"{v:99999999}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(format_server_url(c.url, vars), c.out) << c.url;
}

// In order: the caller's value, then for Swagger 2.0 with "swagger" exactly "2.0" a string
// "basePath", otherwise the first server.
TEST(BasePath, SourcesInOrder) {
  // The caller's value wins, even empty or made of slashes.
  EXPECT_EQ(load(R"({"swagger": "2.0", "basePath": "/v1", "paths": {"/a": {}}})", "///").base_path, "");
  EXPECT_EQ(load(R"({"swagger": "2.0", "basePath": "/v1", "paths": {"/a": {}}})", "").base_path, "");
  // With the caller's empty base the key stays "/a" and is not prefixed with the document's "/v1".
  EXPECT_TRUE(find_path_index(
                  load(R"({"swagger": "2.0", "basePath": "/v1", "paths": {"/a": {}}})", "").paths, "/a")
                  .has_value());
  // The trailing slash of "basePath" is dropped as for server URLs.
  EXPECT_EQ(load(R"({"swagger": "2.0", "basePath": "/shop/", "paths": {}})").base_path, "/shop");
  // "swagger" other than the text 2.0: Swagger 2.0 still, but "basePath" is not read.
  EXPECT_EQ(load(R"({"swagger": "2.0.0", "basePath": "/v1", "paths": {}})").base_path, std::nullopt);
  // A numeric "swagger" still counts as 2.0 but is not the text "2.0", so "servers" supplies the
  // base path.
  EXPECT_EQ(load(R"({"swagger": 2, "basePath": "/v1", "paths": {},
                     "servers": [{"url": "/srv"}]})").base_path, "/srv");
  // Swagger 2.0 with "basePath" not a string: none, and servers are not read.
  EXPECT_EQ(load(R"({"swagger": "2.0", "basePath": 5, "paths": {}, "servers": [{"url": "/s"}]})").base_path,
            std::nullopt);
}

// Without a paths object no entries are built, yet the caller's "/user/" still becomes "/user" and
// the location is kept. Without a caller value the base path is none, even when "basePath" or
// "servers" is present.
TEST(Loading, WithoutPathsObject) {
  for (const char* text : {R"({"swagger": "2.0", "basePath": "/v1"})",
                           R"({"paths": [], "servers": [{"url": "/s"}]})", R"({"paths": "x"})", "[1]"}) {
    JsonValue root = doc(text);
    ApiSpec spec = build_api_spec(root, "/user/", "here.json");
    EXPECT_TRUE(spec.paths.entries.empty()) << text;
    EXPECT_EQ(spec.base_path, "/user") << text;
    EXPECT_EQ(spec.location, "here.json") << text;
    EXPECT_EQ(build_api_spec(root, std::nullopt, std::nullopt).base_path, std::nullopt) << text;
  }
}

// Any "swagger" member, even null, means 2.0 and wins over "openapi". An "openapi" text such as
// "3.1.0" or "3.10" means 3.1, while other texts, a number or no member at all mean 3.0.
TEST(Version, Detection) {
  struct Case {
    const char* text;
    SpecVersion version;
  } cases[] = {
      {R"({"openapi": "3.1.0"})", SpecVersion::OpenApi31},
      {R"({"openapi": "3.10"})", SpecVersion::OpenApi31},
      {R"({"openapi": "3.0.3"})", SpecVersion::OpenApi30},
      {R"({"openapi": "3"})", SpecVersion::OpenApi30},
      {R"({"openapi": 3.1})", SpecVersion::OpenApi30},
      {R"({})", SpecVersion::OpenApi30},
      {R"({"swagger": "2.0", "openapi": "3.1.0"})", SpecVersion::Swagger20},
      {R"({"swagger": null})", SpecVersion::Swagger20},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_spec_version(doc(c.text)), c.version) << c.text;
}

// ---- the paths loop ----

TEST(Loading, PathItemMembers) {
  // Only object members whose names parse as HTTP methods become operations; "x-ext", "summary"
  // and the number under "post" do not.
  ApiSpec spec = load(R"({"openapi": "3.0.0", "servers": [{"url": "/b"}], "paths": {
      "/pets": {"get": {}, "x-ext": {"get": {}}, "summary": "s", "Get": {}, "post": 5},
      "x-thing": {"get": {}},
      "/skipped": 5,
      "/empty": {}}})");
  ASSERT_NE(item_of(spec, "/b/pets"), nullptr);
  EXPECT_EQ(method_count(item_of(spec, "/b/pets")->method_map), 2u);  // "Get", "get"
  // A key not starting with "/" is appended to the base as it stands, so "x-thing" under "/b"
  // becomes "/bx-thing".
  EXPECT_NE(op_of(spec, "/bx-thing", HttpMethod::Get), nullptr);  // joined as they are
  // A path item that is not an object makes no entry, while an empty object makes one with no
  // methods.
  EXPECT_EQ(item_of(spec, "/b/skipped"), nullptr);
  ASSERT_NE(item_of(spec, "/b/empty"), nullptr);
  EXPECT_EQ(method_count(item_of(spec, "/b/empty")->method_map), 0u);
}

TEST(Loading, PathItemReference) {
  // "/a" takes its operations from the referenced item, "/b" refers to nothing yet keeps its own
  // "post", and "/c" adds its own path-level parameters to the referenced operations.
  ApiSpec spec = load(R"({"openapi": "3.0.0",
      "x-items": {"item": {"get": {"operationId": "viaRef"}, "put": "odd",
                           "parameters": [{"name": "q", "in": "query", "schema": {}}]}},
      "paths": {
        "/a": {"$ref": "#/x-items/item"},
        "/b": {"$ref": "#/x-items/nothing", "post": {}},
        "/c": {"$ref": "#/x-items/item", "parameters": [{"name": "h", "in": "header", "schema": {}}]}}})");
  const Operation* get = op_of(spec, "/a", HttpMethod::Get);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->operation_id, "viaRef");
  EXPECT_TRUE(get->parameters.empty());  // the target's "parameters" are not read
  // Through a reference a non-object operation value still makes an operation, unlike a direct
  // member (see Operations.FieldsAndMethodCase).
  EXPECT_NE(op_of(spec, "/a", HttpMethod::Put), nullptr);  // a non-object value still makes one
  EXPECT_EQ(param_texts(*op_of(spec, "/c", HttpMethod::Get)), (std::vector<std::string>{"header:h"}));
  ASSERT_NE(item_of(spec, "/b"), nullptr);
  EXPECT_NE(op_of(spec, "/b", HttpMethod::Post), nullptr);
  EXPECT_EQ(op_of(spec, "/b", HttpMethod::Get), nullptr);
  RouteMatch match;
  // A path item whose reference fails is still registered with the router for its own operations.
  EXPECT_TRUE(spec.router.lookup("/b", match));
}

TEST(Loading, PathItemReferenceIntoAnotherFile) {
  // A path item read from paths/users.json joins its own file references to paths/, while
  // "#" references still go to the root description.
  test_support::TempDir dir;
  // users.json refers to params.json beside itself, to the root's "#/x-params/root" and to a
  // missing file; the missing one yields no parameter.
  dir.write("paths/users.json", R"({"item": {"get": {"parameters": [
      {"$ref": "params.json#/p"}, {"$ref": "#/x-params/root"}, {"$ref": "missing.json#/p"}]}}})");
  dir.write("paths/params.json", R"({"p": {"name": "fromFile", "in": "query", "schema": {}}})");
  dir.write("params.json", R"({"p": {"name": "wrongDirectory", "in": "query", "schema": {}}})");
  JsonValue root = doc(R"({"openapi": "3.0.0",
      "x-params": {"root": {"name": "fromRoot", "in": "header", "schema": {}}},
      "paths": {"/users": {"$ref": "paths/users.json#/item"},
                "/z": {"get": {"parameters": [{"$ref": "params.json#/p"}]}}}})");
  // The location puts the description in the temporary directory, so relative file references are
  // resolved from there.
  ApiSpec spec = build_api_spec(root, std::nullopt, dir.path() + "/api.json");
  // The two resolved declarations keep their listed order.
  EXPECT_EQ(param_texts(*op_of(spec, "/users", HttpMethod::Get)),
            (std::vector<std::string>{"query:fromFile", "header:fromRoot"}));
  // Once the path item is done, references are joined to the description's directory again.
  EXPECT_EQ(param_texts(*op_of(spec, "/z", HttpMethod::Get)), (std::vector<std::string>{"query:wrongDirectory"}));
}

TEST(Loading, AliasLinking) {
  // "/pets/{id}" and "/pets/{petId}" match the same requests, as do "/v/{a}/" and "/v/{b}".
  ApiSpec spec = load(R"({"openapi": "3.0.0", "paths": {
      "/pets/{id}": {"get": {}},
      "/pets/{petId}": {"get": {}, "post": {}},
      "/v/{a}/": {"get": {}},
      "/v/{b}": {"get": {}}}})");
  // Only methods the earlier template also has are marked: GET under {petId} is shadowed by {id},
  // POST exists only under {petId} and stays unmarked.
  EXPECT_EQ(op_of(spec, "/pets/{petId}", HttpMethod::Get)->shadowed_by, "/pets/{id}");
  EXPECT_EQ(op_of(spec, "/pets/{petId}", HttpMethod::Post)->shadowed_by, std::nullopt);
  EXPECT_EQ(op_of(spec, "/pets/{id}", HttpMethod::Get)->shadowed_by, std::nullopt);
  // The canonical text "/v/{a}" is no key (that one ends in "/"): nothing is marked.
  EXPECT_EQ(spec.aliases.at("/v/{b}").canonical, "/v/{a}");
  EXPECT_EQ(op_of(spec, "/v/{b}", HttpMethod::Get)->shadowed_by, std::nullopt);
}

// ---- operations ----

TEST(Operations, FieldsAndMethodCase) {
  // The mixed-case "Get" is read as GET; the non-string tag, the non-boolean "deprecated" and the
  // numeric "operationId" are ignored.
  ApiSpec spec = load(R"({"openapi": "3.0.0", "paths": {"/a": {
      "Get": {"operationId": "g", "tags": ["x", 5, "y"], "deprecated": "yes"},
      "post": {"operationId": 5, "tags": "x", "deprecated": true},
      "put": 7}}})");
  const Operation* get = op_of(spec, "/a", HttpMethod::Get);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->operation_id, "g");
  EXPECT_EQ(get->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(get->deprecated);
  const Operation* post = op_of(spec, "/a", HttpMethod::Post);
  EXPECT_EQ(post->operation_id, std::nullopt);
  EXPECT_TRUE(post->tags.empty());
  EXPECT_TRUE(post->deprecated);
  EXPECT_EQ(op_of(spec, "/a", HttpMethod::Put), nullptr);  // a non-object member is not offered
}

TEST(Operations, Responses) {
  // Statuses are listed most specific first: exact codes, then "20X", "2XX", "XXX"; "default" is
  // kept apart. A key that is neither "default" nor a three-character status, or a response
  // reference that fails or is not a string, drops every response, "default" included. Extension
  // keys are skipped, and a non-object responses value gives none.
  struct Case {
    const char* responses;
    std::vector<std::string> statuses;
    bool has_default;
  } cases[] = {
      {R"({"200": {}, "2XX": {}, "default": {}})", {"200", "2XX"}, true},
      {R"({"XXX": {}, "2XX": {}, "20X": {}, "200": {}})", {"200", "20X", "2XX", "XXX"}, false},
      {R"({"200": {}, "2xx": {}, "default": {}})", {}, false},
      {R"({"200": {}, "2000": {}})", {}, false},
      {R"({"200": {"$ref": "#/nowhere"}, "default": {}})", {}, false},
      {R"({"200": {"$ref": "#/x-r/ok"}, "201": {"$ref": 5}})", {}, false},
      {R"({"200": {"$ref": "#/x-r/ok"}})", {"200"}, false},
      // Extension keys are no responses; the others stay.
      {R"({"200": {}, "x-note": {"a": 1}, "x-ref": {"$ref": "#/nowhere"}})", {"200"}, false},
      {R"({})", {}, false},
      {R"([])", {}, false},
  };
  for (const Case& c : cases) {
    // "x-r/ok" is the one target a response reference can resolve to.
    ApiSpec spec = load(std::string(R"({"openapi": "3.0.0", "x-r": {"ok": {"description": "fine"}},
        "paths": {"/a": {"get": {"responses": )") + c.responses + "}}}}");
    const Operation* op = op_of(spec, "/a", HttpMethod::Get);
    ASSERT_NE(op, nullptr) << c.responses;
    EXPECT_EQ(statuses(*op), c.statuses) << c.responses;
    EXPECT_EQ(op->has_default_response, c.has_default) << c.responses;
  }
}

TEST(Operations, ResponseDescriptionsAndContent) {
  // The 404's numeric description loads as the empty string, and "default" goes to
  // default_response, not into the list.
  ApiSpec spec = load(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"responses": {
      "200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object"}}}},
      "404": {"description": 5},
      "default": {"description": "other"}}}}}})");
  const Operation* op = op_of(spec, "/a", HttpMethod::Get);
  ASSERT_EQ(op->responses.size(), 2u);
  EXPECT_EQ(op->responses[0].description, "ok");
  EXPECT_EQ(op->responses[0].content.size(), 1u);
  EXPECT_EQ(op->responses[1].description, "");
  EXPECT_EQ(op->default_response.description, "other");
}

// What HTTP never carries counts no keyword: the content of 1xx, 204 and 304 keys, and of
// every response of a HEAD operation; the rows of the other keys stay counted.
TEST(Operations, ContentOfBodilessResponsesIsUntraceable) {
  const std::string content =
      R"({"description": "d", "content": {"application/json": {"schema": {"type": "object"}}}})";
  // The same content object sits under every status of GET and under both keys of HEAD, so only
  // the status and method decide how its "/type" row is counted.
  ApiSpec spec = load(R"({"openapi": "3.0.3", "paths": {"/a": {
      "get": {"responses": {"200": )" + content + R"(, "204": )" + content + R"(, "1XX": )" + content +
                      R"(, "304": )" + content + R"(, "2XX": )" + content + R"(, "default": )" + content +
                      R"(}},
      "head": {"responses": {"200": )" + content + R"(, "default": )" + content + "}}}}}");
  // "untraceable" when the one content entry's "/type" row is unsupported.
  auto kind = [](const ResponseEntry& entry) -> std::string {
    if (entry.content.size() != 1) return "no content";
    const KeywordEntry* type = entry.content[0].schema.coverage_map.entries.find("/type");
    if (type == nullptr) return "no type row";
    return type->kind == KeywordKind::Unsupported ? "untraceable" : "counted";
  };
  const Operation* get = op_of(spec, "/a", HttpMethod::Get);
  ASSERT_NE(get, nullptr);
  std::vector<std::string> seen;
  for (const ResponseEntry& entry : get->responses) seen.push_back(kind(entry));
  // Exact codes come before ranges, so "304" precedes "1XX" though the document lists "1XX" first.
  EXPECT_EQ(statuses(*get), (std::vector<std::string>{"200", "204", "304", "1XX", "2XX"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"counted", "untraceable", "untraceable", "untraceable", "counted"}));
  EXPECT_EQ(kind(get->default_response), "counted");
  const Operation* head = op_of(spec, "/a", HttpMethod::Head);
  ASSERT_NE(head, nullptr);
  ASSERT_EQ(head->responses.size(), 1u);
  EXPECT_EQ(kind(head->responses[0]), "untraceable");
  // For HEAD even the "default" response counts nothing, unlike GET's.
  EXPECT_EQ(kind(head->default_response), "untraceable");
}

TEST(Operations, ManyResponsesStillOrderedBySpecificity) {
  // 25 exact statuses "200" to "224" placed between "2XX" first and "XXX" last.
  std::string responses = R"({"2XX": {})";
  for (int i = 0; i < 25; ++i) responses += ", \"" + std::to_string(200 + i) + "\": {}";
  responses += R"(, "XXX": {}})";
  ApiSpec spec = load(std::string(R"({"openapi": "3.0.0", "paths": {"/a": {"get": {"responses": )") +
                      responses + "}}}}");
  auto s = statuses(*op_of(spec, "/a", HttpMethod::Get));
  ASSERT_EQ(s.size(), 27u);
  // However many exact codes there are, they all come before both ranges, and "2XX" before "XXX".
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(s[i].find('X'), std::string::npos) << s[i];
  EXPECT_EQ(s[25], "2XX");
  EXPECT_EQ(s[26], "XXX");
}

// ---- parameter lists ----

TEST(Parameters, ListAssembly) {
  ApiSpec spec = load(R"({"openapi": "3.0.0",
      "x-p": {"limit": {"name": "limit", "in": "query", "schema": {"type": "integer"}}},
      "paths": {
        "/items/{id}": {
          "parameters": [{"name": "id", "in": "path", "schema": {"type": "integer"}},
                         {"name": "q", "in": "query", "schema": {}}],
          "get": {"parameters": [{"name": "q", "in": "header", "schema": {}},
                                 {"name": "id", "in": "path", "schema": {"type": "string"}},
                                 {"$ref": "#/x-p/limit"}, {"$ref": "#/x-p/none"},
                                 {"name": "a"}, {"in": "query"}]}},
        "/a/{x}/b/{x}": {"get": {}},
        "/files/{name": {"get": {}},
        "/e/{}/b": {"get": {}},
        "/s/{id}": {"get": {"parameters": [{"name": "id", "in": "path", "style": "form", "schema": {}},
                                           {"name": "k", "in": "query", "schema": {}}]}}}})");
  // Expected: "path:id", "query:q" from path level, then "header:q" (a different location, not a
  // replacement) and the resolved "query:limit".
  EXPECT_EQ(param_texts(*op_of(spec, "/items/{id}", HttpMethod::Get)),
            (std::vector<std::string>{"path:id", "query:q", "header:q", "query:limit"}));
  // A name repeated in the template gets one implicit parameter; an unclosed "{name" still yields
  // "name", and the empty "{}" yields none.
  EXPECT_EQ(param_texts(*op_of(spec, "/a/{x}/b/{x}", HttpMethod::Get)), (std::vector<std::string>{"path:x"}));
  EXPECT_EQ(param_texts(*op_of(spec, "/files/{name", HttpMethod::Get)), (std::vector<std::string>{"path:name"}));
  EXPECT_TRUE(param_texts(*op_of(spec, "/e/{}/b", HttpMethod::Get)).empty());
  // The declaration with a bad style is left out, and no implicit string stands in for it.
  EXPECT_EQ(param_texts(*op_of(spec, "/s/{id}", HttpMethod::Get)),
            (std::vector<std::string>{"query:k"}));
}

TEST(Parameters, ALeftOutPathParameterGetsNoStandIn) {
  // Its schema reference leads nowhere in one operation; the other declares it fine at the
  // operation level over a broken path-level one; a reference to a missing declaration says
  // nothing of where it stood, so the template's name is still a string there.
  for (const char* version : {R"("openapi": "3.0.0")", R"("swagger": "2.0")"}) {
    // Swagger 2.0 path parameters take no "schema", so there the dangling reference sits under
    // "items" of an array.
    const std::string schema = std::string(version).starts_with("\"swagger")
                                   ? R"("type": "array", "items": {"$ref": "#/none"})"
                                   : R"("schema": {"$ref": "#/none"})";
    ApiSpec spec = load(std::string("{") + version + R"(, "paths": {
        "/a/{id}": {"get": {"parameters": [{"name": "id", "in": "path", "required": true, )" +
                        schema + R"(}]}},
        "/b/{id}": {"parameters": [{"name": "id", "in": "path", "required": true, )" + schema +
                        R"(}],
                    "get": {"parameters": [{"name": "id", "in": "path", "required": true,
                                            "type": "integer", "schema": {"type": "integer"}}]}},
        "/c/{id}": {"get": {"parameters": [{"$ref": "#/none"}]}}}})");
    const Operation* a = op_of(spec, "/a/{id}", HttpMethod::Get);
    // The left-out declaration leaves one error and no implicit string in its place.
    EXPECT_TRUE(param_texts(*a).empty()) << version;
    EXPECT_EQ(a->errors.size(), 1u) << version;
    // The operation's valid declaration replaces the broken path-level one.
    EXPECT_EQ(param_texts(*op_of(spec, "/b/{id}", HttpMethod::Get)),
              (std::vector<std::string>{"path:id"})) << version;
    EXPECT_EQ(param_texts(*op_of(spec, "/c/{id}", HttpMethod::Get)),
              (std::vector<std::string>{"path:id"})) << version;
  }
}

// A template name without any declaration gets an implicit string schema.
TEST(Parameters, ImplicitPathParameterIsAStringWithSimpleStyle) {
  ApiSpec spec = load(R"({"openapi": "3.0.0", "paths": {"/items/{id}": {"get": {}}}})");
  const Operation* op = op_of(spec, "/items/{id}", HttpMethod::Get);
  ASSERT_EQ(op->parameters.size(), 1u);
  const auto& v3 = std::get<ParameterV3>(op->parameters[0]);
  const auto& path = std::get<PathParameterV3>(v3);
  // Simple style without explode for 3.x, and a Csv collection format for 2.0.
  EXPECT_EQ(path.style, PathStyle::Simple);
  EXPECT_FALSE(path.explode);
  EXPECT_EQ(*path.schema.schema_json, doc(R"({"type": "string"})"));

  ApiSpec v2 = load(R"({"swagger": "2.0", "paths": {"/items/{id}": {"get": {}}}})");
  const auto& p2 = std::get<PathParameterV2>(std::get<ParameterV2>(op_of(v2, "/items/{id}", HttpMethod::Get)->parameters[0]));
  EXPECT_EQ(p2.collection_format, CollectionFormat::Csv);
}

// ---- request bodies ----

const KeywordEntry* entry(const Parameter& p, std::string_view location) {
  // Null when the schema's coverage map has no row at that JSON pointer, e.g. "/type".
  return parameter_schema(p).coverage_map.entries.find(location);
}

TEST(RequestBodies, MediaTypesAndPremarks) {
  // "/b" refers to a component body and also has a non-object "content"; "/c" refers to nothing;
  // "/d" has a media type without a schema.
  ApiSpec spec = load(R"({"openapi": "3.0.0",
      "components": {"requestBodies": {"B": {"content": {"application/json": {"schema": {}}}}}},
      "paths": {
        "/a": {"post": {"parameters": [{"name": "q", "in": "query", "schema": {}}], "requestBody": {"content": {
          "application/xml": {"schema": {"type": "object"}},
          "application/json": {"schema": {"type": "object"}},
          "application/x-www-form-urlencoded; charset=utf-8": {"schema": {"type": "object"}},
          "Multipart/form-data": {"schema": {"type": "object"}},
          "text/plain": {"schema": {"type": "string"}},
          "application/octet-stream": {"schema": {"type": "string", "format": "binary"}},
          "image/png": {"schema": {"$ref": "other.json#/x"}},
          "application/empty": {},
          "application/yaml": {"schema": {"type": 12}}}}}},
        "/b": {"post": {"requestBody": {"$ref": "#/components/requestBodies/B", "content": 5}}},
        "/c": {"post": {"requestBody": {"$ref": "#/nowhere"}}},
        "/d": {"post": {"requestBody": {"content": {"application/json": {}}}}}}})");
  const Operation* a = op_of(spec, "/a", HttpMethod::Post);
  // Body media types follow the other parameters in byte order of their keys, so "Multipart" with
  // its capital letter comes first. "image/png" with its file reference, "application/empty"
  // without a schema and "application/yaml" with a numeric "type" are all dropped.
  EXPECT_EQ(param_texts(*a), (std::vector<std::string>{
                                 "query:q", "body:Multipart/form-data", "body:application/json",
                                 "body:application/octet-stream", "body:application/x-www-form-urlencoded; charset=utf-8",
                                 "body:application/xml", "body:text/plain"}));
  // Indexes follow the expected list: 6 is "text/plain", 3 is "application/octet-stream", 2 is
  // "application/json".
  const Parameter& text = a->parameters[6];
  EXPECT_EQ(entry(text, "")->satisfiability, uint8_t(Satisfiability::Positive));
  EXPECT_EQ(entry(text, "/type")->satisfiability, uint8_t(Satisfiability::Positive));
  const Parameter& binary = a->parameters[3];
  for (const char* loc : {"", "/type", "/format"}) {
    EXPECT_EQ(entry(binary, loc)->satisfiability, uint8_t(Satisfiability::Positive)) << loc;
  }
  const Parameter& json = a->parameters[2];
  EXPECT_EQ(entry(json, "/type")->satisfiability, uint8_t(Satisfiability::Normal));
  // The reference wins and the sibling "content" is ignored.
  EXPECT_EQ(param_texts(*op_of(spec, "/b", HttpMethod::Post)), (std::vector<std::string>{"body:application/json"}));
  EXPECT_TRUE(op_of(spec, "/c", HttpMethod::Post)->parameters.empty());
  EXPECT_TRUE(op_of(spec, "/d", HttpMethod::Post)->parameters.empty());
}

// ---- Swagger 2.0 ----

TEST(Swagger, FormAndBodyMediaTypesOfConsumes) {
  // The body type is the first string entry, skipping non-strings, or application/json when there
  // is none; a null list gives application/json for the body and no form type.
  struct Case {
    const char* consumes;
    std::optional<std::string> form;
    std::string body;
  } cases[] = {
      {R"(["multipart/form-data"])", "multipart/form-data", "multipart/form-data"},
      {R"(["application/x-www-form-urlencoded", "application/json"])", std::nullopt,
       "application/x-www-form-urlencoded"},
      {R"(["application/json", "multipart/form-data"])", std::nullopt, "application/json"},
      {R"(["text/plain", "multipart/mixed"])", "text/plain", "text/plain"},
      {R"([5, "multipart/form-data"])", std::nullopt, "multipart/form-data"},
      {R"(["Application/X-WWW-Form-Urlencoded"])", std::nullopt, "Application/X-WWW-Form-Urlencoded"},
      {R"([])", std::nullopt, "application/json"},
  };
  for (const Case& c : cases) {
    JsonValue consumes = doc(c.consumes);
    EXPECT_EQ(form_media_type_of(&consumes), c.form) << c.consumes;
    EXPECT_EQ(body_media_type_of(&consumes), c.body) << c.consumes;
  }
  EXPECT_EQ(form_media_type_of(nullptr), std::nullopt);
  EXPECT_EQ(body_media_type_of(nullptr), "application/json");
}

std::string body_media_type(const Operation& op) {
  // The media type of the first Swagger 2.0 body parameter, or "(none)" when the operation has
  // none.
  for (const Parameter& p : op.parameters) {
    if (const auto* v2 = std::get_if<ParameterV2>(&p)) {
      if (const auto* body = std::get_if<BodyParameterV2>(v2)) return body->media_type;
    }
  }
  return "(none)";
}

TEST(Swagger, ConsumesChoosesTheBodyMediaType) {
  const char* body = R"([{"name": "b", "in": "body", "schema": {"type": "object"}}])";
  // An empty operation "consumes" replaces the root list and so falls back to JSON; a non-array
  // one is ignored and the root list applies.
  ApiSpec spec = load(std::string(R"({"swagger": "2.0", "consumes": ["application/xml"], "paths": {
      "/a": {"post": {"consumes": [], "parameters": )") + body + R"(},
             "put": {"parameters": )" + body + R"(}},
      "/b": {"post": {"consumes": "x", "parameters": )" + body + R"(}}}})");
  EXPECT_EQ(body_media_type(*op_of(spec, "/a", HttpMethod::Post)), "application/json");
  EXPECT_EQ(body_media_type(*op_of(spec, "/a", HttpMethod::Put)), "application/xml");
  EXPECT_EQ(body_media_type(*op_of(spec, "/b", HttpMethod::Post)), "application/xml");

  // Without any root "consumes", an operation without its own reads the body as application/json.
  ApiSpec two = load(std::string(R"({"swagger": "2.0", "paths": {"/a": {
      "post": {"consumes": ["multipart/form-data"], "parameters": )") + body + R"(},
      "put": {"parameters": )" + body + R"(}}}})");
  EXPECT_EQ(body_media_type(*op_of(two, "/a", HttpMethod::Post)), "multipart/form-data");
  EXPECT_EQ(body_media_type(*op_of(two, "/a", HttpMethod::Put)), "application/json");
}

TEST(Swagger, ResponsesCountedByStatusOnly) {
  // A 2.0 response's "schema" builds no content entry, and "default" sets the flag without joining
  // the status list.
  ApiSpec spec = load(R"({"swagger": "2.0", "paths": {"/a": {"get": {"responses": {
      "200": {"description": "ok", "schema": {"type": "object"}},
      "default": {"description": "d"}}}}}})");
  const Operation* op = op_of(spec, "/a", HttpMethod::Get);
  ASSERT_EQ(op->responses.size(), 1u);
  EXPECT_EQ(op->responses[0].description, "ok");
  EXPECT_TRUE(op->responses[0].content.empty());
  EXPECT_EQ(statuses(*op), (std::vector<std::string>{"200"}));
  EXPECT_TRUE(op->has_default_response);
}

}  // namespace
}  // namespace vo

// A property of recording over generated exchanges: every schema map's root entry counts one
// outcome (valid or invalid) per value traced through its schema, no more and no fewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "exchanges.h"
#include "openapi/parameters.h"

namespace vo {
namespace {

using test_support::exchange;
using test_support::HeaderList;
using test_support::operation_at;
using test_support::ResponseSpec;
using test_support::state_of;

// Every parameter schema admits one JSON type, so each occurrence of a parameter yields
// exactly one value; a JSON body or response body yields one value when it is well-formed
// and none otherwise; a form or multipart body always yields one object. The counts below
// follow from that alone.
struct Route {
  // Checks, over random exchanges, that each schema map's root entry records one valid-or-invalid
  // outcome per value traced. Route models each operation of a description: its parameter names,
  // body media types and documented statuses. record_generated draws exchanges from a seeded
  // Generator, passes each one to record_interaction, and tallies in Counts how many values each
  // map should receive, following the rules stated above Route. expect_root_counts then finds each
  // operation, compares every parameter and response-content root with that tally, and checks that
  // the number of maps equals the model's. tpl is the key that operation_at looks the operation up
  // by.
  const char* tpl;  // full template, base path included
  HttpMethod method;
  const char* url_prefix;  // the request path up to the path value
  const char* url_suffix;  // after the path value
  std::vector<const char*> path;       // path parameter names (always sent)
  std::vector<const char*> query;      // optional query parameters
  std::vector<const char*> headers;    // optional header parameters
  std::vector<const char*> cookies;    // optional cookie parameters
  std::vector<const char*> bodies;     // media types of the request body maps
  std::vector<uint16_t> statuses;      // documented statuses
  // When false, no response value is tallied for the route, and expect_root_counts models no
  // response maps for it.
  bool response_maps = true;           // each status has a JSON content map (not with "schema")
};

struct Description {
  const char* name;
  const char* text;
  std::vector<Route> routes;
};

// Each route's name lists must match its operation's parameters and body types exactly, since
// expect_root_counts compares the number of maps found with the model. The 3.0 path parameter id
// is declared at path level and listed for both of its operations, and the Swagger body parameter
// pet appears under bodies as application/json.
const Description kDescriptions[] = {
    {"openapi 3.0", R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
      "components": {"schemas": {"Item": {"type": "object", "required": ["id"], "nullable": true,
          "properties": {"id": {"type": "integer", "minimum": 1}, "tags": {"type": "array",
              "items": {"$ref": "#/components/schemas/Tag"}}}},
        "Tag": {"type": "string", "enum": ["a", "b"]}}},
      "paths": {
        "/items/{id}": {"parameters": [{"name": "id", "in": "path", "required": true,
            "schema": {"type": "string", "minLength": 2, "pattern": "^[a-z]+$"}}],
          "get": {"parameters": [
              {"name": "q", "in": "query", "schema": {"type": "string", "maxLength": 3}},
              {"name": "X-Tag", "in": "header", "schema": {"$ref": "#/components/schemas/Tag"}},
              {"name": "c", "in": "cookie", "schema": {"type": "string", "format": "uuid"}}],
            "responses": {"200": {"description": "ok", "content": {"application/json": {
                "schema": {"$ref": "#/components/schemas/Item"}}}},
              "404": {"description": "no", "content": {"application/json": {
                "schema": {"type": "string", "not": {"enum": [""]}}}}}}},
          "put": {"requestBody": {"content": {"application/json": {"schema": {
              "allOf": [{"$ref": "#/components/schemas/Item"}, {"type": "object", "maxProperties": 2}]}},
            "application/x-www-form-urlencoded": {"schema": {"$ref": "#/components/schemas/Item"}},
            "multipart/form-data": {"schema": {"type": "object", "properties": {"id": {"type": "integer"},
                "name": {"type": "string", "maxLength": 2}}, "additionalProperties": false}}}},
            "responses": {"200": {"description": "ok", "content": {"application/json": {
                "schema": {"type": "array", "items": {"type": "integer"}, "maxItems": 2}}}}}}},
        "/list": {"get": {"parameters": [
            {"name": "tags", "in": "query", "style": "form", "explode": false,
             "schema": {"type": "array", "items": {"type": "string"}, "minItems": 2}}],
          "responses": {"200": {"description": "ok", "content": {"application/json": {
              "schema": {"oneOf": [{"type": "array"}, {"type": "object"}]}}}}}}}}})",
     {{"/items/{id}", HttpMethod::Get, "/items/", "", {"id"}, {"q"}, {"X-Tag"}, {"c"}, {}, {200, 404}},
      {"/items/{id}", HttpMethod::Put, "/items/", "", {"id"}, {}, {}, {},
       {"application/json", "application/x-www-form-urlencoded", "multipart/form-data"}, {200}},
      {"/list", HttpMethod::Get, "/list", "", {}, {"tags"}, {}, {}, {}, {200}}}},
    {"openapi 3.1", R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"},
      "components": {"schemas": {"Node": {"type": "object", "properties": {
          "value": {"type": ["integer", "null"], "exclusiveMinimum": 0},
          "next": {"$ref": "#/components/schemas/Node"}}, "additionalProperties": false}}},
      "paths": {
        "/nodes/{key}/children": {"post": {"parameters": [
            {"name": "key", "in": "path", "required": true, "style": "label",
             "schema": {"type": "string", "const": ".k"}},
            {"name": "depth", "in": "query", "schema": {"type": "integer", "maximum": 3}},
            {"name": "X-Mode", "in": "header", "schema": {"type": "string", "enum": ["deep", "flat"]}}],
          "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Node"}}}},
          "responses": {"201": {"description": "made", "content": {"application/json": {
              "schema": {"anyOf": [{"$ref": "#/components/schemas/Node"}, {"type": "boolean"}]}}}}}}}}})",
     {{"/nodes/{key}/children", HttpMethod::Post, "/nodes/", "/children", {"key"}, {"depth"}, {"X-Mode"}, {},
       {"application/json"}, {201}}}},
    {"swagger 2.0", R"({"swagger": "2.0", "info": {"title": "t", "version": "1"}, "basePath": "/v2",
      "definitions": {"Pet": {"type": "object", "required": ["name"], "properties": {
          "name": {"type": "string", "minLength": 1}, "age": {"type": "integer", "maximum": 30}}}},
      "paths": {"/pets/{petId}": {
        "get": {"parameters": [
            {"name": "petId", "in": "path", "required": true, "type": "string", "maxLength": 3},
            {"name": "limit", "in": "query", "type": "string", "pattern": "^[0-9]+$"},
            {"name": "X-Req", "in": "header", "type": "string", "enum": ["a", "bb"]}],
          "responses": {"200": {"description": "ok", "schema": {"$ref": "#/definitions/Pet"}}}},
        "post": {"consumes": ["application/json"], "produces": ["application/json"], "parameters": [
            {"name": "petId", "in": "path", "required": true, "type": "string"},
            {"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}}],
          "responses": {"200": {"description": "ok", "schema": {"type": "array",
              "items": {"$ref": "#/definitions/Pet"}}}}}}}})",
     {{"/v2/pets/{petId}", HttpMethod::Get, "/v2/pets/", "", {"petId"}, {"limit"}, {"X-Req"}, {}, {}, {200}, false},
      {"/v2/pets/{petId}", HttpMethod::Post, "/v2/pets/", "", {"petId"}, {}, {}, {}, {"application/json"},
       {200}, false}}},
};

class Generator {
 public:
  // Seeded, so each seed replays the same exchanges and a failure can be reproduced from the seed
  // printed with it.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Uniform over 0..n-1; n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // True for percent of the 100 values of below(100); for example, chance(60) is true for 0..59.
  bool chance(int percent) { return below(100) < percent; }

  // A short, non-empty text that needs no escaping in a URL, header or cookie.
  std::string word() {
    // sizeof kChars - 1 leaves out the terminating NUL, so characters are drawn from 22.
    static constexpr char kChars[] = "abcdefxyz0123456789-._";
    static const char* const kWords[] = {"a", "b", "bb", "deep", "flat", "1", "42", ".k", "k"};
    // The fixed words include values that the descriptions' enums and const accept, such as "bb",
    // "deep" and ".k", so generated values sometimes satisfy those schemas as well as fail them.
    if (chance(40)) return kWords[below(9)];
    std::string out;
    // One to five characters.
    const int n = 1 + below(5);
    for (int i = 0; i < n; ++i) out.push_back(kChars[below(sizeof kChars - 1)]);
    // A path segment of dots would be removed by the URL parser.
    if (out.find_first_not_of('.') == std::string::npos) out.push_back('a');
    return out;
  }

  // Well-formed JSON text of a random value.
  std::string json(int depth = 3) {
    // Cases 5 to 7 give arrays and objects; at depth 0 only the five scalar cases can be drawn, so
    // nesting stops after depth levels.
    switch (below(depth > 0 ? 8 : 5)) {
      case 0: return "null";
      case 1: return chance(50) ? "true" : "false";
      // Integers from -10 to 49, which reach both sides of the minimum 1 and the maximum 30 used
      // in the descriptions.
      case 2: return std::to_string(below(60) - 10);
      case 3: return "1.5";
      case 4: return "\"" + word() + "\"";
      case 5: {
        std::string out = "[";
        // Zero to three elements, with a comma before each one but the first.
        for (int i = 0, n = below(4); i < n; ++i) out += (i ? "," : "") + json(depth - 1);
        return out + "]";
      }
      default: {
        static const char* const kKeys[] = {"id", "name", "age", "value", "next", "tags", "x"};
        std::string out = "{";
        for (int i = 0, n = below(4); i < n; ++i) {
          // Keys are drawn with replacement, so an object may repeat a key.
          out += std::string(i ? "," : "") + "\"" + kKeys[below(7)] + "\":" + json(depth - 1);
        }
        return out + "}";
      }
    }
  }

  // Form fields with texts from word(): any text is a form body.
  std::string form() {
    static const char* const kFields[] = {"id", "name", "tags", "x"};
    std::string out;
    // Zero to three fields, so the result may be the empty string; fields may repeat.
    for (int i = 0, n = below(4); i < n; ++i) out += (i ? "&" : "") + std::string(kFields[below(4)]) + "=" + word();
    return out;
  }

  std::string multipart(const std::string& boundary) {
    static const char* const kFields[] = {"id", "name", "x"};
    std::string out;
    // Zero to two parts, each closed by CRLF and followed by the closing delimiter; a part's value
    // is JSON text 30% of the time, otherwise a word.
    for (int i = 0, n = below(3); i < n; ++i) {
      out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + kFields[below(3)] + "\"\r\n\r\n" +
             (chance(30) ? json() : word()) + "\r\n";
    }
    return out + "--" + boundary + "--\r\n";
  }

  std::string malformed() {
    // Texts that are not complete JSON; record_generated tallies no value for a request or
    // response body built from them.
    static const char* const kTexts[] = {"{", "not json", "[1,", "{\"a\" 1}", "\"open", "01"};
    return kTexts[below(6)];
  }

 private:
  std::mt19937 rng_;
};

// Key of a schema map in the expected counts: the parameter's name, the media type of a
// body, or "response <status>".
using Counts = std::map<std::pair<const Route*, std::string>, uint64_t>;

// The status text of a fully fixed pattern ("200"); "" for a pattern with an open digit.
std::string status_text(const StatusPattern& pattern) {
  std::string out;
  for (const auto& position : pattern.positions) {
    // Any open position gives "", so the key becomes "response " and want() returns 0 for it.
    if (!position.known) return "";
    out.push_back(static_cast<char>('0' + position.digit));
  }
  return out;
}

uint64_t root_outcomes(const SchemaCoverageMap& map) {
  const KeywordEntryMap& entries = map.entries;
  // The root entry is stored under the empty location; skipped outcomes are left out of the sum.
  const KeywordEntry* root = entries.find("");
  EXPECT_NE(root, nullptr) << "every schema map has a root entry";
  return root == nullptr ? 0 : root->valid + root->invalid;
}

// Records `count` generated exchanges against the description and returns how many values
// each schema map must have traced.
Counts record_generated(CoverageState& state, const Description& description, Generator& gen, int count) {
  Counts expected;
  for (int n = 0; n < count; ++n) {
    // One route per exchange, chosen uniformly.
    const Route& op = description.routes[gen.below(static_cast<int>(description.routes.size()))];
    std::string url = std::string("http://localhost") + op.url_prefix;
    for (const char* name : op.path) {
      url += gen.word();
      // Path parameters are always sent, so each one adds one value per exchange.
      ++expected[{&op, name}];
    }
    url += op.url_suffix;
    std::string query;
    for (const char* name : op.query) {
      if (!gen.chance(60)) continue;
      query += (query.empty() ? "?" : "&") + std::string(name) + "=" + gen.word();
      // tags is a non-exploded form array with minItems 2, so it is sent as two comma-joined
      // words.
      if (std::string(name) == "tags") query += "," + gen.word();
      ++expected[{&op, name}];
    }
    url += query;
    HeaderList headers;
    for (const char* name : op.headers) {
      if (!gen.chance(60)) continue;
      headers.emplace_back(name, gen.word());
      ++expected[{&op, name}];
    }
    std::string cookie;
    for (const char* name : op.cookies) {
      if (!gen.chance(60)) continue;
      cookie += (cookie.empty() ? "" : "; ") + std::string(name) + "=" + gen.word();
      ++expected[{&op, name}];
    }
    // All cookie parameters share one Cookie header, with pairs joined by "; ".
    if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
    std::optional<std::string> body;
    // On a route with request bodies, 80% of exchanges carry one, of a uniformly chosen media
    // type.
    if (!op.bodies.empty() && gen.chance(80)) {
      const std::string media_type = op.bodies[gen.below(static_cast<int>(op.bodies.size()))];
      if (media_type == "multipart/form-data") {
        // The boundary parameter names the same b0 that is passed to multipart().
        headers.emplace_back("Content-Type", media_type + "; boundary=b0");
        body = gen.multipart("b0");
        // Multipart and form bodies always count, even when they have no fields.
        ++expected[{&op, media_type}];
      } else if (media_type == "application/x-www-form-urlencoded") {
        headers.emplace_back("Content-Type", media_type);
        body = gen.form();
        ++expected[{&op, media_type}];
      } else {
        headers.emplace_back("Content-Type", media_type);
        // Only the 75% that is well-formed JSON counts; malformed() bodies are sent uncounted.
        if (gen.chance(75)) {
          body = gen.json();
          ++expected[{&op, media_type}];
        } else {
          body = gen.malformed();
        }
      }
    }
    // Its length, as a client declares it: an empty form is then an empty body, not none.
    if (body) headers.emplace_back("Content-Length", std::to_string(body->size()));
    std::optional<ResponseSpec> response;
    // 15% of exchanges have no response.
    if (gen.chance(85)) {
      response = ResponseSpec{};
      const bool documented = gen.chance(80);
      // 500 is documented for no route here, so those responses become unexpected and trace no
      // body.
      response->status = documented ? op.statuses[gen.below(static_cast<int>(op.statuses.size()))] : 500;
      // Shapes 0-5 give well-formed JSON, 6-7 give malformed text, and 8-9 give no body.
      const int shape = gen.below(10);
      if (shape < 6) {
        response->body = gen.json();
      } else if (shape < 8) {
        response->body = gen.malformed();
      }
      const bool json_type = gen.chance(85);
      response->headers.emplace_back("Content-Type", json_type ? "application/json" : "text/html");
      // A response value is tallied only when the route has content maps, the status is
      // documented, the type is JSON and the body is well-formed.
      if (op.response_maps && documented && json_type && shape < 6) ++expected[{&op, "response " + std::to_string(response->status)}];
    }
    // Timestamps rise by one per exchange from 1000; no exchange may raise a violation.
    auto violation = record_interaction(state, exchange(op.method, url, std::move(body), std::move(headers),
                                                        std::move(response), 1000.0 + n));
    EXPECT_FALSE(violation.has_value()) << url;
  }
  return expected;
}

void expect_root_counts(const CoverageState& state, const Description& description, const Counts& expected,
                        uint32_t seed) {
  // A map with no tallied key must show zero root outcomes.
  auto want = [&](const Route& op, const std::string& key) {
    auto it = expected.find({&op, key});
    return it == expected.end() ? uint64_t{0} : it->second;
  };
  for (const Route& op : description.routes) {
    const Operation* found = operation_at(state, op.tpl, op.method);
    ASSERT_NE(found, nullptr) << op.tpl;
    size_t maps = 0;
    for (const Parameter& parameter : found->parameters) {
      // Request body maps are checked in this loop too: maps counts only parameters and response
      // contents, while modelled includes op.bodies, so the test relies on each body appearing as
      // a parameter whose identity text is its media type.
      const std::string key = parameter_identity_text(parameter);
      EXPECT_EQ(root_outcomes(parameter_schema(parameter).coverage_map), want(op, key))
          << description.name << " " << op.tpl << " " << key << " seed " << seed;
      ++maps;
    }
    for (const ResponseEntry& response : found->responses) {
      for (const ContentEntry& content : response.content) {
        const std::string key = "response " + status_text(response.status);
        EXPECT_EQ(root_outcomes(content.schema.coverage_map), want(op, key))
            << description.name << " " << op.tpl << " " << key << " seed " << seed;
        ++maps;
      }
    }
    // Every map the model knows of was found: none was skipped by the loader.
    const size_t modelled = op.path.size() + op.query.size() + op.headers.size() + op.cookies.size() +
                            op.bodies.size() +
                            (op.response_maps ? op.statuses.size() : 0);
    EXPECT_EQ(maps, modelled) << description.name << " " << op.tpl;
  }
}

TEST(RootEntryProperty, CountsOneOutcomePerTracedValue) {
  // Each description gets a fresh Generator and state for each seed, so results do not depend on
  // description order.
  for (uint32_t seed : {1u, 2u, 3u, 20240611u}) {
    for (const Description& description : kDescriptions) {
      Generator gen(seed);
      CoverageState state = state_of(description.text);
      const Counts expected = record_generated(state, description, gen, 300);
      expect_root_counts(state, description, expected, seed);
    }
  }
}

TEST(RootEntryProperty, HoldsAfterABufferedFlush) {
  for (const Description& description : kDescriptions) {
    Generator gen(7);
    // With buffering, the counts are checked only after flush_interaction_buffer, which must
    // report no violation, and they must follow the same rule as unbuffered recording.
    CoverageState state = state_of(description.text, /*buffering=*/true);
    const Counts expected = record_generated(state, description, gen, 200);
    ASSERT_FALSE(flush_interaction_buffer(state).has_value());
    expect_root_counts(state, description, expected, 7);
  }
}

}  // namespace
}  // namespace vo

// Range keys of OpenAPI 3.x request bodies and responses ("*/*", "application/*"): which
// key takes a body of a given media type, through recording and through the tool's
// batches alike, and that a range key's valid-only rows hold for every body it may take.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchanges.h"
#include "recording/batches.h"
#include "recording/coverage_state.h"

namespace vo {
namespace {

using test_support::exchange;
using test_support::load_description;
using test_support::operation_at;
using test_support::ResponseSpec;
using test_support::state_of;

// POST /m with the same keys, each with `schema`, under its request body and its response 200.
std::string description_with(const std::vector<std::string_view>& keys,
                             std::string_view schema = "{}",
                             std::string_view version = "3.0.3") {
  std::string content;
  for (std::string_view key : keys) {
    if (!content.empty()) content += ",";
    content += "\"" + std::string(key) + "\": {\"schema\": " + std::string(schema) + "}";
  }
  return R"({"openapi": ")" + std::string(version) +
         R"(", "info": {"title": "t", "version": "1"}, "paths": {"/m": {"post": {
             "requestBody": {"content": {)" + content + R"(}},
             "responses": {"200": {"description": "ok", "content": {)" + content + "}}}}}}}";
}

Interaction sent_as(std::string_view media_type, std::string body) {
  return exchange(HttpMethod::Post, "http://h/m", body, {{"Content-Type", std::string(media_type)}},
                  ResponseSpec{200, body, {{"Content-Type", std::string(media_type)}}});
}

// The keys whose request-body parameter, and those whose response entry, counted a body.
struct Takers {
  std::vector<std::string> bodies;
  std::vector<std::string> responses;
};

Takers takers(const Operation& op) {
  Takers out;
  for (const Parameter& parameter : op.parameters) {
    if (parameter_schema(parameter).coverage_map.hits > 0) {
      out.bodies.push_back(parameter_identity_text(parameter));
    }
  }
  for (const ContentEntry& entry : op.responses.at(0).content) {
    if (entry.schema.coverage_map.hits > 0) out.responses.push_back(entry.media_type.essence);
  }
  return out;
}

TEST(MediaRangeKeys, ExactlyOneKeyTakesEachBody) {
  const std::vector<std::string_view> side_by_side = {"application/json", "application/*", "*/*",
                                                      "text/plain", "text/*"};
  const std::vector<std::string_view> suffix_range = {"application/*+json", "*/*"};
  const std::vector<std::string_view> no_range_for_images = {"application/json", "text/*"};
  // What generated descriptions of ASP.NET services write on every request body, beside a
  // range of the same type; the keys' order in the description never matters.
  const std::vector<std::string_view> aspnet = {"application/json", "text/json",
                                                "application/*+json", "application/*"};
  const std::vector<std::string_view> aspnet_reversed = {"application/*", "application/*+json",
                                                         "text/json", "application/json"};
  struct Case {
    const char* what;
    const std::vector<std::string_view>* keys;
    const char* sent;
    const char* taker;  // "" when no key takes it
  };
  const Case cases[] = {
      {"a key of the same essence", &side_by_side, "application/json", "application/json"},
      {"parameters play no part", &side_by_side, "application/json; charset=UTF-8",
       "application/json"},
      {"the type's range before */*", &side_by_side, "application/xml", "application/*"},
      {"a form under the type's range", &side_by_side, "application/x-www-form-urlencoded",
       "application/*"},
      {"the same essence overrides its range", &side_by_side, "text/plain", "text/plain"},
      {"another text type", &side_by_side, "text/csv", "text/*"},
      {"only */* holds it", &side_by_side, "image/png", "*/*"},
      {"a range text sent as such", &side_by_side, "application/*", "application/*"},
      {"a suffix range holds its suffix", &suffix_range, "application/vnd.x+json",
       "application/*+json"},
      {"not the bare suffix type", &suffix_range, "application/json", "*/*"},
      {"nothing holds it", &no_range_for_images, "image/png", ""},
      {"a suffix range before its type's range", &aspnet, "application/problem+json",
       "application/*+json"},
      {"the same, keys written the other way", &aspnet_reversed, "application/problem+json",
       "application/*+json"},
      {"beside them its own essence", &aspnet_reversed, "application/json; charset=utf-8",
       "application/json"},
      {"what the suffix range does not hold", &aspnet_reversed, "application/xml",
       "application/*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string description = description_with(*c.keys);
    const std::vector<std::string> expected =
        *c.taker == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.taker};

    CoverageState state = state_of(description);
    ASSERT_FALSE(record_interaction(state, sent_as(c.sent, "{}")).has_value());
    const Takers recorded = takers(*operation_at(state, "/m", HttpMethod::Post));
    EXPECT_EQ(recorded.bodies, expected);
    EXPECT_EQ(recorded.responses, expected);

    // The tool's batches take the same keys, and name only them.
    ApiSpec spec = load_description(description);
    const Interaction one = sent_as(c.sent, "{}");
    auto results = evaluate_operation_batch(spec, HttpMethod::Post, "/m", std::span(&one, 1));
    ASSERT_TRUE(results.ok());
    const Operation* op = find_operation(spec.paths.entries.at(0).item, HttpMethod::Post);
    const Takers batched = takers(*op);
    EXPECT_EQ(batched.bodies, expected);
    EXPECT_EQ(batched.responses, expected);
  }
}

// A key without a schema still describes the bodies of its essence, and a range without a
// schema those it holds: neither goes to another range.
TEST(MediaRangeKeys, KeysWithoutASchemaKeepTheirBodies) {
  const std::string content =
      R"({"application/json": {}, "application/*": {"example": 1}, "*/*": {"schema": {}}})";
  const std::string description =
      R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/m": {"post": {
          "requestBody": {"content": )" + content + R"(},
          "responses": {"200": {"description": "ok", "content": )" + content + "}}}}}}";
  struct Case {
    const char* sent;
    bool any_taker;
  };
  for (const Case c : {Case{"application/json", false}, Case{"application/xml", false},
                       Case{"text/plain", true}}) {
    SCOPED_TRACE(c.sent);
    CoverageState state = state_of(description);
    ASSERT_FALSE(record_interaction(state, sent_as(c.sent, "{}")).has_value());
    const Takers recorded = takers(*operation_at(state, "/m", HttpMethod::Post));
    const std::vector<std::string> expected =
        c.any_taker ? std::vector<std::string>{"*/*"} : std::vector<std::string>{};
    EXPECT_EQ(recorded.bodies, expected);
    EXPECT_EQ(recorded.responses, expected);
  }
}

// Every keyword row marked valid-only ("Positive") that recorded an invalid outcome.
std::vector<std::string> broken_positive_rows(const SchemaCoverageMap& map) {
  std::vector<std::string> out;
  for (const auto& item : map.entries) {
    const KeywordEntry& e = item.entry;
    if (e.kind == KeywordKind::Unsupported || e.kind == KeywordKind::Example) continue;
    if (e.satisfiability == static_cast<uint8_t>(Satisfiability::Positive) && e.invalid > 0) {
      out.emplace_back(item.location);
    }
  }
  return out;
}

uint64_t valid_at(const SchemaCoverageMap& map, std::string_view location) {
  const KeywordEntry* e = map.entries.find(location);
  return e == nullptr ? 0 : e->valid;
}

// A range key gets bodies of every decoding it holds; its valid-only rows hold for all of
// them. An opaque binary string under a range takes every body as that one string.
TEST(MediaRangeKeys, ValidOnlyRowsHoldForEveryBodyARangeTakes) {
  constexpr char kString[] = R"({"type": "string", "maxLength": 100})";
  constexpr char kBinary[] = R"({"type": "string", "format": "binary"})";
  constexpr char kForm[] =
      R"({"type": "object", "properties": {"n": {"type": "string"}}})";
  struct Case {
    const char* key;
    const char* schema;
    const char* sent;
    const char* body;
    const char* valid_row;  // a row that counts the body as valid; "" for none
  };
  const Case cases[] = {
      {"text/*", kString, "text/json", R"({"a": 1})", ""},
      {"text/*", kString, "text/xml", "<a>1</a>", ""},
      {"text/*", kString, "text/plain", "hello", "/maxLength"},
      {"*/*", kBinary, "application/json", R"({"a": 1})", "/type"},
      {"*/*", kBinary, "image/png", "\x89PNG", "/format"},
      {"application/*", kForm, "application/json", R"({"n": 5})", "/type"},
      {"application/*", kForm, "application/x-www-form-urlencoded", "n=5", "/properties/n/type"},
      {"multipart/*", kForm, "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n--b--\r\n", "/type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " taking " + c.sent);
    CoverageState state = state_of(description_with({c.key}, c.schema));
    ASSERT_FALSE(record_interaction(state, sent_as(c.sent, c.body)).has_value());
    const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
    const SchemaCoverageMap& body = parameter_schema(op.parameters.at(0)).coverage_map;
    EXPECT_EQ(body.hits, 1u);
    EXPECT_EQ(broken_positive_rows(body), std::vector<std::string>{});
    if (*c.valid_row != '\0') {
      EXPECT_EQ(valid_at(body, c.valid_row), 1u);
    }
    // Multipart responses are not decoded; every other body is the same for a response.
    if (std::string_view(c.key) == "multipart/*") continue;
    const SchemaCoverageMap& response = op.responses.at(0).content.at(0).schema.coverage_map;
    EXPECT_EQ(response.hits, 1u);
    EXPECT_EQ(broken_positive_rows(response), std::vector<std::string>{});
    const bool decoded = std::string_view(c.schema) == kBinary ||
                         std::string_view(c.sent).find("json") != std::string_view::npos ||
                         std::string_view(c.sent).find("xml") != std::string_view::npos;
    if (decoded && *c.valid_row != '\0') {
      EXPECT_EQ(valid_at(response, c.valid_row), 1u);
    }
  }
}

// Which range entries of a response can ever trace a body: every range holding a body
// that is not a form, multipart or an unread document (JSON, XML, or a text taken as one
// string), and any whose schema is an opaque binary string; an exact key only when it is
// JSON or XML.
TEST(MediaRangeKeys, RangeResponseEntriesAreTracedWhereTheyCanReceiveATracedBody) {
  constexpr char kObject[] = R"({"type": "object"})";
  constexpr char kBinary[] = R"({"type": "string", "format": "binary", "xml": {"name": "b"}})";
  struct Case {
    const char* key;
    const char* schema;
    bool traced;
  };
  const Case cases[] = {
      {"*/*", kObject, true},           {"application/*", kObject, true},
      {"text/*", kObject, true},        {"application/*+json", kObject, true},
      {"image/*", kObject, true},       {"text/*+json", kObject, true},
      {"image/*", kBinary, true},       {"text/plain", kObject, false},
      {"multipart/*", kObject, false},  {"image/png", kObject, false},
      // Bodies no reader here parses are never traced, under a range as under their own key.
      {"application/*+xml", kObject, false},
      {"application/*+xml", kBinary, true},
      {"application/atom+xml", kObject, false},
      {"application/yaml", kObject, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.schema);
    ApiSpec spec = load_description(description_with({c.key}, c.schema));
    const Operation* op = find_operation(spec.paths.entries.at(0).item, HttpMethod::Post);
    const KeywordEntry* type = op->responses.at(0).content.at(0).schema.coverage_map.entries.find("/type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->kind != KeywordKind::Unsupported, c.traced);
  }
}

// A body that lands on a range key and that no reader takes as JSON, XML, a form or
// multipart is the one string it is, in a request and in a response alike: a springdoc
// "String" answer sent as text/plain, a file uploaded with its own type.
TEST(MediaRangeKeys, BodiesNoReaderTakesAreOneStringUnderARange) {
  constexpr char kShort[] = R"({"type": "string", "maxLength": 5})";
  struct Case {
    const char* key;
    const char* sent;
    const char* body;
    uint64_t valid_max_length;
    uint64_t invalid_max_length;
  };
  const Case cases[] = {
      {"*/*", "text/plain;charset=UTF-8", "pong", 1, 0},
      {"*/*", "text/plain;charset=UTF-8", "far too long", 0, 1},
      {"*/*", "application/zip", "PK\x03\x04", 1, 0},
      {"text/*", "text/csv", "a,b,c,d", 0, 1},
      {"image/*", "image/png", "\x89PNG", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " taking " + c.sent + " " + c.body);
    CoverageState state = state_of(description_with({c.key}, kShort));
    ASSERT_FALSE(record_interaction(state, sent_as(c.sent, c.body)).has_value());
    const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
    for (const SchemaCoverageMap* map :
         {&parameter_schema(op.parameters.at(0)).coverage_map,
          &op.responses.at(0).content.at(0).schema.coverage_map}) {
      EXPECT_EQ(map->hits, 1u);
      EXPECT_EQ(map->entries.find("/type")->valid, 1u);
      EXPECT_EQ(map->entries.find("/maxLength")->valid, c.valid_max_length);
      EXPECT_EQ(map->entries.find("/maxLength")->invalid, c.invalid_max_length);
    }
  }
  // An exact key of a type neither JSON nor XML still traces no response.
  CoverageState state = state_of(description_with({"text/plain"}, kShort));
  ASSERT_FALSE(record_interaction(state, sent_as("text/plain", "far too long")).has_value());
  const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
  EXPECT_EQ(op.responses.at(0).content.at(0).schema.coverage_map.entries.find("/maxLength")->invalid,
            0u);
  EXPECT_EQ(parameter_schema(op.parameters.at(0)).coverage_map.entries.find("/maxLength")->invalid,
            1u);
}

// Every row of a map with its verdict and outcomes, to compare two maps of one schema.
std::vector<std::string> rows(const SchemaCoverageMap& map) {
  std::vector<std::string> out;
  for (const auto& item : map.entries) {
    const KeywordEntry& e = item.entry;
    const bool positive = e.satisfiability == static_cast<uint8_t>(Satisfiability::Positive);
    out.push_back(std::string(item.location) + (positive ? " Positive" : " Normal") + " valid " +
                  std::to_string(e.valid) + " invalid " + std::to_string(e.invalid));
  }
  return out;
}

// A range whose every body is read one way keeps the valid-only rows of that way: the
// same schema and the same body leave the same rows open under "multipart/*" as under
// "multipart/form-data", and a string under "image/*" needs no other value than a string.
TEST(MediaRangeKeys, ARangeOfOneReadingKeepsItsMarks) {
  constexpr char kForm[] = R"({"type": "object", "properties": {"n": {"type": "string"}}})";
  constexpr char kString[] = R"({"type": "string"})";
  constexpr char kPart[] =
      "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n--b--\r\n";
  struct Case {
    const char* range;
    const char* range_sent;
    const char* exact;
    const char* exact_sent;
    const char* schema;
    const char* body;
  };
  const Case cases[] = {
      {"multipart/*", "multipart/form-data; boundary=b", "multipart/form-data",
       "multipart/form-data; boundary=b", kForm, kPart},
      {"image/*", "image/png", "text/plain", "text/plain", kString, "\x89PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    std::vector<std::string> seen[2];
    for (int at : {0, 1}) {
      const char* key = at == 0 ? c.range : c.exact;
      const char* sent = at == 0 ? c.range_sent : c.exact_sent;
      CoverageState state = state_of(description_with({key}, c.schema));
      ASSERT_FALSE(record_interaction(state, sent_as(sent, c.body)).has_value());
      const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
      const SchemaCoverageMap& body = parameter_schema(op.parameters.at(0)).coverage_map;
      EXPECT_EQ(body.hits, 1u);
      EXPECT_TRUE(body.fully_covered);
      seen[at] = rows(body);
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
}

// A structured document that no reader here converts (XML other than application/xml and
// text/xml, YAML) is counted and never traced, under every key: as one string a conforming
// document would fail its object schema. A key that can only ever receive such documents has
// its rows unsupported instead of waiting for a body that never reaches them.
TEST(MediaRangeKeys, DocumentsNoReaderParsesAreCountedNotTraced) {
  // ASP.NET's ProblemDetails as its XML formatters write it.
  constexpr char kProblem[] =
      R"({"type": "object", "required": ["title"], "properties": {"title": {"type": "string"},
          "status": {"type": "integer"}}})";
  constexpr char kProblemXml[] =
      "<problem xmlns=\"urn:ietf:rfc:7807\"><title>Not Found</title><status>404</status></problem>";
  struct Case {
    const char* key;
    const char* sent;
    bool unsupported;  // every row of the key is unsupported
  };
  const Case cases[] = {
      {"*/*", "application/problem+xml", false},
      {"application/*", "application/problem+xml; charset=utf-8", false},
      {"application/*+xml", "application/problem+xml", true},
      {"text/*", "text/yaml", false},
      {"application/atom+xml", "application/atom+xml", true},
      {"application/yaml", "application/yaml", true},
      {"text/yaml", "text/yaml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " taking " + c.sent);
    CoverageState state = state_of(description_with({c.key}, kProblem));
    ASSERT_FALSE(record_interaction(state, sent_as(c.sent, kProblemXml)).has_value());
    const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
    for (const SchemaCoverageMap* map :
         {&parameter_schema(op.parameters.at(0)).coverage_map,
          &op.responses.at(0).content.at(0).schema.coverage_map}) {
      EXPECT_EQ(map->hits, 1u);
      for (const auto& item : map->entries) {
        SCOPED_TRACE(std::string(item.location));
        EXPECT_EQ(item.entry.valid + item.entry.invalid, 0u);
        if (item.entry.kind == KeywordKind::Example) continue;
        EXPECT_EQ(item.entry.kind == KeywordKind::Unsupported, c.unsupported);
      }
    }
  }
}

// A body under a key of its own essence that no reader takes is the one string it is, as
// under a range that takes it: the same upload leaves the same rows and verdicts under
// "image/png" as under "image/*", and a string's type, which no such body can fail, is
// valid-only there as under "application/octet-stream".
TEST(MediaRangeKeys, AnUploadUnderItsOwnKeyIsOneString) {
  constexpr char kImage[] = R"({"type": "string", "maxLength": 8})";
  for (const char* body : {"\x89PNG\r\n", "\x89PNG\r\n\x1a\n IHDR"}) {
    std::vector<std::string> seen;
    for (const char* key : {"image/png", "image/*", "application/octet-stream"}) {
      SCOPED_TRACE(key);
      const std::string sent = std::string_view(key) == "image/*" ? "image/png" : key;
      CoverageState state = state_of(description_with({key}, kImage));
      ASSERT_FALSE(record_interaction(state, sent_as(sent, body)).has_value());
      const Operation& op = *operation_at(state, "/m", HttpMethod::Post);
      const SchemaCoverageMap& map = parameter_schema(op.parameters.at(0)).coverage_map;
      EXPECT_EQ(map.hits, 1u);
      EXPECT_EQ(map.entries.find("/type")->valid, 1u);
      EXPECT_EQ(map.entries.find("/type")->satisfiability,
                static_cast<uint8_t>(Satisfiability::Positive));
      if (seen.empty()) {
        seen = rows(map);
      } else {
        EXPECT_EQ(rows(map), seen);
      }
    }
  }
}

// Range keys that differ only in letter case are one media range, as exact keys of one
// essence are one media type: each request-body key takes what the range holds (none is
// left waiting for a body that the other always takes first), and the response keeps its
// one entry of that essence.
TEST(MediaRangeKeys, RangesDifferingInCaseTakeAlike) {
  for (const std::vector<std::string_view>& keys :
       {std::vector<std::string_view>{"TEXT/*", "text/*"},
        std::vector<std::string_view>{"application/json", "Application/JSON"},
        std::vector<std::string_view>{"Text/*", "text/*", "*/*"}}) {
    SCOPED_TRACE(std::string(keys[0]) + " " + std::string(keys[1]));
    const bool ranges = keys[1] == "text/*";
    CoverageState state = state_of(description_with(keys, R"({"type": "string"})"));
    const char* sent = ranges ? "text/plain" : "application/json";
    ASSERT_FALSE(record_interaction(state, sent_as(sent, R"("hi")")).has_value());
    const Takers recorded = takers(*operation_at(state, "/m", HttpMethod::Post));
    EXPECT_EQ(recorded.bodies.size(), 2u);
    EXPECT_EQ(recorded.responses.size(), 1u);
    EXPECT_EQ(recorded.responses, std::vector<std::string>{ranges ? "text/*" : "application/json"});
  }
}

}  // namespace
}  // namespace vo

// Operation panel sections: parameter sections in both forms with their keyword counts,
// the response table in both forms, examples with their labels, and the small tables.
#include "html/panel_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "openapi/loader.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

// spec_of wraps the given paths object in a minimal 3.0.0 description with an info block, and
// passes no options to build_api_spec.
ApiSpec spec_of(std::string_view paths) {
  const std::string text = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": )" +
                           std::string(paths) + "}";
  return build_api_spec(json_literal(text), std::nullopt, std::nullopt);
}

// The EXPECTs only record a failure. at(0) still throws std::out_of_range on an empty path list,
// which ends the test instead of dereferencing nothing.
Operation& first_operation(ApiSpec& spec) {
  EXPECT_FALSE(spec.paths.entries.empty());
  Operation* op = spec.paths.entries.at(0).item.method_map.operations[0].get();
  EXPECT_NE(op, nullptr);
  return *op;
}

// The location is a JSON-pointer-style path inside the parameter's schema. On a miss a failure is
// recorded and a function-static entry is returned, so callers can still assign to the result
// without crashing.
KeywordEntry& entry(Operation& op, size_t parameter, std::string_view location) {
  KeywordEntry* e = parameter_schema(op.parameters.at(parameter)).coverage_map.entries.find(location);
  if (e == nullptr) {
    ADD_FAILURE() << "no entry at " << location;
    static KeywordEntry none;
    return none;
  }
  return *e;
}

// Satisfiability is stored as its underlying byte, and it defaults to Normal when a test only sets
// counts.
void set(KeywordEntry& e, uint64_t valid, uint64_t invalid, Satisfiability s = Satisfiability::Normal) {
  e.valid = valid;
  e.invalid = invalid;
  e.satisfiability = static_cast<uint8_t>(s);
}

// This column row follows the section head of every response table, and it is repeated under the
// undocumented subsection.
constexpr char kColumns[] =
    "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span>"
    "<span class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>";

// With the final flag false, the query section reads "not covered" and the item reads "no coverage
// data". The shared counter starts at 5 and advances once for the single schema view written. The
// never-called table is titled "Expected Responses", marks every row "never" with "never seen",
// and escapes the description in both the title attribute and the text.
TEST(PanelSections, NeverCalledOperationShowsWhatIsExpected) {
  ApiSpec spec = spec_of(R"({"/p": {"get": {
      "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
      "responses": {"200": {"description": "OK"}, "404": {"description": "<Missing>"}}}}})");
  Operation& op = first_operation(spec);
  HtmlPageCounters counters;
  counters.schema_view = 5;
  std::string out;
  write_parameter_sections(out, op, counters, false);
  EXPECT_TRUE(out.starts_with(
      "<div class=\"op-section\"><span>Query Parameters</span><span class=\"op-section-meta bad\">"
      "not covered</span></div><div class=\"op-item\"><span class=\"op-item-name\">limit</span>"
      "<span class=\"op-item-meta bad\">no coverage data</span></div>\n    <div class=\"sv\">"
      "<div class=\"sc\">\n      <div class=\"sv-head\">"))
      << out;
  EXPECT_EQ(counters.schema_view, 6u);

  out.clear();
  write_response_table(out, op);
  EXPECT_EQ(out,
            "<div class=\"op-section\"><span>Expected Responses</span><span class=\"op-section-meta "
            "bad\"><b>0 of 2</b> documented received</span></div>" +
                std::string(kColumns) +
                "<div class=\"op-resp-row success never\"><span class=\"code\">200</span><span "
                "class=\"desc\" title=\"OK\">OK</span><span class=\"hits\">0</span><span "
                "class=\"avg\">never seen</span></div>"
                "<div class=\"op-resp-row client never\"><span class=\"code\">404</span><span "
                "class=\"desc\" title=\"&lt;Missing&gt;\">&lt;Missing&gt;</span><span class=\"hits\">"
                "0</span><span class=\"avg\">never seen</span></div>");
}

// A default response never gets the never class, leaving a trailing space in the class list, and
// its average shows "-". It still counts toward "0 of 2". An uncalled operation with no responses
// writes nothing at all, while the called case in HitResponseTable still writes a header.
TEST(PanelSections, NeverCalledDefaultResponseHasNoNeverClass) {
  ApiSpec spec = spec_of(R"({"/p": {"get": {"responses": {"200": {"description": "a"},
      "default": {"description": "b"}}}}})");
  std::string out;
  write_response_table(out, first_operation(spec));
  EXPECT_NE(out.find("<b>0 of 2</b>"), std::string::npos);
  EXPECT_TRUE(out.ends_with(
      "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
      "title=\"b\">b</span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>"))
      << out;

  ApiSpec bare = spec_of(R"({"/p": {"get": {"responses": {}}}})");
  out.clear();
  write_response_table(out, first_operation(bare));
  EXPECT_EQ(out, "");
}

// The test sets counts only on the JSON body. Under Normal, /type (1,1) and /minLength (2,1) count
// as covered, but /maxLength (1,0) does not, giving 2 of 3. That marks the item bad, while the
// text/plain body with an empty schema reads "no keywords". The counter starts at 0 and ends at 2
// for two schema views.
TEST(PanelSections, HitParameterCountsAndItemClass) {
  ApiSpec spec = spec_of(R"({"/p": {"post": {"requestBody": {"content": {
      "application/json": {"schema": {"type": "string", "minLength": 1, "maxLength": 5}},
      "text/plain": {"schema": {}}}}, "responses": {}}}})");
  Operation& op = first_operation(spec);
  op.hits = 1;
  ASSERT_EQ(op.parameters.size(), 2u);
  // Body parameter order is not assumed, so the JSON body's index is found by its identity text.
  const size_t json = parameter_identity_text(op.parameters[0]) == "application/json" ? 0 : 1;
  set(entry(op, json, "/type"), 1, 1);
  set(entry(op, json, "/minLength"), 2, 1);
  set(entry(op, json, "/maxLength"), 1, 0);
  HtmlPageCounters counters;
  std::string out;
  write_parameter_sections(out, op, counters, true);
  EXPECT_TRUE(out.starts_with("<div class=\"op-section\"><span>Body</span><span class=\"op-section-meta\">"
                              "<b>2 of 3</b> keywords covered</span></div>"))
      << out;
  EXPECT_NE(out.find("<span class=\"op-item-name\">application/json</span><span class=\"op-item-meta "
                     "bad\">2 / 3</span></div>"),
            std::string::npos);
  EXPECT_NE(out.find("<span class=\"op-item-name\">text/plain</span><span class=\"op-item-meta "
                     "muted\">no keywords</span></div>"),
            std::string::npos);
  // Only the operation's first schema view carries the column head.
  EXPECT_EQ(out.find("sv-head"), out.rfind("sv-head"));
  EXPECT_EQ(counters.schema_view, 2u);
}

// The parameter section grades a keyword as the operation's statistics do: one that can
// only hold needs a conforming value, one that can only fail a violating one.
TEST(PanelSections, ParameterKeywordRuleBySatisfiability) {
  struct Case {
    uint64_t valid, invalid;
    Satisfiability satisfiability;
    const char* meta;
  };
  // Normal needs both a conforming and a violating value, Positive needs only a conforming one,
  // and Negative needs only a violating one. The last row shows that zero counts fail even for
  // Positive. Each row has the one keyword, hence "1 / 1" or "0 / 1".
  const Case cases[] = {
      {1, 1, Satisfiability::Normal, "ok\">1 / 1"},
      {1, 0, Satisfiability::Normal, "bad\">0 / 1"},
      {1, 0, Satisfiability::Positive, "ok\">1 / 1"},
      {0, 1, Satisfiability::Positive, "bad\">0 / 1"},
      {0, 1, Satisfiability::Negative, "ok\">1 / 1"},
      {1, 0, Satisfiability::Negative, "bad\">0 / 1"},
      {0, 0, Satisfiability::Positive, "bad\">0 / 1"},
  };
  // The spec is rebuilt for each row, so counts set in one row cannot carry into the next.
  for (const Case& c : cases) {
    ApiSpec spec = spec_of(R"({"/p": {"get": {"parameters": [{"name": "q", "in": "query",
        "schema": {"minimum": 1}}], "responses": {}}}})");
    Operation& op = first_operation(spec);
    set(entry(op, 0, "/minimum"), c.valid, c.invalid, c.satisfiability);
    HtmlPageCounters counters;
    std::string out;
    write_parameter_sections(out, op, counters, true);
    EXPECT_NE(out.find(std::string("<span class=\"op-item-meta ") + c.meta + "</span>"),
              std::string::npos)
        << c.meta << "\n" << out.substr(0, 400);
  }
}

// The parameters are declared as cookie, header, query and path, yet the sections come out path,
// query, headers, cookies, then body. Each search starts at the previous match, so a title out of
// order would not be found.
TEST(PanelSections, SectionsFollowLocationOrder) {
  ApiSpec spec = spec_of(R"({"/p/{id}": {"post": {"parameters": [
      {"name": "c", "in": "cookie", "schema": {}}, {"name": "h", "in": "header", "schema": {}},
      {"name": "q", "in": "query", "schema": {}}, {"name": "id", "in": "path", "required": true,
       "schema": {}}],
      "requestBody": {"content": {"application/json": {"schema": {}}}}, "responses": {}}}})");
  HtmlPageCounters counters;
  std::string out;
  write_parameter_sections(out, first_operation(spec), counters, false);
  size_t at = 0;
  for (const char* title : {"Path Parameters", "Query Parameters", "Headers", "Cookies", "Body"}) {
    const size_t found = out.find(std::string("<span>") + title + "</span>", at);
    ASSERT_NE(found, std::string::npos) << title;
    at = found;
  }
  // A 3.0 JSON request body gives no form section.
  EXPECT_EQ(out.find("Form Parameters"), std::string::npos);
}

// In a 2.0 description, formData parameters get a "Form Parameters" section. An in-body parameter
// on a path with no consumes is listed under Body as application/json, and its schema example is
// grouped under that media type.
TEST(PanelSections, SwaggerFormFieldsAndBody) {
  const JsonValue description = json_literal(R"({"swagger": "2.0", "info": {"title": "t",
      "version": "1"}, "paths": {"/f": {"post": {"consumes": ["application/x-www-form-urlencoded"],
      "parameters": [{"name": "n", "in": "formData", "type": "integer"}],
      "responses": {"200": {"description": "ok"}}}}, "/b": {"post": {
      "parameters": [{"name": "pet", "in": "body", "schema": {"type": "object", "example": {}}}],
      "responses": {"200": {"description": "ok"}}}}}})");
  ApiSpec spec = build_api_spec(description, std::nullopt, std::nullopt);
  ASSERT_EQ(spec.paths.entries.size(), 2u);
  // find_path_index returns an optional index that is dereferenced here, so the test does not
  // depend on the order of path entries.
  Operation& form = *spec.paths.entries[*find_path_index(spec.paths, "/f")].item.method_map.operations[0];
  form.hits = 1;
  HtmlPageCounters counters;
  std::string out;
  write_parameter_sections(out, form, counters, true);
  EXPECT_TRUE(out.starts_with("<div class=\"op-section\"><span>Form Parameters</span>")) << out;
  EXPECT_NE(out.find("<span class=\"op-item-name\">n</span>"), std::string::npos);

  Operation& body = *spec.paths.entries[*find_path_index(spec.paths, "/b")].item.method_map.operations[0];
  body.hits = 1;
  out.clear();
  write_parameter_sections(out, body, counters, true);
  EXPECT_TRUE(out.starts_with("<div class=\"op-section\"><span>Body</span>")) << out;
  EXPECT_NE(out.find("<span class=\"op-item-name\">application/json</span>"), std::string::npos);
  // The result is checked with ok() before its value is moved into the writer.
  auto records = collect_example_records(body);
  ASSERT_TRUE(records.ok());
  out.clear();
  write_examples_section(out, std::move(records.value()));
  EXPECT_NE(out.find("<div class=\"op-examples-group-head\">Body: <b>application/json</b></div>"),
            std::string::npos)
      << out;
  // The empty object example renders as {} in both the compact title and the pretty text.
  EXPECT_NE(out.find("title=\"{}\">{}</span>"), std::string::npos);
}

// The operation has 3 hits. The average is the elapsed sum over hits in milliseconds: 0.25 over 2
// gives 125ms, and 0.002 over 1 gives 2ms. The default row shows "-" even when the operation is
// called. An unknown status such as 418 gets an empty reason phrase, and with zero hits its
// average is "-".
TEST(PanelSections, HitResponseTable) {
  ApiSpec spec = spec_of(R"({"/p": {"get": {"responses": {"200": {"description": "ok"},
      "4XX": {"description": "bad"}, "default": {"description": "d"}}}}})");
  Operation& op = first_operation(spec);
  op.hits = 3;
  // The 200 and 4XX responses make up op.responses, while default is kept apart but still counted
  // in "1 of 3".
  ASSERT_EQ(op.responses.size(), 2u);
  op.responses[0].hits = 2;
  op.responses[0].elapsed_sum = 0.25f;
  // In each undocumented entry, the first field is the status, the third the hit count and the
  // fourth the elapsed sum.
  op.unexpected_statuses.push_back({422, 1.0, 1, 0.002f});
  op.unexpected_statuses.push_back({418, 1.0, 0, 0.0f});
  std::string out;
  write_response_table(out, op);
  EXPECT_EQ(out,
            "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>1 of "
            "3</b> documented received</span></div>" +
                std::string(kColumns) +
                "<div class=\"op-resp-row success \"><span class=\"code\">200</span><span class=\"desc\" "
                "title=\"ok\">ok</span><span class=\"hits\">2</span><span class=\"avg\">125<span "
                "class=\"unit\">ms</span></span></div>"
                "<div class=\"op-resp-row client never\"><span class=\"code\">4XX</span><span "
                "class=\"desc\" title=\"bad\">bad</span><span class=\"hits\">0</span><span "
                "class=\"avg\">never seen</span></div>"
                "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span "
                "class=\"desc\" title=\"d\">d</span><span class=\"hits\">0</span><span class=\"avg\">"
                "-</span></div>"
                "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span>"
                "</div>" +
                kColumns +
                "<div class=\"op-resp-row undocumented client\"><span class=\"code\">422</span><span "
                "class=\"desc\" title=\"Unprocessable Entity\">Unprocessable Entity</span><span "
                "class=\"hits\">1</span><span class=\"avg\">2<span class=\"unit\">ms</span></span>"
                "</div>"
                "<div class=\"op-resp-row undocumented client\"><span class=\"code\">418</span><span "
                "class=\"desc\" title=\"\"></span><span class=\"hits\">0</span><span class=\"avg\">-"
                "</span></div>");

  // A called operation with no declared responses still writes the header, reading "0 of 0", and
  // the column row.
  ApiSpec bare = spec_of(R"({"/p": {"get": {"responses": {}}}})");
  first_operation(bare).hits = 1;
  out.clear();
  write_response_table(out, first_operation(bare));
  EXPECT_EQ(out, "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\">"
                 "<b>0 of 0</b> documented received</span></div>" +
                     std::string(kColumns));
}

// Three records come out: the body example, the nested city example and the query example. The
// body group comes before the query group, even though the query parameter is declared first.
// Pretty values sort object keys, so {"b":1,"a":[]} prints a first. The title keeps the escaped
// compact form, and the shown source drops the trailing example word, wrapping the last remaining
// segment as the leaf.
TEST(PanelSections, ExamplesWithLabelsPrettyValuesAndGroups) {
  ApiSpec spec = spec_of(R"({"/p": {"post": {
      "parameters": [{"name": "q", "in": "query", "schema": {"type": "string", "example": "x<y"}}],
      "requestBody": {"content": {"application/json": {"schema": {"type": "object",
        "example": {"b": 1, "a": []},
        "properties": {"address": {"type": "object", "properties": {"city": {"type": "string",
          "example": "Paris"}}}}}}}}, "responses": {}}}})");
  Operation& op = first_operation(spec);
  op.hits = 1;
  // A nonzero valid count on /example marks that example as used. The city example has no such
  // count, so it is the one listed as unused, giving "2 / 3 used".
  entry(op, 0, "/example").valid = 1;
  entry(op, 1, "/example").valid = 2;
  auto records = collect_example_records(op);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 3u);
  std::string out;
  write_examples_section(out, std::move(records.value()));
  EXPECT_TRUE(out.starts_with("<div class=\"op-section\"><span>Examples</span><span "
                              "class=\"op-section-meta\">2 / 3 used</span></div>"
                              "<div class=\"op-examples-group-head\">Body: <b>application/json</b></div>"))
      << out;
  EXPECT_NE(out.find("<div class=\"op-example\"><span class=\"dot\"></span><span class=\"value\" "
                     "title=\"{&quot;a&quot;:[],&quot;b&quot;:1}\">{\n  \"a\": [],\n  \"b\": 1\n}</span>"
                     "<span class=\"source\" title=\"example\"><span class=\"leaf\">example</span>"
                     "</span></div>"),
            std::string::npos);
  EXPECT_NE(out.find("<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
                     "title=\"&quot;Paris&quot;\">\"Paris\"</span><span class=\"source\" "
                     "title=\"address.city.example\">address.<span class=\"leaf\">city</span></span>"
                     "</div>"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("<div class=\"op-examples-group-head\"><b>Query</b></div><div "
                            "class=\"op-example\"><span class=\"dot\"></span><span class=\"value\" "
                            "title=\"&quot;x&lt;y&quot;\">\"x&lt;y\"</span><span class=\"source\" "
                            "title=\"q\"><span class=\"leaf\">q</span></span></div>"))
      << out;
}

// An empty record list writes nothing. With a single record, the head meta is "ok" when every
// example is used and "bad" otherwise.
TEST(PanelSections, ExamplesHeadClassAndNothingWithoutRecords) {
  std::string out;
  write_examples_section(out, {});
  EXPECT_EQ(out, "");
  const JsonValue value = json_literal("1");
  for (auto [used, meta] : {std::pair{true, " ok\">1 / 1"}, std::pair{false, " bad\">0 / 1"}}) {
    out.clear();
    // The record points at value, which lives until the end of the test, so the pointer stays
    // valid through the write.
    write_examples_section(out, {ExampleRecord{"Path", "a.b.default", &value, used}});
    EXPECT_NE(out.find(std::string("op-section-meta") + meta + " used"), std::string::npos) << out;
    EXPECT_NE(out.find("title=\"a.b.default\">a.<span class=\"leaf\">b</span>"), std::string::npos);
  }
}

// Root, /example and /default all label as "example", and a named entry under /examples labels as
// its name. Property names are joined with dots ahead of a final example or default. Items
// segments add nothing. Under components/schemas the schema name is kept, while the definitions
// row labels as "y.default". A location ending in another keyword labels as that last segment
// alone.
TEST(PanelSections, BodyExampleSourceLabels) {
  struct Case {
    const char* location;
    const char* label;
  };
  const Case cases[] = {
      {"", "example"},
      {"/example", "example"},
      {"/default", "example"},
      {"/examples/first/value", "first"},
      {"/examples/only", "only"},
      {"/properties/address/properties/city/example", "address.city.example"},
      {"/components/schemas/pet/properties/name/example", "pet.name.example"},
      {"/definitions/x/properties/y/default", "y.default"},
      {"/items/example", "example"},
      {"/properties/a/items/properties/b/default", "a.b.default"},
      {"/properties/a/minimum", "minimum"},
      {"/items/default/x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_example_source_label(c.location), c.label) << c.location;
}

// Surrounding spaces are ignored. The first digit picks the class from 1 to 5, and 2XX counts as
// success. "XXX", the empty string, 600 and "defaults" fall to default, as does "DeFault" in any
// letter case. Reason phrases exist only for known codes, so 418 gives an empty string.
TEST(PanelSections, StatusClassAndReasonPhrase) {
  struct Case {
    const char* status;
    const char* cls;
  };
  const Case cases[] = {
      {"100", "info"},     {"2XX", "success"}, {"302", "redirect"}, {" 404 ", "client"},
      {"599", "server"},   {"XXX", "default"}, {"", "default"},     {"DeFault", "default"},
      {"600", "default"},  {"defaults", "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_class(c.status), c.cls) << c.status;
  EXPECT_EQ(undocumented_reason_phrase(422), "Unprocessable Entity");
  EXPECT_EQ(undocumented_reason_phrase(504), "Gateway Timeout");
  EXPECT_EQ(undocumented_reason_phrase(418), "");
}

TEST(PanelSections, JsonValueTexts) {
  const JsonValue value = json_literal(R"({"b": [1, {}], "a": "q\"\n\u0001", "c": 1.50})");
  std::string compact;
  write_json_value_compact(compact, value);
  EXPECT_EQ(compact, R"({"a":"q\"\n\u0001","b":[1,{}],"c":1.50})");
  std::string pretty;
  write_json_value_pretty(pretty, value);
  EXPECT_EQ(pretty, "{\n  \"a\": \"q\\\"\\n\\u0001\",\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": 1.50\n}");
}

}  // namespace
}  // namespace vo

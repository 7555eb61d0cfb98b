// Operation groups: keys from tags and paths, the operation summary and state, accordions
// with their counters and texts, and the written groups in their order.
#include "html/groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/loader.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

ApiSpec spec_of(std::string_view paths) {
  const std::string text = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": )" +
                           std::string(paths) + "}";
  return build_api_spec(json_literal(text), std::nullopt, std::nullopt);
}

Operation& operation_at(ApiSpec& spec, size_t path, size_t slot = 0) {
  Operation* op = spec.paths.entries.at(path).item.method_map.operations[slot].get();
  EXPECT_NE(op, nullptr);
  return *op;
}

KeywordEntry& entry(Operation& op, std::string_view location) {
  KeywordEntry* e = parameter_schema(op.parameters.at(0)).coverage_map.entries.find(location);
  if (e == nullptr) {
    ADD_FAILURE() << "no entry at " << location;
    static KeywordEntry none;
    return none;
  }
  return *e;
}

std::string accordion_of(const Operation& op, HtmlPageCounters& counters,
                         std::string_view path = "/p", HttpMethod method = HttpMethod::Get) {
  std::string out;
  auto broken = write_operation_accordion(out, method, path, op, summarize_operation(op), counters);
  EXPECT_FALSE(broken.has_value());
  return out;
}

TEST(OperationGroups, KeysFromTagsAndPaths) {
  struct Case {
    std::vector<std::string> tags;
    const char* path;
    const char* key;
    const char* name;
  };
  const std::vector<Case> cases = {
      {{"  ", "User Accounts"}, "/x", "user-accounts", "User Accounts"},
      {{"Pets & Owners!"}, "/x", "pets-owners", "Pets & Owners!"},
      {{"!!!", "pets"}, "/x", "other", "!!!"},
      {{"pets2"}, "/x", "pets2", "pets2"},
      {{"\xC2\xA0" "Caf\xC3\xA9 Menu\xE2\x80\x83"}, "/x", "caf-menu", "Caf\xC3\xA9 Menu"},
      {{}, "/API/V3/{id}/Orders", "orders", "orders"},
      {{""}, "/v4/Items", "v4", "v4"},
      {{}, "/V1/api", "other", "other"},
      {{}, "/", "other", "other"},
      {{}, "", "other", "other"},
      {{}, "/{a}/b{c}/d", "b{c}", "b{c}"},
      {{}, "//Caf\xC3\x89", "caf\xC3\x89", "caf\xC3\x89"},
  };
  for (const Case& c : cases) {
    Operation op;
    op.tags = c.tags;
    const OperationGroupKey key = operation_group_key(op, c.path);
    EXPECT_EQ(key.key, c.key) << c.path;
    EXPECT_EQ(key.display_name, c.name) << c.path;
  }
}

TEST(OperationGroups, SummaryAndState) {
  ApiSpec spec = spec_of(R"({"/p": {"get": {"parameters": [{"name": "q", "in": "query",
      "schema": {"minimum": 1, "maximum": 9, "minLength": 1, "maxLength": 4}}], "responses": {}}}})");
  Operation& op = operation_at(spec, 0);
  struct Case {
    uint64_t hits;
    bool error;
    bool shadowed;
    int full;  // how many of the four keywords are full
    OperationState state;
    float percent;
  };
  const Case cases[] = {
      {1, false, false, 4, OperationState::covered, 100.0f},
      {1, false, false, 3, OperationState::partial, 75.0f},
      {1, false, false, 0, OperationState::uncovered, 0.0f},
      {0, false, false, 4, OperationState::uncovered, 100.0f},
      {0, false, true, 0, OperationState::partial, 0.0f},
      {1, true, false, 4, OperationState::uncovered, 100.0f},
      {0, true, true, 4, OperationState::uncovered, 100.0f},
  };
  const char* keywords[] = {"/minimum", "/maximum", "/minLength", "/maxLength"};
  for (const Case& c : cases) {
    op.hits = c.hits;
    op.errors.clear();
    if (c.error) op.errors.insert("boom");
    op.shadowed_by.reset();
    if (c.shadowed) op.shadowed_by = "/q";
    for (int i = 0; i < 4; ++i) {
      KeywordEntry& e = entry(op, keywords[i]);
      e.satisfiability = 0;
      e.valid = 1;
      e.invalid = i < c.full ? 1 : 0;
    }
    const OperationSummary summary = summarize_operation(op);
    EXPECT_EQ(summary.parameter_count, 1u);
    EXPECT_EQ(summary.keyword_total, 4u);
    EXPECT_EQ(summary.keyword_full, static_cast<uint64_t>(c.full));
    EXPECT_EQ(summary.state, c.state) << c.hits << c.error << c.shadowed << c.full;
    EXPECT_EQ(summary.keyword_percent, c.percent);
  }
}

// Full for the operation: conforming values and (a violating one or a keyword that cannot
// fail), or only violating ones for a keyword that cannot hold.
TEST(OperationGroups, SummaryFullRuleBySatisfiability) {
  ApiSpec spec = spec_of(R"({"/p": {"get": {"parameters": [{"name": "q", "in": "query",
      "schema": {"minimum": 1}}], "responses": {}}}})");
  Operation& op = operation_at(spec, 0);
  struct Case {
    uint64_t valid, invalid;
    Satisfiability s;
    uint64_t full;
  };
  const Case cases[] = {
      {1, 1, Satisfiability::Normal, 1},   {1, 0, Satisfiability::Normal, 0},
      {1, 0, Satisfiability::Positive, 1}, {0, 1, Satisfiability::Positive, 0},
      {0, 1, Satisfiability::Negative, 1}, {1, 0, Satisfiability::Negative, 0},
      {1, 1, Satisfiability::Negative, 1},
  };
  for (const Case& c : cases) {
    KeywordEntry& e = entry(op, "/minimum");
    e.valid = c.valid;
    e.invalid = c.invalid;
    e.satisfiability = static_cast<uint8_t>(c.s);
    EXPECT_EQ(summarize_operation(op).keyword_full, c.full) << c.valid << c.invalid;
  }
}

TEST(OperationGroups, PartialAccordionText) {
  ApiSpec spec = spec_of(R"({"/pets": {"get": {"parameters": [{"name": "q", "in": "query",
      "schema": {"minimum": 1, "maximum": 9, "minLength": 1, "maxLength": 4}}], "responses": {}}}})");
  Operation& op = operation_at(spec, 0);
  op.hits = 1;
  for (const char* k : {"/minimum", "/maximum", "/minLength"}) {
    entry(op, k).valid = 1;
    entry(op, k).invalid = 1;
  }
  HtmlPageCounters counters;
  counters.accordion = 6;
  const std::string out = accordion_of(op, counters, "/pets/{id}");
  EXPECT_TRUE(out.starts_with(
      "<div class=\"accordion\" data-covered=\"partial\"><input type=\"checkbox\" id=\"acc-toggle7\">"
      "<label for=\"acc-toggle7\" class=\"accordion-header magnitude state-partial\" style=\"--pct: 75\">"
      "<span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use "
      "href=\"#icon-half\"/></svg></span><span class=\"method get\">GET</span><span class=\"operation "
      "path\" data-search=\"/pets/{id}\" title=\"/pets/{id}\">/pets/<span class=\"var\">{id}</span>"
      "</span><div class=\"stat-stack\"><span class=\"n\">1</span><span class=\"l\">parameter</span>"
      "</div><div class=\"stat-stack\"><span class=\"n\">4</span><span class=\"l\">keywords</span></div>"
      "<div class=\"coverage-cell\"><div class=\"progress-bar\"><div class=\"progress-fill\"></div></div>"
      "<span class=\"progress-text\">75<span class=\"unit\">%</span></span></div><span "
      "class=\"accordion-arrow\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
      "href=\"#icon-arrow\"/></svg></span></label><div class=\"accordion-content\"><div "
      "class=\"op-detail\"><div class=\"op-section\"><span>Query Parameters</span>"))
      << out;
  EXPECT_TRUE(out.ends_with("</div></div></div>"));
  EXPECT_EQ(counters.accordion, 7u);
  EXPECT_EQ(counters.partial, 1u);
  EXPECT_EQ(counters.schema_view, 1u);
}

// The header's --pct is the 32-bit keyword share in its shortest plain decimal; the progress
// text its whole part.
TEST(OperationGroups, PercentTextsOfTheHeader) {
  struct Case {
    const char* schema;
    int full;
    const char* pct;
    const char* whole;
  };
  const Case cases[] = {
      {R"({"minimum": 1, "maximum": 9, "minLength": 1})", 1, "33.333332", "33"},
      {R"({"minimum": 1, "maximum": 9, "minLength": 1})", 2, "66.666664", "66"},
      {R"({"minimum": 1, "maximum": 9, "minLength": 1, "maxLength": 4, "pattern": "a",
          "multipleOf": 1, "minItems": 1, "maxItems": 3})", 1, "12.5", "12"},
  };
  const char* keywords[] = {"/maxItems", "/maxLength", "/maximum", "/minItems",
                            "/minLength", "/minimum", "/multipleOf", "/pattern"};
  for (const Case& c : cases) {
    ApiSpec spec = spec_of(std::string(R"({"/p": {"get": {"parameters": [{"name": "q", "in": "query",
        "schema": )") + c.schema + R"(}], "responses": {}}}})");
    Operation& op = operation_at(spec, 0);
    op.hits = 1;
    int made = 0;
    for (const char* k : keywords) {
      KeywordEntry* e = parameter_schema(op.parameters.at(0)).coverage_map.entries.find(k);
      if (e == nullptr || made == c.full) continue;
      e->valid = e->invalid = 1;
      e->satisfiability = 0;
      ++made;
    }
    HtmlPageCounters counters;
    const std::string out = accordion_of(op, counters);
    EXPECT_NE(out.find(std::string("style=\"--pct: ") + c.pct + "\">"), std::string::npos) << c.pct;
    EXPECT_NE(out.find(std::string("<span class=\"progress-text\">") + c.whole + "<span"),
              std::string::npos)
        << c.whole;
  }
}

TEST(OperationGroups, CoveredWithoutParametersAndUncoveredByErrors) {
  ApiSpec spec = spec_of(R"({"/p": {"delete": {"deprecated": true, "responses": {}}}})");
  Operation& op = operation_at(spec, 0);
  op.hits = 2;
  HtmlPageCounters counters;
  std::string out = accordion_of(op, counters, "/p", HttpMethod::Delete);
  EXPECT_TRUE(out.starts_with("<div class=\"accordion\" data-covered=\"covered\" data-deprecated=\"true\">"))
      << out;
  EXPECT_NE(out.find("class=\"accordion-header magnitude state-covered deprecated\" style=\"--pct: 100\">"
                     "<span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\">"
                     "<use href=\"#icon-check\"/></svg></span><span class=\"method delete\">DELETE</span>"),
            std::string::npos);
  EXPECT_NE(out.find("<div class=\"stat-stack dim\"><span class=\"n\">0</span><span class=\"l\">"
                     "parameters</span></div><div class=\"stat-stack dim\"><span class=\"n\">0</span>"
                     "<span class=\"l\">keywords</span></div>"),
            std::string::npos);
  EXPECT_NE(out.find("<span class=\"progress-text\">100<span"), std::string::npos);
  EXPECT_EQ(counters.covered, 1u);
  EXPECT_EQ(counters.deprecated, 1u);

  op.errors.insert("a\nb\r\n");
  out = accordion_of(op, counters, "/p", HttpMethod::Delete);
  EXPECT_NE(out.find("style=\"--pct: 0\""), std::string::npos);
  EXPECT_NE(out.find("<use href=\"#icon-x\"/>"), std::string::npos);
  // The bar is empty, and the text next to it says so.
  EXPECT_NE(out.find("<span class=\"progress-text\">0<span"), std::string::npos);
  EXPECT_NE(out.find("<div class=\"op-detail\"><div class=\"op-errors\">a<br>b</div>"), std::string::npos)
      << out;
  EXPECT_EQ(counters.uncovered, 1u);
}

TEST(OperationGroups, ErrorBlockLinesAndEscaping) {
  struct Case {
    std::vector<std::string> messages;
    const char* block;
  };
  const std::vector<Case> cases = {
      {{"a\nb"}, "a<br>b"},
      {{"a\r\n\nb\n"}, "a<br><br>b"},
      {{""}, ""},
      {{"<script>alert(1)</script>"}, "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {{"x\ry"}, "x\ry"},
  };
  for (const Case& c : cases) {
    Operation op;
    for (const std::string& m : c.messages) op.errors.insert(m);
    HtmlPageCounters counters;
    const std::string out = accordion_of(op, counters);
    EXPECT_NE(out.find("<div class=\"op-errors\">" + std::string(c.block) + "</div>"), std::string::npos)
        << c.block;
  }
  // Two messages: lines of both, "<br>" between them, in either order.
  Operation op;
  op.errors.insert("one");
  op.errors.insert("two");
  HtmlPageCounters counters;
  const std::string out = accordion_of(op, counters);
  EXPECT_TRUE(out.find("<div class=\"op-errors\">one<br>two</div>") != std::string::npos ||
              out.find("<div class=\"op-errors\">two<br>one</div>") != std::string::npos);
}

TEST(OperationGroups, PathTextsAreEscapedAndVariablesWrapped) {
  struct Case {
    const char* path;
    const char* attribute;
    const char* content;
  };
  const Case cases[] = {
      {"/a/{b}/c{d}", "/a/{b}/c{d}",
       "/a/<span class=\"var\">{b}</span>/c<span class=\"var\">{d}</span>"},
      {"/a/{b", "/a/{b", "/a/{b"},
      {"/\"><script>{x<}", "/&quot;&gt;&lt;script&gt;{x&lt;}",
       "/\"&gt;&lt;script&gt;<span class=\"var\">{x&lt;}</span>"},
  };
  for (const Case& c : cases) {
    Operation op;
    HtmlPageCounters counters;
    const std::string out = accordion_of(op, counters, c.path);
    EXPECT_NE(out.find(std::string("data-search=\"") + c.attribute + "\" title=\"" + c.attribute +
                       "\">" + c.content + "</span>"),
              std::string::npos)
        << c.path << "\n" << out.substr(0, 600);
  }
}

TEST(OperationGroups, GroupsInKeyOrderWithOtherLast) {
  ApiSpec spec = spec_of(R"({
      "/zebra": {"get": {"responses": {}}},
      "/": {"get": {"responses": {}}},
      "/accounts/{id}": {"get": {"tags": ["<Accounts>"], "responses": {}},
                         "put": {"tags": ["accounts"], "responses": {}}},
      "/account": {"get": {"responses": {}}}})");
  HtmlPageCounters counters;
  std::string page;
  ASSERT_FALSE(write_operation_groups(spec, page, counters).has_value());
  std::vector<std::string> ids;
  for (size_t at = page.find("<details class=\"group\" id=\""); at != std::string::npos;
       at = page.find("<details class=\"group\" id=\"", at + 1)) {
    const size_t start = at + std::string("<details class=\"group\" id=\"").size();
    ids.push_back(page.substr(start, page.find('"', start) - start));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"group-account", "group-accounts", "group-zebra",
                                           "group-other"}));
  EXPECT_TRUE(page.starts_with("<div class=\"operation-list\">"));
  EXPECT_TRUE(page.ends_with("</details></div>"));
  EXPECT_EQ(counters.accordion, 5u);
  EXPECT_EQ(counters.uncovered, 5u);
  // The display name comes from the first operation of the group.
  EXPECT_NE(page.find("<span class=\"group-name\">&lt;Accounts&gt;</span>"), std::string::npos);
  EXPECT_NE(page.find("aria-label=\"Link to &lt;Accounts&gt;\">#</a>"), std::string::npos);
}

TEST(OperationGroups, GroupHeadCountsAndPercent) {
  ApiSpec spec = spec_of(R"({
      "/a": {"get": {"parameters": [{"name": "q", "in": "query",
        "schema": {"minimum": 1, "maximum": 9, "minLength": 1}}], "responses": {}},
             "post": {"responses": {}}},
      "/b": {"get": {"responses": {}}}})");
  Operation& get = operation_at(spec, 0, 0);
  get.hits = 1;
  for (const char* k : {"/minimum", "/maximum"}) {
    entry(get, k).valid = 1;
    entry(get, k).invalid = 1;
  }
  operation_at(spec, 0, 1).hits = 1;
  HtmlPageCounters counters;
  std::string page;
  ASSERT_FALSE(write_operation_groups(spec, page, counters).has_value());
  EXPECT_NE(page.find("<details class=\"group\" id=\"group-a\" data-group=\"a\" open><summary "
                      "class=\"group-head magnitude\" style=\"--pct: 66.66666666666667\"><span "
                      "class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use "
                      "href=\"#icon-arrow\"/></svg></span><span class=\"group-name\">a</span><span "
                      "class=\"group-count\"><span class=\"ops\">2 operations</span></span><span class=\"b ok\">"
                      "1 covered</span><span class=\"b wn\">1 partial</span><span class=\"b bd zero\">0 "
                      "uncovered</span><span class=\"group-bar\"><span class=\"fill\"></span>"
                      "</span><span class=\"group-pct\">66.6%</span></summary><a class=\"anchor\" "
                      "href=\"#group-a\" aria-label=\"Link to a\">#</a><div class=\"group-body\"><div "
                      "class=\"accordion\" data-covered=\"partial\">"),
            std::string::npos)
      << page.substr(0, 900);
  // Never called and nothing to count: a dash beside an empty bar, not a full share.
  EXPECT_NE(page.find("<summary class=\"group-head magnitude neutral\" style=\"--pct: 0\">"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"ops\">1 operation</span></span><span class=\"b ok zero\">0 covered"
                      "</span><span class=\"b wn zero\">0 partial</span><span class=\"b bd\">1 uncovered"
                      "</span><span class=\"group-bar\"><span class=\"fill\"></span></span><span "
                      "class=\"group-pct\">\xE2\x80\x94</span>"),
            std::string::npos);
  EXPECT_EQ(counters.covered, 1u);
  EXPECT_EQ(counters.partial, 1u);
  EXPECT_EQ(counters.uncovered, 1u);
}

TEST(OperationGroups, EmptySpecGivesAnEmptyList) {
  ApiSpec spec = spec_of("{}");
  HtmlPageCounters counters;
  std::string page;
  ASSERT_FALSE(write_operation_groups(spec, page, counters).has_value());
  EXPECT_EQ(page, "<div class=\"operation-list\"></div>");
}

TEST(OperationGroups, BrokenMethodMapIsReported) {
  ApiSpec spec = spec_of(R"({"/a": {"get": {"responses": {}}}})");
  spec.paths.entries[0].item.method_map.operations[0].reset();
  HtmlPageCounters counters;
  std::string page;
  auto broken = write_operation_groups(spec, page, counters);
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->message, "This operation was inserted");
}

}  // namespace
}  // namespace vo

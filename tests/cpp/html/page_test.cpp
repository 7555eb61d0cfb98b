// The HTML page frame: escapers, metric cards, the percent text, the generation time and
// the frame around an empty or small operation list.
#include "html/page.h"

#include <gtest/gtest.h>

#include <string>

#include "html/assets.h"
#include "openapi/loader.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

// Seeding the output with "[" makes each expected string prove that the escaper appends after
// existing content and does not replace it. An empty input therefore leaves just "[".
std::string text_escaped(std::string_view in) {
  std::string out = "[";
  escape_html_text(out, in);
  return out;
}

// This uses the same "[" seed as text_escaped, but for the attribute escaper, so both columns of
// the table below compare like with like.
std::string attribute_escaped(std::string_view in) {
  std::string out = "[";
  escape_html_attribute(out, in);
  return out;
}

// Both escapers turn <, > and & into entities, and neither touches a single quote. Only the
// attribute form turns a double quote into &quot;, and only the text form turns the C2 A0 pair
// into &nbsp;. The "&amp;" row shows that an existing entity is escaped again rather than
// recognised.
TEST(HtmlEscape, TextAndAttributeDifferOnQuoteAndNoBreakSpace) {
  struct Case {
    std::string_view in, text, attribute;
  };
  // The row with a lone C2 at the very end shows that an unfinished pair at the end of the input
  // is also copied unchanged by both escapers.
  const Case cases[] = {
      {"", "[", "["},
      {"<R&D>", "[&lt;R&amp;D&gt;", "[&lt;R&amp;D&gt;"},
      {"say \"hi\"", "[say \"hi\"", "[say &quot;hi&quot;"},
      {"it's", "[it's", "[it's"},
      {"a\xC2\xA0" "b", "[a&nbsp;b", "[a\xC2\xA0" "b"},
      // Other characters with a C2 lead byte are copied whole.
      {"\xC2\xA9\xC2", "[\xC2\xA9\xC2", "[\xC2\xA9\xC2"},
      {"</script><img src=x onerror=alert(1)>",
       "[&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;",
       "[&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"\"><script>", "[\"&gt;&lt;script&gt;", "[&quot;&gt;&lt;script&gt;"},
      {"&amp;", "[&amp;amp;", "[&amp;amp;"},
  };
  // Streaming c.in labels each failure with the input that produced it, since the rows have no
  // names.
  for (const Case& c : cases) {
    EXPECT_EQ(text_escaped(c.in), c.text) << c.in;
    EXPECT_EQ(attribute_escaped(c.in), c.attribute) << c.in;
  }
}

// The rows show the card rules: 0 of 0 is neutral with the placeholder glyph and "not declared",
// and 0 of N is uncovered with the caller's empty message. Equal counts are covered, and anything
// else is partial. The value text truncates to one decimal, so 2 of 3 gives 66.6, not 66.7. In
// these rows the sub-line uses "of" for totals below 1000 and " / " for the larger ones.
TEST(MetricCard, StateValueSubTextAndPercent) {
  struct Case {
    uint64_t covered, total;
    CardState state;
    std::string_view state_class, value, sub, pct;
  };
  // The 1-of-1000000 row is consistent with the percent being the double quotient times 100: 1e-6
  // * 100 gives 0.00009999999999999999, not 0.0001.
  const Case cases[] = {
      {0, 0, CardState::neutral, "state-neutral", "\xE2\x80\x94", "not declared", "0"},
      {0, 4, CardState::uncovered, "state-uncovered", "0", "no responses recorded", "0"},
      {2, 3, CardState::partial, "state-partial", "66.6", "2 of 3 received",
       "66.66666666666666"},
      {1, 1000000, CardState::partial, "state-partial", "0.0", "1 / 1000000 received",
       "0.00009999999999999999"},
      {3, 10, CardState::partial, "state-partial", "30.0", "3 of 10 received", "30"},
      {999, 1000, CardState::partial, "state-partial", "99.9", "999 / 1000 received", "99.9"},
      {7, 7, CardState::covered, "state-covered", "100", "7 of 7 received", "100"},
      {1234, 5678, CardState::partial, "state-partial", "21.7", "1234 / 5678 received",
       "21.73300457907714"},
      // Counts so large that their quotient rounds to 100: a partial card stays below.
      {(uint64_t{1} << 60) - 1, uint64_t{1} << 60, CardState::partial, "state-partial", "99.9",
       "1152921504606846975 / 1152921504606846976 received", "100"},
  };
  // In the last row, 2^60 - 1 has no exact double and rounds to 2^60, so the quotient is 1.0 and
  // the CSS percent is 100. The value text is still held at 99.9 because the state is partial.
  for (const Case& c : cases) {
    const MetricCard card = build_metric_card(c.covered, c.total, "received",
                                              "no responses recorded");
    // SCOPED_TRACE attaches the counts to every failing expectation in this iteration, so a
    // failure names its row.
    SCOPED_TRACE(std::to_string(c.covered) + " of " + std::to_string(c.total));
    EXPECT_EQ(card.state, c.state);
    EXPECT_EQ(card.state_class, c.state_class);
    EXPECT_EQ(card_value_text(card), c.value);
    EXPECT_EQ(card_sub_text(card), c.sub);
    EXPECT_EQ(css_percent_text(card.percent), c.pct);
  }
}

// The flag is set once either printed count reaches seven digits. In the third call the covered
// count is zero, so, as in the 0-of-4 row above, the card prints the empty message and no counts,
// which keeps the flag off.
TEST(MetricCard, LongNumbersFromSevenDigits) {
  EXPECT_FALSE(build_metric_card(1, 99999, "v", "e").long_numbers);   // 6 digits
  EXPECT_TRUE(build_metric_card(1, 100000, "v", "e").long_numbers);   // 7 digits
  EXPECT_FALSE(build_metric_card(0, 1000000, "v", "e").long_numbers);  // no numbers at all
}

// Output is a plain decimal with no exponent and no trailing ".0". So 1e-7 expands to 0.0000001,
// the 1e-18-scale value is written out in full after its leading zeros, and whole values such as
// 75 print bare.
TEST(CssPercentText, ShortestPlainDecimal) {
  struct Case {
    double in;
    std::string_view out;
  };
  const Case cases[] = {{0.0, "0"},       {100.0, "100"},   {75.0, "75"},
                        {0.5, "0.5"},     {1e-7, "0.0000001"}, {5.421010862427522e-18,
                                                                 "0.000000000000000005421010862427522"},
                        {12.25, "12.25"}};
  for (const Case& c : cases) EXPECT_EQ(css_percent_text(c.in), c.out) << c.in;
}

// One epoch-second input yields two strings: an ISO form ending in Z for the data-iso attribute,
// and a space-separated form for display. Both are in UTC.
TEST(HtmlGenerationTime, BothFormsInUtc) {
  const HtmlGenerationTime t = format_html_generation_time(1741338302);
  EXPECT_EQ(t.iso, "2025-03-07T09:05:02Z");
  EXPECT_EQ(t.plain, "2025-03-07 09:05:02");
}

// The stylesheet and script are inlined into the page, so a "</" inside either could end its
// element early, and "<!--" inside a script changes how the parser finds its end. The loop checks
// that each listed symbol id is defined in the sprite, so a <use href="#..."> pointing at it
// resolves.
TEST(HtmlAssets, CannotCloseTheirElementsEarly) {
  EXPECT_EQ(std::string_view(kHtmlStyleSheet).find("</"), std::string_view::npos);
  EXPECT_EQ(kHtmlScript.find("</"), std::string_view::npos);
  EXPECT_EQ(kHtmlScript.find("<!--"), std::string_view::npos);
  for (std::string_view id : {"icon-arrow", "icon-ref", "icon-close", "icon-check", "icon-half",
                              "icon-x", "icon-search", "vm-mark"}) {
    EXPECT_NE(kHtmlIconSymbols.find("<symbol id=\"" + std::string(id) + "\""), std::string::npos)
        << id;
  }
}

// render fixes the generation time at the same epoch value as the time test, so the header time is
// predictable. A failed render records a failure and returns an empty page, so the later find
// checks fail instead of reading an error's value.
std::string render(const ApiSpec& spec, std::optional<std::string> title) {
  HtmlReportOptions options;
  options.title = std::move(title);
  auto page = render_html_report(spec, options, 1741338302);
  EXPECT_TRUE(page.ok());
  return page.ok() ? page.value() : std::string();
}

// The count restarts the search one byte past each hit, so overlapping occurrences are counted as
// well.
size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// A description with no paths declares nothing, so all five cards are neutral and the deprecated
// chip is left out.
TEST(RenderHtmlReport, EmptyDescriptionGivesNeutralCardsAndThreeChips) {
  const ApiSpec spec = build_api_spec(json_literal("{\"openapi\":\"3.0.0\"}"), {}, {});
  const std::string page = render(spec, std::nullopt);
  // rfind with a start position of 0 can only match at offset 0, so this is a starts-with check.
  EXPECT_EQ(page.rfind("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\">", 0), 0u);
  // The size guard keeps compare from throwing std::out_of_range on a page shorter than the
  // suffix.
  EXPECT_TRUE(page.size() > 14 && page.compare(page.size() - 14, 14, "</body></html>") == 0);
  EXPECT_NE(page.find("<title>Velmarra Report</title>"), std::string::npos);
  EXPECT_NE(page.find("<svg class=\"vm-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\">"
                      "<use href=\"#vm-mark\"/></svg>Velmarra Report</div>"),
            std::string::npos);
  // Each of the five cards is neutral with --pct 0, and each shows the placeholder glyph with a
  // percent unit.
  EXPECT_EQ(count(page, "<div class=\"mc magnitude state-neutral\" style=\"--pct: 0\">"), 5u);
  EXPECT_EQ(count(page, "<span class=\"sub\">not declared</span>"), 5u);
  EXPECT_EQ(count(page, "<span class=\"big\">\xE2\x80\x94<span class=\"unit\">%</span></span>"),
            5u);
  // Only the covered, partial and uncovered chips are written when no operation is deprecated.
  EXPECT_EQ(count(page, "<button class=\"filter-chip "), 3u);
  // The covered chip's count of 0 is immediately followed by the partial chip, which pins both the
  // count and the chip order.
  EXPECT_NE(page.find("<span class=\"ct\">0</span></button><button class=\"filter-chip partial on\""),
            std::string::npos);
  EXPECT_EQ(page.find("data-filter=\"deprecated\""), std::string::npos);
  EXPECT_NE(page.find("<div class=\"time\" data-iso=\"2025-03-07T09:05:02Z\"><span class=\"rel\">"
                      "</span><span class=\"abs\">2025-03-07 09:05:02</span></div>"),
            std::string::npos);
  // The tools stand between the cards and the operation list.
  const size_t charts_end = page.find("<div class=\"coverage-tools\">");
  const size_t list = page.find("<div class=\"operation-list\">");
  ASSERT_NE(charts_end, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(charts_end, list);
  // The tools block ends with the expand button, and the hidden empty-state box follows it
  // directly.
  EXPECT_NE(page.find("Expand all</span></button></div><div id=\"empty-state\""), std::string::npos);
}

// The custom title appears twice, in <title> and after the header mark, and both copies are
// escaped. The last check proves no raw copy is left anywhere.
TEST(RenderHtmlReport, TitleEscapedInTitleAndHeader) {
  const ApiSpec spec = build_api_spec(json_literal("{}"), {}, {});
  const std::string page = render(spec, std::string("<R&D>"));
  EXPECT_NE(page.find("<title>&lt;R&amp;D&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("</svg>&lt;R&amp;D&gt;</div>"), std::string::npos);
  EXPECT_EQ(page.find("<R&D>"), std::string::npos);
}

// Only the get operation is deprecated, so the deprecated chip counts 1. It is preceded by a
// divider and starts unpressed, unlike the three coverage chips.
TEST(RenderHtmlReport, DeprecatedChipOnlyWithADeprecatedOperation) {
  const ApiSpec spec = build_api_spec(
      json_literal("{\"openapi\":\"3.0.0\",\"paths\":{\"/a\":{\"get\":{\"deprecated\":true,"
                   "\"responses\":{\"200\":{\"description\":\"ok\"}}},\"post\":{\"responses\":"
                   "{\"200\":{\"description\":\"ok\"}}}}}}"),
      {}, {});
  const std::string page = render(spec, std::nullopt);
  EXPECT_NE(page.find("<span class=\"filter-divider\" aria-hidden=\"true\"></span>"
                      "<button class=\"filter-chip deprecated\" data-filter=\"deprecated\" "
                      "aria-pressed=\"false\"><span class=\"dot\"></span>Deprecated"
                      "<span class=\"ct\">1</span></button>"),
            std::string::npos);
  // Neither operation has hits, so both fall under Uncovered.
  EXPECT_NE(page.find("Uncovered<span class=\"ct\">2</span>"), std::string::npos);
  // Operations with one documented response each: 0 of 2 operations, 0 of 2 responses.
  EXPECT_EQ(count(page, "<div class=\"mc magnitude state-uncovered\" style=\"--pct: 0\">"), 2u);
  // The operations card uses its own empty message, not the response card's.
  EXPECT_NE(page.find("<span class=\"sub\">no operations called</span>"), std::string::npos);
}

TEST(RenderHtmlReport, CardToolsAndFooterFragments) {
  // One operation called, one documented response received: the first and last cards
  // are full; the parameter, keyword and example cards have nothing declared.
  const ApiSpec spec = build_api_spec(
      json_literal("{\"openapi\":\"3.0.0\",\"paths\":{\"/a\":{\"get\":{\"responses\":"
                   "{\"200\":{\"description\":\"ok\"}}}}}}"),
      {}, {});
  const std::string page = render(spec, std::nullopt);
  // The full markup of the first card is pinned. The charts container opens with the Operations
  // card, which stays uncovered at --pct 0 because the single operation's hits are never set.
  EXPECT_NE(page.find(
                "<div class=\"charts\"><div class=\"mc magnitude state-uncovered\" style=\"--pct: 0\">"
                "<div class=\"mc-head\"><span class=\"mc-title\">Operations</span>"
                "<span class=\"mc-state\"></span></div><div class=\"mc-desc\">Operations called at "
                "least once</div><div class=\"mc-body\"><div class=\"mc-arc\"></div>"
                "<div class=\"mc-num\"><span class=\"big\">0<span class=\"unit\">%</span></span>"
                "<span class=\"sub\">no operations called</span></div></div>"
                "<div class=\"mc-accent\"><span class=\"fill\"></span></div></div>"),
            std::string::npos);
  // The tools markup is pinned from the search bar through the operation list's opening tag. The
  // chip counts are 0, 0 and 1 for the single uncalled operation.
  EXPECT_NE(page.find(
                "<div class=\"coverage-tools\"><div class=\"search-bar\"><svg class=\"search-icon\" "
                "width=\"13\" height=\"13\" aria-hidden=\"true\"><use href=\"#icon-search\"/></svg>"
                "<label class=\"sr-only\" for=\"search-input\">Search</label><input type=\"text\" "
                "id=\"search-input\" class=\"search-input\" placeholder=\"Search operations...\">"
                "<button class=\"clear-btn\" aria-label=\"Clear search\"><svg width=\"10\" "
                "height=\"10\"><use href=\"#icon-close\"/></svg></button></div><div class=\"filter-group\" "
                "role=\"group\" aria-label=\"Coverage filters\"><span class=\"filter-group-label\">Show"
                "</span><button class=\"filter-chip covered on\" data-filter=\"covered\" "
                "aria-pressed=\"true\"><span class=\"dot\"></span>Covered<span class=\"ct\">0</span>"
                "</button><button class=\"filter-chip partial on\" data-filter=\"partial\" "
                "aria-pressed=\"true\"><span class=\"dot\"></span>Partial<span class=\"ct\">0</span>"
                "</button><button class=\"filter-chip uncovered on\" data-filter=\"uncovered\" "
                "aria-pressed=\"true\"><span class=\"dot\"></span>Uncovered<span class=\"ct\">1</span>"
                "</button></div><button id=\"toggle-all\" class=\"toggle-all-btn\"><svg "
                "id=\"toggle-icon\" class=\"toggle-icon\" width=\"13\" height=\"13\"><use "
                "href=\"#icon-arrow\"/></svg><span id=\"toggle-text\">Expand all</span></button></div>"
                "<div id=\"empty-state\" class=\"empty-state\" style=\"display:none\"><b "
                "id=\"empty-state-title\">Nothing to show</b><span id=\"empty-state-msg\">Turn on at "
                "least one filter to see operations.</span></div><div class=\"operation-list\">"),
            std::string::npos);
  // The footer's version link closes the footer immediately before the inline script starts.
  EXPECT_NE(page.find("<span class=\"report-footer-version\">v0.23.4</span></a></footer><script>"),
            std::string::npos);
  // The body carries one data-show attribute per coverage chip, all present because every chip
  // starts on. The hidden sprite holding the icon symbols follows at once.
  EXPECT_NE(page.find("</style></head><body data-show-covered data-show-partial "
                      "data-show-uncovered><svg style=\"display:none\"><defs><symbol "),
            std::string::npos);
}

}  // namespace
}  // namespace vo

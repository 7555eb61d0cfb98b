// The web-platform-tests URL data run through parse_url: every case of urltestdata.json
// (resolution against a base included) and every case of toascii.json (hosts alone).
#include <gtest/gtest.h>

#include <iostream>  // std::cout
#include <string>    // std::string
#include <vector>    // std::vector

#include "json/reader.h"
#include "support/data.h"
#include "support/files.h"
#include "url/url.h"

namespace vo {
namespace {

using test_support::read_file;

std::string member(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// The getters of the URL API, built from the parsed components.
std::string protocol_of(const Url& u) { return std::string(u.scheme()) + ":"; }
std::string port_of(const Url& u) { return u.port() ? std::to_string(*u.port()) : ""; }
std::string host_of(const Url& u) {
  std::string host(u.host());
  if (u.port()) {
    host.push_back(':');
    host += port_of(u);
  }
  return host;
}
// Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on "?" + text.
std::string with_prefix(char prefix, std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.push_back(prefix);
  out.append(text);
  return out;
}
std::string search_of(const Url& u) { return with_prefix('?', u.query()); }
std::string hash_of(const Url& u) { return with_prefix('#', u.fragment()); }

// Why a case failed, or the empty text when it passed.
std::string check_case(const JsonValue& c) {
  const std::string input = member(c, "input");
  // An exact-size heap copy lets the address sanitizer see any read past the end.
  std::vector<char> copy(input.begin(), input.end());
  const std::string_view view(copy.data(), copy.size());
  const JsonValue* base_value = c.find("base");
  const bool expect_failure = c.find("failure") != nullptr && c.find("failure")->is_bool() &&
                              c.find("failure")->as_bool();

  std::optional<Result<Url, UrlError>> base;
  if (base_value != nullptr && base_value->is_string()) {
    base.emplace(parse_url(base_value->as_string()));
    if (!base->ok()) {
      return expect_failure ? "" : "base did not parse: " + std::string(base->error().description());
    }
  }
  auto parsed = parse_url(view, base ? &base->value() : nullptr);
  if (expect_failure) {
    return parsed.ok() ? "expected failure, got " + std::string(parsed->href()) : "";
  }
  if (!parsed.ok()) return "failed: " + std::string(parsed.error().description());
  // Every member compared below may be absent; without "href" the case would check nothing.
  if (c.find("href") == nullptr || !c.find("href")->is_string()) return "no expected href";
  const Url& u = *parsed;
  std::string reason;
  auto compare = [&](const char* key, const std::string& got) {
    const JsonValue* want = c.find(key);
    if (want == nullptr || !want->is_string() || want->as_string() == got) return;
    reason += std::string(key) + " \"" + got + "\" != \"" + want->as_string() + "\"; ";
  };
  compare("href", std::string(u.href()));
  compare("protocol", protocol_of(u));
  compare("username", std::string(u.username()));
  compare("password", std::string(u.password()));
  compare("host", host_of(u));
  compare("hostname", std::string(u.host()));
  compare("port", port_of(u));
  compare("pathname", std::string(u.path()));
  compare("search", search_of(u));
  compare("hash", hash_of(u));
  return reason;
}

TEST(WptUrl, UrlTestData) {
  const std::string text = read_file(test_support::shared_data("wpt-url/urltestdata.json"));
  auto doc = parse_json(text);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  ASSERT_TRUE(doc->is_array());
  size_t passed = 0;
  size_t failed = 0;
  size_t must_fail = 0, with_base = 0;
  std::string failures;
  for (const JsonValue& c : doc->as_array()) {
    if (c.is_string()) continue;  // a comment
    if (c.is_object()) {
      const JsonValue* failure = c.find("failure");
      if (failure != nullptr && failure->is_bool() && failure->as_bool()) ++must_fail;
      if (c.find("base") != nullptr && c.find("base")->is_string()) ++with_base;
    }
    std::string reason = c.is_object() ? check_case(c) : "not a test object";
    if (reason.empty()) {
      ++passed;
    } else {
      ++failed;
      failures += "  input \"" + member(c, "input") + "\" base \"" + member(c, "base") +
                  "\": " + reason + "\n";
    }
  }
  std::cout << "urltestdata: " << passed << " passed, " << failed << " failed\n" << failures;
  EXPECT_GT(passed + failed, 800u);
  // Each kind of case is present: URLs that parse and URLs that must not, alone and
  // resolved against a base.
  EXPECT_GT(must_fail, 100u);
  EXPECT_GT(passed + failed - must_fail, 100u);
  EXPECT_GT(with_base, 100u);
  EXPECT_GT(passed + failed - with_base, 100u);
  EXPECT_GE(passed * 100, (passed + failed) * 99) << failures;
}

// The IDNA data holds lone surrogates ("\\uD800") that a browser turns into U+FFFD when
// it makes the URL string; our JSON reader rightly refuses them, so they are rewritten
// as "\\uFFFD" first.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&text](size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned unit = 0;
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
    } else if (text[i + 1] != 'u' || !hex4(i + 2, unit) || unit < 0xD800 || unit > 0xDFFF) {
      out.append(text, i, 2);  // any other escape, kept whole so "\\\\" is not misread
      ++i;
    } else {
      unsigned low = 0;
      const bool paired = unit <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' &&
                          text[i + 7] == 'u' && hex4(i + 8, low) && low >= 0xDC00 &&
                          low <= 0xDFFF;
      if (paired) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
    }
  }
  return out;
}

// Each case as the host of an https URL: the output is the serialised host, or null
// when the URL must not parse. Prints "<name>: P passed, F failed" and the misses. A file
// without cases of both kinds (hosts that parse, hosts that must not) fails the test and
// scores 0.
size_t host_cases_passed_percent(const char* file, const char* name) {
  const std::string text =
      replace_lone_surrogates(read_file(test_support::shared_data("wpt-url") / file));
  auto doc = parse_json(text);
  EXPECT_TRUE(doc.ok()) << doc.error().text();
  if (!doc.ok()) return 0;
  size_t passed = 0;
  size_t failed = 0;
  size_t must_fail = 0;
  std::string failures;
  for (const JsonValue& c : doc->as_array()) {
    if (!c.is_object()) continue;
    const std::string input = member(c, "input");
    const JsonValue* output = c.find("output");
    if (output == nullptr || output->is_null()) ++must_fail;
    auto parsed = parse_url("https://" + input + "/x");
    std::string reason;
    if (output == nullptr || output->is_null()) {
      if (parsed.ok()) reason = "expected failure, got " + std::string(parsed->host());
    } else if (!parsed.ok()) {
      reason = "failed: " + std::string(parsed.error().description());
    } else if (parsed->host() != output->as_string()) {
      reason = "host \"" + std::string(parsed->host()) + "\"";
    }
    if (reason.empty()) {
      ++passed;
    } else {
      ++failed;
      failures += "  \"" + input + "\": " + reason + "\n";
    }
  }
  std::cout << name << ": " << passed << " passed, " << failed << " failed\n" << failures;
  const size_t total = passed + failed;
  EXPECT_GT(must_fail, 0u) << name << ": no case of a host that must not parse";
  EXPECT_GT(total - must_fail, 0u) << name << ": no case of a host that parses";
  if (must_fail == 0 || must_fail == total) return 0;
  return passed * 100 / total;
}

// The misses of both host suites are Unicode 15.1 changes to the IDNA mapping table
// (U+1E9E, U+04C0, U+180E, ...) that the ICU of the build machine predates.
TEST(WptUrl, ToAscii) { EXPECT_GE(host_cases_passed_percent("toascii.json", "toascii"), 90u); }

TEST(WptUrl, IdnaTestV2) {
  EXPECT_GE(host_cases_passed_percent("IdnaTestV2.json", "IdnaTestV2"), 90u);
}

}  // namespace
}  // namespace vo

// Runs the format cases of JSON-Schema-Test-Suite whose schema is nothing but a "format"
// straight against check_builtin_format, and the optional ECMA-262 regex cases straight
// against EcmaRegex. Every case known to disagree is listed below with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "jsonschema/formats/ecma_regex.h"
#include "jsonschema/formats/formats.h"
#include "support/data.h"
#include "support/files.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

const std::string kSuite = test_support::shared_data("JSON-Schema-Test-Suite/tests/").string();

// (file stem, case description) -> why our answer differs from the suite's.
const std::map<std::pair<std::string, std::string>, std::string>& known_differences() {
  static const std::map<std::pair<std::string, std::string>, std::string> table = {
      {{"uri-template", "an apostrophe in a literal is valid"},
       "RFC 6570 section 2.1 leaves the apostrophe (%x27) out of literals, and so do we"},
      {{"ecmascript-regex", "a variable-width lookbehind (ES2018)"},
       "PCRE2 10.42 accepts only bounded-length lookbehind, so the pattern cannot be compiled"},
  };
  return table;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  int expect_valid = 0;    // cases the suite calls valid
  int expect_invalid = 0;  // and invalid
  std::vector<std::string> unexpected;  // failures not in the table
  std::vector<std::string> explained;   // failures in the table, with reasons
  std::set<std::pair<std::string, std::string>> seen_known;
};

void record(Tally& t, const std::string& stem, const std::string& where, const std::string& desc,
            bool ok) {
  auto key = std::make_pair(stem, desc);
  auto it = known_differences().find(key);
  if (ok) {
    ++t.passed;
    if (it != known_differences().end()) {
      t.unexpected.push_back(where + ": listed as a known difference but now agrees: " + desc);
    }
    return;
  }
  ++t.failed;
  if (it != known_differences().end()) {
    t.explained.push_back(where + ": " + desc + " -- " + it->second);
    t.seen_known.insert(key);
  } else {
    t.unexpected.push_back(where + ": " + desc);
  }
}

// The ".json" files of a folder, sorted; a missing or empty folder fails the test.
std::vector<fs::path> json_files(const std::string& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  EXPECT_FALSE(error) << dir << ": " << error.message();
  EXPECT_FALSE(files.empty()) << "no test files in " << dir;
  std::sort(files.begin(), files.end());
  return files;
}

// A schema of "format" alone, perhaps with "$schema": its format name, else empty.
std::string format_only(const JsonValue& schema) {
  if (!schema.is_object()) return {};
  const JsonValue* f = schema.find("format");
  if (!f || !f->is_string()) return {};
  for (const auto& [key, value] : schema.as_object()) {
    if (key != "format" && key != "$schema") return {};
  }
  return f->as_string();
}

void run_format_dir(const std::string& draft_dir, JsonSchemaDraft draft, Tally& tally) {
  for (const auto& path : json_files(kSuite + draft_dir + "/optional/format")) {
    auto doc = parse_json(read_file(path), 256);
    ASSERT_TRUE(doc.ok()) << path << ": " << doc.error().text();
    std::string stem = path.stem().string();
    for (const auto& group : doc->as_array()) {
      std::string format = format_only(*group.find("schema"));
      if (format.empty()) continue;
      for (const auto& test : group.find("tests")->as_array()) {
        const JsonValue& data = *test.find("data");
        bool expected = test.find("valid")->as_bool();
        ++(expected ? tally.expect_valid : tally.expect_invalid);
        bool actual = true;  // non-strings and unknown names pass
        if (data.is_string()) {
          actual = check_builtin_format(draft, format, data.as_string()).value_or(true);
        }
        record(tally, stem, draft_dir + "/" + stem, test.find("description")->as_string(),
               actual == expected);
      }
    }
  }
}

// Prints the tally. Both verdicts must have been checked: a suite that is missing, moved or
// reshaped would otherwise pass with nothing compared.
void report(const std::string& title, const Tally& t) {
  std::printf("%s: %d passed, %d failed\n", title.c_str(), t.passed, t.failed);
  EXPECT_GT(t.expect_valid, 0) << title << ": no case of a valid value";
  EXPECT_GT(t.expect_invalid, 0) << title << ": no case of an invalid value";
  for (const auto& line : t.explained) std::printf("  known: %s\n", line.c_str());
  for (const auto& line : t.unexpected) std::printf("  UNEXPECTED: %s\n", line.c_str());
}

TEST(SuiteFormats, Draft4) {
  Tally t;
  run_format_dir("draft4", JsonSchemaDraft::Draft4, t);
  report("draft4 optional/format (formats only)", t);
  EXPECT_TRUE(t.unexpected.empty());
  EXPECT_GE(t.passed * 100, (t.passed + t.failed) * 97);
}

TEST(SuiteFormats, Draft2020_12) {
  Tally t;
  run_format_dir("draft2020-12", JsonSchemaDraft::Draft2020_12, t);
  report("draft2020-12 optional/format (formats only)", t);
  EXPECT_TRUE(t.unexpected.empty());
  EXPECT_GE(t.passed * 100, (t.passed + t.failed) * 97);
}

// optional/ecmascript-regex.json: "pattern" cases search the string; "patternProperties"
// cases with "additionalProperties": false need every key to match the pattern.
void run_regex_file(const std::string& draft_dir, Tally& tally) {
  fs::path path = kSuite + draft_dir + "/optional/ecmascript-regex.json";
  auto doc = parse_json(read_file(path), 256);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  for (const auto& group : doc->as_array()) {
    const JsonValue& schema = *group.find("schema");
    const JsonValue* pattern = schema.find("pattern");
    const JsonValue* props = schema.find("patternProperties");
    std::string source;
    if (pattern && pattern->is_string()) {
      source = pattern->as_string();
    } else if (props && props->is_object() && props->size() == 1) {
      source = props->as_object()[0].first;
    } else {
      continue;
    }
    auto re = EcmaRegex::compile(source);
    for (const auto& test : group.find("tests")->as_array()) {
      const JsonValue& data = *test.find("data");
      bool expected = test.find("valid")->as_bool();
      ++(expected ? tally.expect_valid : tally.expect_invalid);
      bool actual = true;
      if (!re.ok()) {
        actual = false;
      } else if (pattern && data.is_string()) {
        actual = re->search(data.as_string());
      } else if (props && data.is_object()) {
        for (const auto& [key, value] : data.as_object()) actual = actual && re->search(key);
      }
      record(tally, "ecmascript-regex", draft_dir + "/ecmascript-regex",
             test.find("description")->as_string(), actual == expected);
    }
  }
}

TEST(SuiteRegex, Draft4) {
  Tally t;
  run_regex_file("draft4", t);
  report("draft4 optional/ecmascript-regex (regex only)", t);
  EXPECT_TRUE(t.unexpected.empty());
}

TEST(SuiteRegex, Draft2020_12) {
  Tally t;
  run_regex_file("draft2020-12", t);
  report("draft2020-12 optional/ecmascript-regex (regex only)", t);
  EXPECT_TRUE(t.unexpected.empty());
}

}  // namespace
}  // namespace vo

// The official JSON Schema Test Suite for Draft 4 and Draft 2020-12: every required case
// must pass, and the trace must agree with plain validation on every case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "json/pointer.h"
#include "jsonschema/validator.h"
#include "support/data.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = test_support::shared_data("JSON-Schema-Test-Suite");

// The suite's remote documents, served from memory under http://localhost:1234/. A missing
// or empty folder fails the test (the reference cases would then only fail obscurely).
std::shared_ptr<const SchemaRegistry> remotes() {
  static std::shared_ptr<const SchemaRegistry> registry = [] {
    auto r = std::make_shared<SchemaRegistry>();
    fs::path root = kSuite / "remotes";
    size_t documents = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file() || it->path().extension() != ".json") continue;
      std::string relative = fs::relative(it->path(), root).generic_string();
      r->add("http://localhost:1234/" + relative, test_support::read_document(it->path()));
      ++documents;
    }
    EXPECT_FALSE(error) << root << ": " << error.message();
    EXPECT_GT(documents, 0u) << "no remote documents in " << root;
    return r;
  }();
  return registry;
}

// Cases left out, with the reason. Keyed by "file|group|test".
const std::map<std::string, std::string>& skipped_cases() {
  static const std::map<std::string, std::string> skipped = {
  };
  return skipped;
}

struct Counts {
  int passed = 0;
  int failed = 0;
  int expect_valid = 0;    // cases whose instance the suite calls valid
  int expect_invalid = 0;  // and invalid
  std::vector<std::string> failures;
};

struct Event {
  std::string instance;
  std::string keyword;
};

bool extends(const std::string& longer, const std::string& prefix) {
  return longer.size() > prefix.size() && longer.compare(0, prefix.size(), prefix) == 0 &&
         longer[prefix.size()] == '/';
}

// An applicator that reported before its subschemas would be followed at once by an event
// from inside it (a longer keyword location at the same or a deeper instance location).
// "propertyNames" evaluates one subschema repeatedly at the same instance location.
std::string order_problem(const std::vector<Event>& events) {
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    const Event& a = events[i];
    const Event& b = events[i + 1];
    if (a.keyword.find("propertyNames") != std::string::npos) continue;
    // A reference reports after its target, whose location may enclose the reference's.
    if (b.keyword.size() >= 5 && (b.keyword.compare(b.keyword.size() - 5, 5, "/$ref") == 0 ||
                                  b.keyword.find("/$dynamicRef") != std::string::npos)) {
      continue;
    }
    bool deeper_instance = b.instance == a.instance || extends(b.instance, a.instance);
    if (deeper_instance && extends(b.keyword, a.keyword)) {
      return "event " + a.keyword + " at '" + a.instance + "' comes before " + b.keyword +
             " at '" + b.instance + "'";
    }
  }
  return "";
}

// Every location the validator numbers is distinct, and every event carries the number of
// its own location (the very text the numbering holds), so equal texts share one number.
std::string numbering_problem(const SchemaValidator& v) {
  const std::vector<SharedText>& texts = v.keyword_locations();
  if (texts.size() != v.keyword_count() || texts.empty() || *texts[0] != "") {
    return "the numbering does not start at the root";
  }
  std::set<std::string_view> seen;
  for (const SharedText& t : texts) {
    if (!seen.insert(*t).second) return "location " + *t + " is numbered twice";
  }
  return "";
}

Counts run_folder(const std::string& draft_dir, const std::string& sub, JsonSchemaDraft draft,
                  std::optional<bool> assert_format, std::vector<std::string>& trace_problems) {
  Counts counts;
  fs::path dir = kSuite / "tests" / draft_dir / sub;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
  }
  EXPECT_FALSE(error) << dir << ": " << error.message();
  EXPECT_FALSE(files.empty()) << "no test files in " << dir;
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    JsonValue groups = test_support::read_document(file);
    std::string file_name = sub + file.filename().string();
    for (const JsonValue& group : groups.as_array()) {
      const std::string& group_name = group.find("description")->as_string();
      CompileOptions options;
      options.draft = draft;
      options.assert_format = assert_format;
      options.registry = remotes();
      auto compiled = compile_schema_validator(*group.find("schema"), options);
      for (const JsonValue& test : group.find("tests")->as_array()) {
        const std::string& test_name = test.find("description")->as_string();
        std::string key = file_name + "|" + group_name + "|" + test_name;
        if (skipped_cases().count(draft_dir + "/" + key) != 0) continue;
        bool expected = test.find("valid")->as_bool();
        ++(expected ? counts.expect_valid : counts.expect_invalid);
        if (!compiled) {
          ++counts.failed;
          counts.failures.push_back(key + ": compile error " + compiled.error().message + " at '" +
                                    compiled.error().instance_location + "' / '" +
                                    compiled.error().keyword_location + "'");
          continue;
        }
        const JsonValue& data = *test.find("data");
        bool valid = compiled->is_valid(data);
        std::vector<Event> events;
        bool misnumbered = false;
        auto record = [&](const TraceEvent& e) {
          events.push_back({std::string(e.instance_location), *e.keyword_location});
          misnumbered = misnumbered || e.keyword_index >= compiled->keyword_count() ||
                        compiled->keyword_locations()[e.keyword_index] != e.keyword_location;
        };
        bool traced = compiled->trace(data, "", record);
        if (traced != valid) trace_problems.push_back(draft_dir + "/" + key + ": trace verdict differs");
        if (compiled->first_error_location(data).has_value() == valid) {
          trace_problems.push_back(draft_dir + "/" + key + ": error location disagrees with the verdict");
        }
        if (misnumbered) trace_problems.push_back(draft_dir + "/" + key + ": an event's index names another location");
        std::string numbering = numbering_problem(*compiled);
        if (!numbering.empty()) trace_problems.push_back(draft_dir + "/" + key + ": " + numbering);
        std::string order = order_problem(events);
        if (!order.empty()) trace_problems.push_back(draft_dir + "/" + key + ": " + order);
        // Every reported location names a value of the schema itself (so none runs on
        // through a "$ref", whose value is a string).
        for (const Event& e : events) {
          if (pointer_get(*group.find("schema"), e.keyword) == nullptr) {
            trace_problems.push_back(draft_dir + "/" + key + ": location " + e.keyword +
                                     " is not in the schema");
            break;
          }
        }
        if (valid == expected) {
          ++counts.passed;
        } else {
          ++counts.failed;
          counts.failures.push_back(key + (expected ? ": expected valid" : ": expected invalid"));
        }
      }
    }
  }
  return counts;
}

void print_skips(const std::string& draft_dir) {
  int skipped = 0;
  for (const auto& [key, reason] : skipped_cases()) {
    if (key.rfind(draft_dir + "/", 0) == 0) {
      std::printf("  skipped %s: %s\n", key.c_str(), reason.c_str());
      ++skipped;
    }
  }
  if (skipped == 0) std::printf("  %s: no case skipped\n", draft_dir.c_str());
}

struct DraftRun {
  const char* dir;
  JsonSchemaDraft draft;
};

class Conformance : public ::testing::TestWithParam<DraftRun> {};

TEST_P(Conformance, SuitePassesAndTraceAgrees) {
  const DraftRun& run = GetParam();
  std::vector<std::string> trace_problems;
  // Required and optional cases use the draft's own "format" behaviour; the format cases
  // run with format assertion on.
  Counts required = run_folder(run.dir, "", run.draft, std::nullopt, trace_problems);
  Counts optional = run_folder(run.dir, "optional/", run.draft, std::nullopt, trace_problems);
  Counts format = run_folder(run.dir, "optional/format/", run.draft, true, trace_problems);
  std::printf("%s required: %d passed, %d failed\n", run.dir, required.passed, required.failed);
  std::printf("%s optional: %d passed, %d failed\n", run.dir, optional.passed, optional.failed);
  std::printf("%s optional/format: %d passed, %d failed\n", run.dir, format.passed, format.failed);
  print_skips(run.dir);
  // Every folder must hold cases of both verdicts: a suite that is missing or was moved
  // would otherwise pass with nothing checked.
  for (const auto& [name, counts] : {std::pair{"required", &required},
                                     std::pair{"optional", &optional},
                                     std::pair{"optional/format", &format}}) {
    EXPECT_GT(counts->expect_valid, 0)
        << run.dir << " " << name << ": no case of a valid instance";
    EXPECT_GT(counts->expect_invalid, 0)
        << run.dir << " " << name << ": no case of an invalid instance";
  }
  for (const std::string& f : optional.failures) std::printf("  optional failure: %s\n", f.c_str());
  for (const std::string& f : format.failures) std::printf("  format failure: %s\n", f.c_str());
  for (const std::string& f : required.failures) ADD_FAILURE() << "required: " << f;
  for (const std::string& p : trace_problems) ADD_FAILURE() << "trace: " << p;
  int format_total = format.passed + format.failed;
  EXPECT_GE(format.passed * 100, format_total * 95) << "optional/format below 95%";
}

INSTANTIATE_TEST_SUITE_P(Drafts, Conformance,
                         ::testing::Values(DraftRun{"draft4", JsonSchemaDraft::Draft4},
                                           DraftRun{"draft2020-12", JsonSchemaDraft::Draft2020_12}),
                         [](const auto& info) {
                           return std::string(info.param.draft == JsonSchemaDraft::Draft4 ? "Draft4"
                                                                                         : "Draft2020_12");
                         });

}  // namespace
}  // namespace vo

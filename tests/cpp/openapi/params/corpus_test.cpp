// Every parameter declaration of the shared real descriptions through build_parameter: no
// crash, every failure a ParseError that names what went wrong, and the figures printed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "openapi/parameters.h"
#include "support/data.h"

namespace vo {
namespace {

// Labels for the ParseError variants, looked up by `error().index()`, so their order is taken to
// follow the variant's alternatives: the test treats 0, 1 and 2 as MissingKey, WrongType and
// InvalidValue, and 9 and 10 as CompileFailed and HydrationFailed.
const char* const kVariantNames[] = {"MissingKey",     "WrongType",      "InvalidValue",
                                     "PointerNotFound", "RefNotString",  "UnsupportedRef",
                                     "ReferencedFile", "StatusKeyLength", "StatusKeyChar",
                                     "CompileFailed",  "HydrationFailed"};


// Any "swagger" key means Swagger 2.0, whatever its value. An "openapi" string with the prefix
// "3.1" (for example "3.1.0") means 3.1. Everything else, including "3.0.3" or no "openapi" at
// all, counts as 3.0.
SpecVersion version_of(const JsonValue& root) {
  if (root.find("swagger") != nullptr) return SpecVersion::Swagger20;
  const JsonValue* openapi = root.find("openapi");
  if (openapi != nullptr && openapi->is_string() && openapi->as_string().rfind("3.1", 0) == 0) {
    return SpecVersion::OpenApi31;
  }
  return SpecVersion::OpenApi30;
}

// One set of counters per file; each is added into the test's total after the file is printed.
struct Figures {
  size_t declarations = 0;
  size_t built = 0;
  size_t mutants = 0;
  std::map<std::string, size_t> per_location;  // built records per location
  std::map<std::string, size_t> per_failure;   // "Variant key" -> count
};

// The keys a failing build may name.
const std::set<std::string> kNamedKeys = {"name", "in", "schema", "explode", "style",
                                          "collectionFormat", "type"};

// Three broken copies of a real declaration, each failing at the member it breaks.
void check_mutants(const RefResolver& resolver, const JsonValue& parameter, Figures& figures,
                   const std::string& where) {
  // A broken copy needs an object with a "name" and a non-empty text "in", since the capitalised
  // copy rewrites `text[0]`.
  const JsonValue* in = parameter.find("in");
  if (!parameter.is_object() || parameter.find("name") == nullptr || in == nullptr ||
      !in->is_string() || in->as_string().empty()) {
    return;
  }
  // Counts every copy, even one that wrongly builds. A failure must carry the given variant index
  // and name the given key. Each failure is tallied as "broken copy: <variant> <key>".
  auto expect = [&](JsonValue mutant, size_t variant, const char* key, const char* what) {
    auto r = build_parameter(resolver, mutant);
    ++figures.mutants;
    if (r.ok()) {
      ADD_FAILURE() << where << ": " << what << " was built";
      return;
    }
    EXPECT_EQ(r.error().index(), variant) << where << ": " << what;
    std::string named;
    if (auto* m = std::get_if<MissingKey>(&r.error())) named = m->key;
    if (auto* w = std::get_if<WrongType>(&r.error())) named = w->key;
    if (auto* i = std::get_if<InvalidValue>(&r.error())) named = i->key;
    EXPECT_EQ(named, key) << where << ": " << what;
    ++figures.per_failure[std::string("broken copy: ") + kVariantNames[r.error().index()] + " " +
                          named];
  };
  // Dropping "name" must give MissingKey naming "name".
  JsonValue nameless = parameter;
  nameless.erase("name");
  expect(std::move(nameless), 0, "name", "no name");
  JsonValue shouting = parameter;
  std::string text = in->as_string();
  // Capitalising the first letter, e.g. "query" to "Query", must give InvalidValue on "in", so the
  // location names are matched case-sensitively.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  shouting.set("in", JsonValue(text));
  expect(std::move(shouting), 2, "in", "capitalised in");
  JsonValue broken = parameter;
  // In OpenAPI a text "explode" must be a WrongType. In Swagger 2.0 only non-body declarations get
  // an unknown "collectionFormat", so body parameters get two broken copies, not three.
  if (resolver.version != SpecVersion::Swagger20) {
    broken.set("explode", JsonValue("yes"));
    expect(std::move(broken), 1, "explode", "text explode");
  } else if (in->as_string() != "body") {
    broken.set("collectionFormat", JsonValue("bogus"));
    expect(std::move(broken), 2, "collectionFormat", "unknown collectionFormat");
  }
}

// Counts the declaration, then follows one "$ref" through `resolve_ref`. A reference that fails to
// resolve is tallied as "ref <variant>" and never reaches `build_parameter`.
void build_one(RefResolver& resolver, const JsonValue& declaration, Figures& figures,
               const std::string& where) {
  ++figures.declarations;
  const JsonValue* parameter = &declaration;
  if (const JsonValue* ref = declaration.find("$ref")) {
    auto target = resolve_ref(resolver, *ref, false);
    if (!target) {
      ++figures.per_failure[std::string("ref ") + kVariantNames[target.error().index()]];
      return;
    }
    parameter = *target;
  }
  auto built = build_parameter(resolver, *parameter);
  if (built) {
    // Broken copies are made only from declarations that built, so each refusal comes from the one
    // member broken.
    check_mutants(resolver, *parameter, figures, where);
    ++figures.built;
    ++figures.per_location[parameter_location_text(parameter_location(*built))];
    const SchemaCoverageMap& map = parameter_schema(*built).coverage_map;
    // A freshly built parameter's schema coverage map must have entries but no hits yet.
    EXPECT_EQ(map.hits, 0u) << where;
    EXPECT_FALSE(map.entries.empty()) << where;
    const JsonValue* in = parameter->find("in");
    // The location text must equal the declaration's "in", except that "formData" reads
    // "form_data". A built declaration is relied on to carry a text "in".
    std::string expected = in->as_string() == "formData" ? "form_data" : in->as_string();
    EXPECT_EQ(parameter_location_text(parameter_location(*built)), expected) << where;
    return;
  }
  const ParseError& e = built.error();
  std::string label = kVariantNames[e.index()];
  std::string key;
  if (auto* m = std::get_if<MissingKey>(&e)) key = m->key;
  if (auto* w = std::get_if<WrongType>(&e)) key = w->key;
  if (auto* i = std::get_if<InvalidValue>(&e)) key = i->key;
  // Variants 0 to 2 must name one of kNamedKeys, and the key goes into the label. Variants 9 and
  // 10 are accepted as they stand. Any other variant fails the test but is still counted.
  switch (e.index()) {
    case 0:
    case 1:
    case 2:
      EXPECT_TRUE(kNamedKeys.count(key)) << where << ": " << label << " names '" << key << "'";
      label += " " + key;
      break;
    case 9:
    case 10: break;
    default: ADD_FAILURE() << where << ": build_parameter gave " << label;
  }
  ++figures.per_failure[label];
}

// A missing or non-array list is skipped. Each entry's place gets its index, e.g. "/pets get" plus
// "/2".
void build_list(RefResolver& resolver, const JsonValue* list, Figures& figures,
                const std::string& where) {
  if (list == nullptr || !list->is_array()) return;
  size_t i = 0;
  for (const JsonValue& declaration : list->as_array()) {
    build_one(resolver, declaration, figures, where + "/" + std::to_string(i++));
  }
}

TEST(ParameterCorpus, EveryDeclarationOfTheSharedDescriptions) {
  const std::vector<std::filesystem::path> files = test_support::shared_descriptions();
  ASSERT_FALSE(files.empty());
  Figures total;
  // Only these operation keys are read; other path item members are passed over.
  static const char* const kMethods[] = {"get",  "put",   "post",  "delete", "options",
                                         "head", "patch", "trace", "query"};
  for (const std::filesystem::path& file : files) {
    const std::string path = file.string();
    SCOPED_TRACE(path);
    const JsonValue document = test_support::read_document(file);
    const JsonValue* root = &document;
    // One resolver per file, carrying the document, its version and its path for references.
    RefResolver resolver = new_ref_resolver(*root, version_of(*root), std::string_view(path));
    Figures figures;
    if (const JsonValue* paths = root->find("paths"); paths != nullptr && paths->is_object()) {
      for (const auto& [tmpl, item] : paths->as_object()) {
        if (!item.is_object()) continue;
        // Path-level declarations first, then those of each operation, each labelled by template
        // and method.
        build_list(resolver, item.find("parameters"), figures, tmpl);
        for (const char* method : kMethods) {
          const JsonValue* operation = item.find(method);
          if (operation == nullptr || !operation->is_object()) continue;
          build_list(resolver, operation->find("parameters"), figures, tmpl + " " + method);
        }
      }
    }
    // Reusable declarations, referenced or not.
    const JsonValue* shared = resolver.version == SpecVersion::Swagger20
                                  ? root->find("parameters")
                                  : (root->find("components") != nullptr
                                         ? root->find("components")->find("parameters")
                                         : nullptr);
    // Every reusable declaration is built here as well, so one reached through a "$ref" above is
    // counted again.
    if (shared != nullptr && shared->is_object()) {
      for (const auto& [name, declaration] : shared->as_object()) {
        build_one(resolver, declaration, figures, "parameters/" + name);
      }
    }
    // Prints the file name after the last '/'. With no '/', `rfind` gives npos, and npos + 1 wraps
    // to 0, so the whole path prints.
    std::printf("%-34s %6zu declarations, %6zu built", path.substr(path.rfind('/') + 1).c_str(),
                figures.declarations, figures.built);
    for (const auto& [label, n] : figures.per_failure) std::printf(", %s: %zu", label.c_str(), n);
    std::printf("\n");
    total.declarations += figures.declarations;
    total.built += figures.built;
    total.mutants += figures.mutants;
    // Per-location and per-failure tallies merge by label into the total.
    for (const auto& [k, n] : figures.per_location) total.per_location[k] += n;
    for (const auto& [k, n] : figures.per_failure) total.per_failure[k] += n;
  }
  std::printf("total: %zu declarations, %zu built; %zu broken copies refused\n",
              total.declarations, total.built, total.mutants);
  for (const auto& [k, n] : total.per_location) std::printf("  built in %-10s %6zu\n", k.c_str(), n);
  for (const auto& [k, n] : total.per_failure) std::printf("  failed %-28s %6zu\n", k.c_str(), n);
  // More than half of all declarations must build: with 101, `101 / 2` is 50, so at least 51.
  EXPECT_GT(total.built, total.declarations / 2);
}

}  // namespace
}  // namespace vo

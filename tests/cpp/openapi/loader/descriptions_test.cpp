// Every description of the shared data loaded whole: counts checked against the raw
// document, and every operation's template routed back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/pointer.h"
#include "openapi/fallback.h"
#include "openapi/loader.h"
#include "support/data.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// One level of a local "$ref" in the raw document; the value itself otherwise.
const JsonValue* follow_local(const JsonValue& root, const JsonValue& value) {
  if (!value.is_object() || value.size() == 0) return &value;
  const JsonValue* ref = value.find("$ref");
  if (ref == nullptr) return &value;
  if (!ref->is_string() || !ref->as_string().starts_with("#")) return nullptr;
  return pointer_get(root, std::string_view(ref->as_string()).substr(1));
}

// The (member name, value) pairs of a raw path item that name operations, in the order
// the loader offers them.
std::vector<std::pair<std::string, const JsonValue*>> raw_operations(const JsonValue& root,
                                                                     const JsonValue& item) {
  std::vector<std::pair<std::string, const JsonValue*>> out;
  for (const auto& [name, value] : item.as_object()) {
    if (name == "$ref") {
      const JsonValue* target = follow_local(root, value);
      if (target == nullptr || !target->is_object()) continue;
      for (const auto& [n, v] : target->as_object()) {
        if (parse_http_method(n) != HttpMethod::None) out.emplace_back(n, &v);
      }
    } else if (value.is_object() && parse_http_method(name) != HttpMethod::None) {
      out.emplace_back(name, &value);
    }
  }
  if (out.size() > kMethodSlots) out.resize(kMethodSlots);
  return out;
}

size_t count_media_with_schema(const JsonValue* holder) {
  if (holder == nullptr) return 0;
  const JsonValue* content = holder->find("content");
  if (content == nullptr || !content->is_object()) return 0;
  size_t n = 0;
  for (const auto& [key, media] : content->as_object()) n += media.is_object() && media.contains("schema");
  return n;
}

const char* location_text(ParameterLocation location) {
  static const char* kTexts[] = {"path", "query", "header", "cookie", "body", "formData"};
  return kTexts[static_cast<int>(location)];
}

struct Figures {
  std::vector<std::string> examples;  // a few of the skipped elements, named
  size_t operations = 0;
  size_t raw_operations = 0;
  size_t skipped_path_members = 0;
  size_t skipped_parameters = 0;
  size_t failed_responses = 0;
  size_t skipped_response_media = 0;
  size_t skipped_body_media = 0;
};

Figures tally(const JsonValue& root, const ApiSpec& spec) {
  Figures f;
  for (const auto& entry : spec.paths.entries) f.operations += method_count(entry.item.method_map);
  const JsonValue* paths = root.find("paths");
  if (paths == nullptr || !paths->is_object()) return f;
  const bool v2 = detect_spec_version(root) == SpecVersion::Swagger20;
  const std::string base = spec.base_path.value_or("");
  for (const auto& [key, item] : paths->as_object()) {
    if (!item.is_object()) {
      ++f.skipped_path_members;
      continue;
    }
    auto index = find_path_index(spec.paths, base + key);
    EXPECT_TRUE(index.has_value()) << key;
    if (!index) continue;
    const PathItem& built = spec.paths.entries[*index].item;
    auto ops = raw_operations(root, item);
    f.raw_operations += ops.size();
    const JsonValue* path_level = item.find("parameters");
    for (const auto& [name, raw] : ops) {
      const Operation* op = find_operation(built, parse_http_method(name));
      if (op == nullptr) continue;
      // Declarations: distinct (in, name) pairs, against what was built.
      std::set<std::pair<std::string, std::string>> declared;
      for (const JsonValue* list : {path_level, raw->find("parameters")}) {
        if (list == nullptr || !list->is_array()) continue;
        for (const JsonValue& d : list->as_array()) {
          const JsonValue* target = follow_local(root, d);
          if (target == nullptr || !target->is_object()) continue;
          const JsonValue* in = target->find("in");
          const JsonValue* pname = target->find("name");
          std::string in_text = in && in->is_string() ? in->as_string() : "?";
          std::string name_text = pname && pname->is_string() ? pname->as_string() : "?";
          declared.emplace(in_text, in_text == "body" ? "" : name_text);
        }
      }
      size_t matched = 0;
      for (const Parameter& p : op->parameters) {
        std::string loc = location_text(parameter_location(p));
        std::string name = loc == "body" ? "" : parameter_identity_text(p);
        if (declared.count({loc, name})) ++matched;
      }
      f.skipped_parameters += declared.size() - std::min(declared.size(), matched);

      if (!v2) {
        const JsonValue* body = raw->find("requestBody");
        if (body != nullptr) body = follow_local(root, *body);
        size_t bodies = 0;
        for (const Parameter& p : op->parameters) bodies += parameter_location(p) == ParameterLocation::Body;
        size_t skipped = count_media_with_schema(body) - std::min(count_media_with_schema(body), bodies);
        if (skipped > 0 && f.examples.size() < 5) f.examples.push_back("request body of " + name + " " + key);
        f.skipped_body_media += skipped;
      }

      const JsonValue* responses = raw->find("responses");
      if (responses == nullptr || !responses->is_object()) continue;
      size_t documented = 0, raw_media = 0;
      for (const auto& [status, response] : responses->as_object()) {
        if (status.starts_with("x-")) continue;
        ++documented;
        raw_media += count_media_with_schema(follow_local(root, response));
      }
      if (documented > 0 && op->responses.empty() && !op->has_default_response) {
        ++f.failed_responses;
        continue;
      }
      size_t built_media = op->has_default_response ? op->default_response.content.size() : 0;
      for (const ResponseEntry& r : op->responses) built_media += r.content.size();
      size_t skipped = raw_media - std::min(raw_media, built_media);
      if (skipped > 0 && f.examples.size() < 5) f.examples.push_back("responses of " + name + " " + key);
      f.skipped_response_media += skipped;
    }
  }
  return f;
}

// A request path for a template: every "{name}" becomes "v1".
std::string concrete_path(std::string_view tpl) {
  std::string out;
  size_t i = 0;
  while (i < tpl.size()) {
    if (tpl[i] == '{') {
      size_t close = tpl.find('}', i);
      if (close == std::string_view::npos) return std::string(tpl);  // unclosed: as written
      out += "v1";
      i = close + 1;
    } else {
      // Literal text as a request path carries it: percent-encoded where the URL parser
      // encodes it ("?" of "/responses?beta=true" becomes "%3F").
      append_request_path_literal(out, tpl.substr(i++, 1));
    }
  }
  return out;
}

// Where a request for the path lands, as the recorder routes it: the router, else the
// first fallback template that matches.
std::optional<std::string> route(const ApiSpec& spec, std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  RouteMatch match;
  if (spec.router.lookup(path, match)) return spec.paths.entries[match.value].template_text;
  PathParamPairs pairs;
  for (const FallbackTemplate& f : spec.fallback_templates) {
    if (match_fallback_template(f.segments, path, pairs)) return f.template_text;
  }
  return std::nullopt;
}

std::string without_slash(std::string s) {
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

class Descriptions : public testing::TestWithParam<fs::path> {};

// Equal schemas are prepared once per load, but every distinct one still hydrates and
// compiles the whole closure of its references and every schema keeps its own entry map:
// the Stripe description (4 MB, 400 distinct schemas in 2310 places) is the heaviest
// load here: under a minute and below 4 GB with the sanitizers.
TEST_P(Descriptions, LoadAndRoute) {
  const fs::path& file = GetParam();
  JsonValue root = test_support::read_document(file);
  ApiSpec spec = build_api_spec(root, std::nullopt, file.string());
  Figures f = tally(root, spec);
  std::printf("%s: %zu operations (%zu in the raw document); skipped: %zu path members, "
              "%zu parameters, %zu responses objects, %zu response media types, %zu body media "
              "types; %zu unroutable, %zu aliases, %zu fallback templates\n",
              file.filename().string().c_str(), f.operations, f.raw_operations,
              f.skipped_path_members, f.skipped_parameters, f.failed_responses,
              f.skipped_response_media, f.skipped_body_media, spec.unroutable.size(),
              spec.aliases.size(), spec.fallback_templates.size());
  for (const std::string& example : f.examples) std::printf("  skipped in: %s\n", example.c_str());
  EXPECT_EQ(f.operations, f.raw_operations);

  // Routing: every operation's template is reached by a concrete path, directly, as the
  // fallback of a template the router refused, or through the route it is an alias of.
  size_t routed = 0, via_alias = 0;
  std::vector<std::string> missed;
  for (const PathEntry& entry : spec.paths.entries) {
    if (method_count(entry.item.method_map) == 0) continue;
    auto landed = route(spec, concrete_path(entry.template_text));
    if (landed == entry.template_text) {
      ++routed;
      continue;
    }
    auto alias = spec.aliases.find(entry.template_text);
    if (landed && alias != spec.aliases.end() && without_slash(*landed) == alias->second.canonical) {
      ++via_alias;
      continue;
    }
    // An unclosed "{" has no fallback: no request reaches it, as the route table says.
    if (spec.unroutable.contains(entry.template_text) &&
        !parse_path_template(without_slash(entry.template_text))) {
      continue;
    }
    missed.push_back(entry.template_text + " -> " + landed.value_or("(none)"));
  }
  std::printf("%s: %zu templates routed, %zu through the route they alias\n",
              file.filename().string().c_str(), routed, via_alias);
  std::fflush(stdout);
  EXPECT_TRUE(missed.empty()) << missed.size() << " missed, first: " << missed.front();
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name;
  for (char c : info.param.filename().string()) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(SharedData, Descriptions,
                         testing::ValuesIn(test_support::shared_descriptions()), test_name);

}  // namespace
}  // namespace vo

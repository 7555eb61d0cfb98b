// Every shared description recorded end to end: one request per operation, made from its
// template, with a response of its first documented status; every operation that the
// routing rules lead its request to gets exactly the hits of the requests led there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchanges.h"
#include "openapi/fallback.h"
#include "recording/process.h"
#include "support/data.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// The URL of a template: every "{name}" becomes "1", literal text as a client encodes it.
std::string url_of(std::string_view tpl) {
  std::string out = "http://h";
  size_t i = 0;
  while (i < tpl.size()) {
    if (tpl[i] == '{') {
      size_t close = tpl.find('}', i);
      if (close == std::string_view::npos) close = tpl.size() - 1;
      out += "1";
      i = close + 1;
    } else {
      append_request_path_literal(out, tpl.substr(i++, 1));
    }
  }
  return out;
}

// The template a request path reaches by the routing rules: the router, else the first
// fallback template that matches; empty for none.
std::string landing(const ApiSpec& spec, const Url& url) {
  std::string storage;
  const std::string_view path = routed_request_path(spec, url, storage);
  RouteMatch match;
  if (spec.router.lookup(path, match)) return spec.paths.entries[match.value].template_text;
  PathParamPairs pairs;
  for (const FallbackTemplate& f : spec.fallback_templates) {
    if (match_fallback_template(f.segments, path, pairs)) return f.template_text;
  }
  return "";
}

uint16_t status_of(const Operation& op) {
  if (op.responses.empty()) return 200;
  uint16_t status = 0;
  for (const StatusDigit& d : op.responses[0].status.positions) status = status * 10 + (d.known ? d.digit : 0);
  return status < 100 ? 200 : status;
}

class RecordedDescriptions : public testing::TestWithParam<fs::path> {};

// Loading is nearly all of the time (Stripe's takes minutes under the sanitizers); one
// request per operation is a small part beside it, so every operation is sent.
TEST_P(RecordedDescriptions, EveryReachableOperationCountsItsRequests) {
  const fs::path& file = GetParam();
  const JsonValue root = test_support::read_document(file);
  CoverageState state = new_coverage_state(build_api_spec(root, std::nullopt, std::nullopt), false, {});

  std::map<std::pair<std::string, HttpMethod>, uint64_t> expected;
  std::map<std::string, size_t> unreached;  // reason -> operations
  size_t sent = 0;
  for (size_t e = 0; e < state.spec.paths.entries.size(); ++e) {
    const std::string tpl = state.spec.paths.entries[e].template_text;
    MethodMapCursor cursor = method_map_cursor(state.spec.paths.entries[e].item.method_map);
    std::vector<std::pair<HttpMethod, uint16_t>> methods;
    while (true) {
      auto next = method_map_next(cursor);
      ASSERT_TRUE(next.ok());
      if (!next.value()) break;
      methods.emplace_back(next.value()->first, status_of(*next.value()->second));
    }
    for (const auto& [method, status] : methods) {
      Interaction interaction = test_support::exchange(method, url_of(tpl), std::nullopt, {},
                                                       test_support::ResponseSpec{status, "{}", {{"Content-Type", "application/json"}}});
      const std::string landed = landing(state.spec, interaction.request.url);
      const Operation* target = landed.empty() ? nullptr : test_support::operation_at(state, landed, method);
      if (target != nullptr) {
        ++expected[{landed, method}];
      }
      if (landed != tpl) {
        const char* reason = landed.empty()                       ? "unroutable"
                             : state.spec.aliases.contains(tpl) && target == nullptr ? "alias whose method the canonical template lacks"
                             : state.spec.aliases.contains(tpl)   ? "shadowed"
                                                                  : "led to another template";
        ++unreached[reason];
      }
      ASSERT_FALSE(record_interaction(state, std::move(interaction)));
      ++sent;
    }
  }
  size_t checked = 0;
  for (const PathEntry& entry : state.spec.paths.entries) {
    MethodMapCursor cursor = method_map_cursor(entry.item.method_map);
    while (true) {
      auto next = method_map_next(cursor);
      ASSERT_TRUE(next.ok());
      if (!next.value()) break;
      const auto [method, op] = *next.value();
      // The first operation of a method is the one found; duplicates stay at zero.
      const bool first = find_operation(entry.item, method) == op;
      const auto it = expected.find({entry.template_text, method});
      EXPECT_EQ(op->hits, first && it != expected.end() ? it->second : 0u) << entry.template_text;
      ++checked;
    }
  }
  std::printf("%s: %zu requests, %zu operations checked", file.filename().string().c_str(), sent, checked);
  for (const auto& [reason, count] : unreached) std::printf("; %zu %s", count, reason.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name;
  for (char c : info.param.filename().string()) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(SharedData, RecordedDescriptions,
                         testing::ValuesIn(test_support::shared_descriptions()), test_name);

}  // namespace
}  // namespace vo

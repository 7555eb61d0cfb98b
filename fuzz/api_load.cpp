// Fuzz target: the whole load of an arbitrary description, read as JSON and as YAML when
// JSON refuses, then the statistics and the JSON report of the loaded map, before and after
// one plain exchange is recorded against each of its first operations.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fetch/spec_text.h"
#include "http/header_map.h"
#include "http/interaction.h"
#include "json/reader.h"
#include "openapi/api_spec.h"
#include "openapi/loader.h"
#include "openapi/operations.h"
#include "recording/coverage_state.h"
#include "reports/json_report.h"
#include "reports/statistics.h"

namespace {

// Large enough for a description with a few dozen operations; larger inputs only spend the
// time budget on more of the same.
constexpr size_t kMaxInputBytes = 32 * 1024;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "api_load: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Recording every operation would let a description of many operations spend the whole time
// budget; the first few show what recording does with the description's parameters.
constexpr size_t kMaxExchanges = 24;

// The template with every "{...}" replaced by "1", under a fixed origin.
std::string concrete_url(std::string_view template_text) {
  std::string url = "http://fuzz.test";
  bool inside = false;
  for (char c : template_text) {
    if (c == '{') {
      inside = true;
      url.push_back('1');
    } else if (c == '}') {
      inside = false;
    } else if (!inside) {
      url.push_back(c);
    }
  }
  url.append("?a=1&b=x&b=y");
  return url;
}

uint64_t total_hits(const vo::ApiSpec& spec) {
  uint64_t total = 0;
  for (const vo::PathEntry& entry : spec.paths.entries) {
    for (const auto& operation : entry.item.method_map.operations) {
      if (operation) total += operation->hits;
    }
  }
  return total;
}

void check_reports(const vo::ApiSpec& spec, bool recorded) {
  auto statistics = vo::compute_coverage_statistics(spec.paths);
  if (!statistics.ok()) broken("statistics of a loaded map", statistics.error().message);
  if (!recorded && statistics.value().operations.seen != 0) {
    broken("an unrecorded map has a seen operation", "");
  }
  auto report = vo::build_json_report_model(spec, vo::WallClockTime{1700000000, 0});
  if (!report.ok()) broken("report of a loaded map", report.error().message);
  std::string written;
  vo::write_json_report(written, report.value());
  auto reread = vo::parse_json(written, 1024);
  if (!reread.ok()) broken("the JSON report does not read back", reread.error().text());
}

// One exchange per method of the first templates, with a JSON body, a query, a header and
// a cookie, answered 200 with a JSON body.
void record_each_operation(vo::CoverageState& state) {
  std::vector<std::pair<vo::HttpMethod, std::string>> planned;
  for (const vo::PathEntry& entry : state.spec.paths.entries) {
    if (planned.size() >= kMaxExchanges) break;
    vo::MethodMapCursor cursor = vo::method_map_cursor(entry.item.method_map);
    for (size_t n = 0; n < vo::kMethodSlots; ++n) {
      auto next = vo::method_map_next(cursor);
      if (!next.ok()) broken("method map of a loaded description", next.error().message);
      if (!next.value()) break;
      planned.emplace_back(next.value()->first, concrete_url(entry.template_text));
    }
  }
  for (size_t i = 0; i < planned.size() && i < kMaxExchanges; ++i) {
    vo::HeaderMap headers;
    headers.insert("content-type", "application/json");
    headers.insert("cookie", "a=1; b=x");
    headers.insert("x-a", "1");
    auto request = vo::new_interaction_request(planned[i].first, planned[i].second,
                                               std::string(R"({"a":1,"b":["x"]})"),
                                               std::move(headers));
    if (!request.ok()) continue;
    vo::InteractionResponse response;
    response.status = 200;
    response.body = std::string(R"({"a":1})");
    response.headers.insert("content-type", "application/json");
    vo::Interaction exchange{std::move(request).value(), std::move(response),
                             1000.0 + static_cast<double>(i)};
    const uint64_t before = total_hits(state.spec);
    if (auto failure = vo::record_interaction(state, std::move(exchange))) {
      broken("recording reported a broken invariant", failure->message);
    }
    if (total_hits(state.spec) - before > 1) broken("one exchange counted twice", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = vo::parse_spec_text(text, false);
  if (!document.ok()) return 0;
  // Read as downloaded, so that no file reference of the input is ever opened; the base
  // path comes from the document.
  vo::ApiSpec spec = vo::build_api_spec(document.value(), std::nullopt, std::nullopt, true);
  check_reports(spec, false);
  vo::CoverageState state = vo::new_coverage_state(std::move(spec), false, vo::CoverageOptions{});
  record_each_operation(state);
  check_reports(state.spec, true);
  return 0;
}

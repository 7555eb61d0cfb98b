// Fuzz target: the whole load of an arbitrary description, read as JSON and as YAML when
// JSON refuses, then the statistics and the JSON report of the loaded, unrecorded map.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/spec_text.h"
#include "json/reader.h"
#include "openapi/api_spec.h"
#include "openapi/loader.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = vo::parse_spec_text(text, false);
  if (!document.ok()) return 0;
  // Read as downloaded, so that no file reference of the input is ever opened; the base
  // path comes from the document.
  vo::ApiSpec spec = vo::build_api_spec(document.value(), std::nullopt, std::nullopt, true);

  auto statistics = vo::compute_coverage_statistics(spec.paths);
  if (!statistics.ok()) broken("statistics of a loaded map", statistics.error().message);
  if (statistics.value().operations.seen != 0) broken("an unrecorded map has a seen operation", "");

  auto report = vo::build_json_report_model(spec, vo::WallClockTime{1700000000, 0});
  if (!report.ok()) broken("report of a loaded map", report.error().message);
  std::string written;
  vo::write_json_report(written, report.value());
  auto reread = vo::parse_json(written, 1024);
  if (!reread.ok()) broken("the JSON report does not read back", reread.error().text());
  return 0;
}

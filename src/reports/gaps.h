// What the tests have not exercised yet, as flat rows: coverage gaps (unseen operations,
// responses and parameters, keywords short of a value, examples never sent) and keywords
// without full coverage, each collected from the ApiSpec and sorted for listing.
#pragma once

#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"               // InvariantViolation
#include "base/result.h"                  // Result
#include "http/method.h"                  // HttpMethod
#include "jcover/coverage_map.h"          // Satisfiability
#include "openapi/api_spec.h"             // ApiSpec
#include "openapi/parameter_settings.h"   // ParameterLocation

namespace vo {

enum class CoverageGapKind : uint8_t {
  OperationUnseen = 0,
  ResponseUncovered = 1,
  ParameterUncovered = 2,
  KeywordMiss = 3,
  KeywordNeedsValid = 4,
  KeywordNeedsInvalid = 5,
  ExampleUnseen = 6,
};

// "operation_unseen", "response_uncovered", "parameter_uncovered", "keyword_miss",
// "keyword_needs_valid", "keyword_needs_invalid", "example_unseen".
std::string_view coverage_gap_kind_text(CoverageGapKind kind);

// One gap. Which fields mean something depends on the kind:
//   status_code                 ResponseUncovered
//   location, parameter         ParameterUncovered to ExampleUnseen
//   schema_path, satisfiability KeywordMiss, KeywordNeedsValid, KeywordNeedsInvalid
// The others stay empty. Texts borrow from the ApiSpec (or are static), so a gap is read
// only while the loaded description is unchanged.
struct CoverageGap {
  CoverageGapKind kind = CoverageGapKind::OperationUnseen;
  HttpMethod method = HttpMethod::None;
  std::string_view path;         // the template as the paths map holds it
  std::string_view status_code;  // "200", "2XX", ... or "default"
  ParameterLocation location = ParameterLocation::Path;
  std::string_view parameter;    // the name, or a body parameter's media type
  std::string_view schema_path;  // the keyword's location in the parameter's schema
  Satisfiability satisfiability = Satisfiability::Normal;
};

enum class UncoveredKeywordState : uint8_t {
  Miss = 0,
  NeedsInvalid = 1,
  NeedsValid = 2,
};

// "miss", "needs_invalid", "needs_valid".
std::string_view uncovered_keyword_state_text(UncoveredKeywordState state);

struct UncoveredKeyword {
  std::string_view method;  // the upper-case name
  std::string_view path;
  std::string_view parameter;
  std::string_view schema_path;
  ParameterLocation location = ParameterLocation::Path;
  UncoveredKeywordState state = UncoveredKeywordState::Miss;
  Satisfiability satisfiability = Satisfiability::Normal;
};

// Every gap of every operation, sorted by path, method name, kind, parameter and schema
// path (stable). A method map that breaks its own invariant ends the walk with that
// message.
Result<std::vector<CoverageGap>, InvariantViolation> collect_coverage_gaps(const ApiSpec& spec);

// One row per counted keyword that is not fully covered, for every parameter of every
// operation whether it was seen or not, sorted by path, method name, parameter and schema
// path (stable).
Result<std::vector<UncoveredKeyword>, InvariantViolation> collect_uncovered_keywords(
    const ApiSpec& spec);

}  // namespace vo

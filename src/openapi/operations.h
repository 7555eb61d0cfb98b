// Operations of a path template: each method's parameters, documented responses and the
// counters recording writes, held in a method map that keeps first-insertion order.
#pragma once

#include <array>          // std::array
#include <cstdint>        // uint8_t, uint64_t
#include <functional>     // std::equal_to
#include <memory>         // std::unique_ptr
#include <optional>       // std::optional
#include <string>         // std::string
#include <unordered_set>  // std::unordered_set
#include <utility>        // std::pair
#include <vector>         // std::vector

#include "base/invariant.h"      // InvariantViolation
#include "base/result.h"         // Result
#include "http/method.h"         // HttpMethod
#include "openapi/parameters.h"  // Parameter
#include "openapi/responses.h"   // ResponseEntry, UnexpectedStatus
#include "openapi/text_hash.h"   // SeededTextHash

namespace vo {

inline constexpr const char* kInvalidMethodIndex = "Invalid method index";
inline constexpr const char* kMissingOperation = "Missing operation";
inline constexpr const char* kOperationWasInserted = "This operation was inserted";

struct Operation {
  std::vector<Parameter> parameters;
  std::vector<ResponseEntry> responses;  // most specific status pattern first
  ResponseEntry default_response;        // meaningful only with has_default_response
  std::vector<UnexpectedStatus> unexpected_statuses;
  bool has_default_response = false;
  std::vector<std::string> tags;
  std::optional<std::string> operation_id;
  std::optional<std::string> shadowed_by;  // the full template of the shadowing route
  // The media type a request body sent without a Content-Type header is read as: the one
  // the operation declares for its body, when it declares exactly one.
  std::optional<std::string> implied_body_media_type;
  // Messages of record_operation_error, and one for every part of the operation that
  // loading left out; its own random seed, so reports sort them.
  std::unordered_set<std::string, SeededTextHash, std::equal_to<>> errors;
  uint64_t hits = 0;
  double first_hit_at = 0.0;
  bool deprecated = false;
};

// The 16-byte word of method codes: byte i holds the code of the i-th method inserted.
__extension__ typedef unsigned __int128 MethodWord;

inline constexpr size_t kMethodSlots = 9;

struct MethodMap {
  MethodWord methods = 0;
  std::array<std::unique_ptr<Operation>, kMethodSlots> operations;
};

struct PathItem {
  MethodMap method_map;
};

// Appends the method and gives its new, empty operation to fill. The same method may be
// appended twice ("GET" and "get" of one path item), each with its own operation. With
// all nine slots used nothing is stored and the result is null: the caller skips the
// member.
Operation* operation_slot(PathItem& item, HttpMethod method);

// The operation of the first position holding the method, or null.
Operation* find_operation(PathItem& item, HttpMethod method);
const Operation* find_operation(const PathItem& item, HttpMethod method);

// Ordered iteration over a method map.
struct MethodMapCursor {
  MethodWord remaining = 0;
  const std::unique_ptr<Operation>* next = nullptr;
  const std::unique_ptr<Operation>* end = nullptr;
};

MethodMapCursor method_map_cursor(const MethodMap& map);

// The next (method, operation), nothing at the end, or one of the three invariant
// messages when the map is not as operation_slot builds it.
Result<std::optional<std::pair<HttpMethod, Operation*>>, InvariantViolation> method_map_next(
    MethodMapCursor& cursor);

// How many methods the map holds.
size_t method_count(const MethodMap& map);

}  // namespace vo

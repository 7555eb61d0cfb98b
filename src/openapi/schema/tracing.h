// Keyword tracing: one traced value counted into its schema's coverage map. The validator
// calls back once per keyword it evaluates; each call adds to the entry at that keyword's
// location, and "enum" and "type" lists also count the element the value matched.
#pragma once

#include <cstdint>      // uint32_t
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/invariant.h"        // InvariantViolation
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "jcover/coverage_map.h"   // SchemaCoverageMap, KeywordEntryMap
#include "jcover/prepared_json.h"  // PreparedJson
#include "jcover/trace_index.h"    // TraceIndex
#include "json/value.h"            // JsonValue
#include "jsonschema/validator.h"  // SchemaValidator, TraceEvent

namespace vo {

// The state of one trace, made by trace_instance.
class TracerContext {
 public:
  // `index` keeps the look-ups of this validator (`graph`, its graph_identity) and layout
  // from trace to trace, and `progress` this map's; without them the context keeps its own
  // for the one trace.
  TracerContext(SchemaCoverageMap& map, const JsonValue& schema, const JsonValue& instance,
                double timestamp, TraceIndex* index = nullptr, const void* graph = nullptr,
                TraceProgress* progress = nullptr);
  // The same with a prepared schema that is read (and so made) only when an "enum" or
  // "type" keyword first holds.
  TracerContext(SchemaCoverageMap& map, const PreparedJson& schema, const JsonValue& instance,
                double timestamp, TraceIndex* index, const void* graph,
                TraceProgress* progress);
  TracerContext(const TracerContext&) = delete;
  TracerContext& operator=(const TracerContext&) = delete;

  KeywordEntryMap& entries;
  bool& fully_covered;
  const JsonValue& instance;
  double timestamp;

  // The schema the map's locations point into.
  const JsonValue& schema() const { return schema_ != nullptr ? *schema_ : prepared_->value(); }

 protected:
  // Both of the above: exactly one of `schema` and `prepared` is given.
  TracerContext(SchemaCoverageMap& map, const JsonValue* schema, const PreparedJson* prepared,
                const JsonValue& instance, double timestamp, TraceIndex* index,
                const void* graph, TraceProgress* progress);

 private:
  friend std::optional<InvariantViolation> count_trace_event(TracerContext&, const TraceEvent&);
  friend class TraceCounter;  // the counting steps inside tracing.cpp

  const JsonValue* schema_ = nullptr;     // given as a value
  const PreparedJson* prepared_ = nullptr;  // or to be made when read
  KeywordEntry* counted_;  // the map's own entries, made on its first trace
  uint64_t* written_;      // the map's marks of the blocks written to (KeywordEntryMap)
  uint32_t size_;          // how many there are
  TraceIndex* index_;
  TraceProgress* progress_;
  // The index's arrays as last seen: looking a code up is then one load. Only the whole
  // way (count_looked_up) adds codes and slots, and they are taken again after it.
  const uint32_t* numbered_ = nullptr;
  uint32_t numbered_size_ = 0;
  const TraceIndex::Slot* slots_ = nullptr;
  // Kept for the one trace when the caller gives none: a hand-made event's context.
  std::unique_ptr<TraceIndex> own_index_;
  TraceProgress own_progress_;
};

// Traces the instance through every root keyword of the validator and counts the final
// event at the root. A broken invariant (a location without an entry, an "enum" match
// that cannot be found) ends the counting and comes back as the value.
// `index` and `progress`, when given, are kept from trace to trace (CompiledSchema's).
std::optional<InvariantViolation> trace_instance(SchemaCoverageMap& map, const JsonValue& schema,
                                                 const JsonValue& instance,
                                                 const SchemaValidator& validator,
                                                 double timestamp, TraceIndex* index = nullptr,
                                                 TraceProgress* progress = nullptr);

// The same with the three parts of one compiled schema and its kept look-ups: the way
// evaluation traces.
std::optional<InvariantViolation> trace_instance(CompiledSchema& compiled,
                                                 const JsonValue& instance, double timestamp);

// Counts one event of the trace into the context's map.
std::optional<InvariantViolation> count_trace_event(TracerContext& context,
                                                    const TraceEvent& event);

// A holding "enum": valid + 1 on the first element equal to the value.
std::optional<InvariantViolation> count_enum_value(std::string_view instance_location,
                                                   KeywordEntryMap& entries,
                                                   const JsonValue& schema,
                                                   std::string_view keyword_location,
                                                   const JsonValue& instance);

// A holding "type" list: valid + 1 and invalid + 1 on the first element naming each of the
// value's type names.
std::optional<InvariantViolation> count_type_alternatives(std::string_view instance_location,
                                                          KeywordEntryMap& entries,
                                                          const JsonValue& schema,
                                                          std::string_view keyword_location,
                                                          const JsonValue& instance);

// The location, "/" and the index in decimal.
std::string indexed_location(std::string_view location, size_t index);

inline constexpr const char* kCoverageEntryMissing = "Coverage entry missing for: ";
inline constexpr const char* kEnumValueMissing = "Matched value does not exist in `enum`";
inline constexpr const char* kEnumInstanceMissing = "Matched value not found";

}  // namespace vo

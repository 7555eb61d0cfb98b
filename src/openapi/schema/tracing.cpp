#include "openapi/schema/tracing.h"

#include <charconv>  // std::to_chars
#include <memory>    // std::make_shared
#include <utility>   // std::move

#include "json/pointer.h"  // pointer_get

namespace vo {

namespace {

// The keywords whose entry a holding event of their schema marks as seen: the validator
// reports nothing for them when they cannot fail (an "additionalProperties" of true, say).
constexpr std::string_view kImpliedKeywords[10] = {
    "additionalProperties", "additionalItems", "unevaluatedItems", "unevaluatedProperties",
    "uniqueItems",          "exclusiveMaximum", "exclusiveMinimum", "allOf",
    "properties",           "patternProperties"};

InvariantViolation missing_entry(std::string_view location) {
  return InvariantViolation{std::string(kCoverageEntryMissing).append(location)};
}

void append_index(std::string& out, size_t index) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
  (void)ec;
  out.append(digits, end);
}

std::string_view last_segment(std::string_view location) {
  size_t slash = location.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : location.substr(slash + 1);
}

bool is_positive_keyword(const KeywordEntry& e) {
  return e.kind == KeywordKind::Keyword &&
         e.satisfiability == static_cast<uint8_t>(Satisfiability::Positive);
}

// Adds valid + 1 (and invalid + 1 when asked) to the entry of an element of the list at
// `location`; value entries get no coverage time.
std::optional<InvariantViolation> count_element(KeywordEntryMap& entries,
                                                std::string_view location, size_t index,
                                                bool also_invalid) {
  std::string element = indexed_location(location, index);
  KeywordEntry* entry = entries.find(element);
  if (entry == nullptr) return missing_entry(element);
  ++entry->valid;
  if (also_invalid) ++entry->invalid;
  return std::nullopt;
}

// A holding "enum" of these elements: the first element equal to the value is counted.
template <class CountElement>
std::optional<InvariantViolation> count_enum_element(const JsonArray& elements,
                                                     const JsonValue* value,
                                                     CountElement count) {
  if (value == nullptr) return InvariantViolation{kEnumInstanceMissing};
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == *value) return count(i);
  }
  return InvariantViolation{kEnumValueMissing};
}

// A holding "type" list of these elements: the first element naming each of the value's
// type names is counted.
template <class CountElement>
std::optional<InvariantViolation> count_type_elements(const JsonArray& elements,
                                                      const JsonValue* value,
                                                      CountElement count) {
  if (value == nullptr) return std::nullopt;
  std::string_view names[2];
  size_t name_count = 1;
  switch (value->type()) {
    case JsonType::Null: names[0] = "null"; break;
    case JsonType::Boolean: names[0] = "boolean"; break;
    case JsonType::Number: {
      const JsonNumber& n = value->as_number();
      if (n.fits_i64 || n.fits_u64) {
        names[0] = "integer";
        names[1] = "number";
        name_count = 2;
      } else {
        names[0] = "number";
      }
      break;
    }
    case JsonType::String: names[0] = "string"; break;
    case JsonType::Array: names[0] = "array"; break;
    case JsonType::Object: names[0] = "object"; break;
  }
  for (size_t k = 0; k < name_count; ++k) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].is_string() && elements[i].as_string() == names[k]) {
        if (auto failure = count(i)) return failure;
        break;
      }
    }
  }
  return std::nullopt;
}

const SharedText& root_location() {
  static const SharedText root = std::make_shared<const std::string>();
  return root;
}

bool through_dynamic_reference(std::string_view location) {
  return location.find("/$dynamicRef/") != std::string_view::npos ||
         location.find("/$recursiveRef/") != std::string_view::npos;
}

// Looks the validator's location up once: its entry, or that it has none, or that it is not
// counted (below "$dynamicRef" or "$recursiveRef"); for an "enum" or "type" list also the
// array and its elements' entries.
void make_slot(TraceIndex& index, TraceIndex::Slot& slot, const KeywordEntryMap& entries,
               const JsonValue& schema, const std::string& location) {
  if (through_dynamic_reference(location)) {
    slot.state = TraceIndex::kIgnored;
    return;
  }
  const uint32_t found = entries.index_of(location);
  if (found == KeywordEntryMap::npos) {
    slot.state = TraceIndex::kMissing;
    return;
  }
  slot.state = TraceIndex::kCounted;
  slot.entry = found;
  if (location.find('/') == std::string::npos) return;  // the root is no list
  const std::string_view last = last_segment(location);
  const uint8_t list = last == "enum" ? 1 : last == "type" ? 2 : 0;
  const JsonValue* value = list != 0 ? pointer_get(schema, location) : nullptr;
  if (value == nullptr || !value->is_array()) return;
  slot.list = list;
  slot.list_value = value;
  slot.elements_first = static_cast<uint32_t>(index.elements.size());
  std::string element;
  for (size_t k = 0; k < value->size(); ++k) {
    element.assign(location).push_back('/');
    append_index(element, k);
    const uint32_t at = entries.index_of(element);
    index.elements.push_back(at == KeywordEntryMap::npos ? TraceIndex::kUnknown : at);
  }
}

// The slot of the event's location, looked up on first sight. The validator numbers every
// keyword location densely, so the number finds the slot with two array reads; an event
// made without a number is found by the address of its text.
TraceIndex::Slot& find_slot(TraceIndex& index, const KeywordEntryMap& entries,
                            const JsonValue& schema, const TraceEvent& event) {
  uint32_t* at;
  const uint32_t number = event.keyword_index;
  if (number != kNoKeywordIndex) {
    if (number >= index.numbered.size()) {
      index.numbered.resize(size_t{number} + 1, TraceIndex::kUnknown);
    }
    at = &index.numbered[number];
  } else {
    at = &index.unnumbered.try_emplace(event.keyword_location.get(), TraceIndex::kUnknown)
              .first->second;
  }
  if (*at == TraceIndex::kUnknown) {
    TraceIndex::Slot slot;
    make_slot(index, slot, entries, schema, *event.keyword_location);
    *at = static_cast<uint32_t>(index.slots.size());
    index.slots.push_back(slot);
  }
  return index.slots[*at];
}

}  // namespace

std::string indexed_location(std::string_view location, size_t index) {
  std::string out;
  out.reserve(location.size() + 8);
  out.append(location).push_back('/');
  append_index(out, index);
  return out;
}

std::optional<InvariantViolation> count_enum_value(std::string_view instance_location,
                                                   KeywordEntryMap& entries,
                                                   const JsonValue& schema,
                                                   std::string_view keyword_location,
                                                   const JsonValue& instance) {
  const JsonValue* list = pointer_get(schema, keyword_location);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  return count_enum_element(list->as_array(), pointer_get(instance, instance_location),
                            [&](size_t i) {
                              return count_element(entries, keyword_location, i, false);
                            });
}

std::optional<InvariantViolation> count_type_alternatives(std::string_view instance_location,
                                                          KeywordEntryMap& entries,
                                                          const JsonValue& schema,
                                                          std::string_view keyword_location,
                                                          const JsonValue& instance) {
  const JsonValue* list = pointer_get(schema, keyword_location);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  return count_type_elements(list->as_array(), pointer_get(instance, instance_location),
                             [&](size_t i) {
                               return count_element(entries, keyword_location, i, true);
                             });
}

std::optional<InvariantViolation> count_trace_event(TracerContext& context,
                                                    const TraceEvent& event) {
  const std::string& location = *event.keyword_location;
  const KeywordEntryMap& entries = context.entries;
  KeywordEntry* const counted = context.counted_;
  TraceIndex::Slot* slot = &find_slot(*context.index_, entries, context.schema, event);
  if (slot->state != TraceIndex::kCounted) {
    if (slot->state == TraceIndex::kMissing) return missing_entry(location);
    return std::nullopt;  // ignored entirely
  }
  KeywordEntry& entry = counted[slot->entry];
  const bool covered_before = is_entry_covered(entry);

  switch (event.outcome) {
    case TraceOutcome::Skipped:
      ++entry.skipped;
      break;
    case TraceOutcome::Invalid:
      ++entry.invalid;
      break;
    case TraceOutcome::Valid: {
      ++entry.valid;
      TraceIndex& index = *context.index_;
      if (slot->list != 0) {
        const JsonArray& elements = static_cast<const JsonValue*>(slot->list_value)->as_array();
        const uint32_t first = slot->elements_first;
        const bool also_invalid = slot->list == 2;
        auto count = [&](size_t i) -> std::optional<InvariantViolation> {
          const uint32_t at = index.elements[first + i];
          if (at == TraceIndex::kUnknown) return missing_entry(indexed_location(location, i));
          KeywordEntry& element = counted[at];
          ++element.valid;
          if (also_invalid) ++element.invalid;
          return std::nullopt;
        };
        const JsonValue* value = pointer_get(context.instance, event.instance_location);
        std::optional<InvariantViolation> failure =
            slot->list == 1 ? count_enum_element(elements, value, count)
                            : count_type_elements(elements, value, count);
        if (failure) return failure;
      }
      if (slot->implied_first == TraceIndex::kUnknown) {
        // Only a Positive keyword entry can ever be marked; kinds and verdicts never change
        // once the map is built, so the others are left out once and for all.
        const uint32_t first = static_cast<uint32_t>(index.implied.size());
        std::string& probe = context.scratch_;
        for (std::string_view implied : kImpliedKeywords) {
          probe.assign(location).push_back('/');
          probe.append(implied);
          uint32_t found = entries.index_of(probe);
          if (found != KeywordEntryMap::npos && is_positive_keyword(entries.entry_at(found))) {
            index.implied.push_back(found);
          }
        }
        slot->implied_first = first;
        slot->implied_count = static_cast<uint32_t>(index.implied.size()) - first;
      }
      for (uint32_t i = 0; i < slot->implied_count; ++i) {
        KeywordEntry& implied = counted[index.implied[slot->implied_first + i]];
        if (implied.valid == 0) {
          implied.valid = 1;
          implied.covered_at = context.timestamp;
        }
      }
      break;
    }
  }

  // `entry` stays valid: entries are never added while tracing.
  if (!covered_before && is_entry_covered(entry)) entry.covered_at = context.timestamp;

  if (!context.fully_covered) {
    uint32_t& i = context.progress_->first_uncovered;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    while (i < n) {
      const KeywordEntry& e = counted[i];
      if (e.kind == KeywordKind::Keyword && !is_entry_covered(e)) break;
      ++i;
    }
    if (i == n) context.fully_covered = true;
  }
  return std::nullopt;
}

TracerContext::TracerContext(SchemaCoverageMap& map, const JsonValue& schema,
                             const JsonValue& instance, double timestamp, TraceIndex* index,
                             const void* graph, TraceProgress* progress)
    : entries(map.entries),
      fully_covered(map.fully_covered),
      schema(schema),
      instance(instance),
      timestamp(timestamp),
      counted_(map.entries.counted()),
      index_(index != nullptr ? index : &own_index_),
      progress_(progress != nullptr ? progress : &own_progress_) {
  const void* layout = entries.layout().get();
  if (index_->graph != graph || index_->layout != layout ||
      index_->layout_size != entries.size() || index_->schema != &schema) {
    *index_ = TraceIndex{};
    index_->graph = graph;
    index_->layout = layout;
    index_->layout_size = entries.size();
    index_->schema = &schema;
  }
  if (progress_->counted != counted_) *progress_ = TraceProgress{0, counted_};
}

std::optional<InvariantViolation> trace_instance(SchemaCoverageMap& map, const JsonValue& schema,
                                                 const JsonValue& instance,
                                                 const SchemaValidator& validator,
                                                 double timestamp, TraceIndex* index,
                                                 TraceProgress* progress) {
  // The numbering is the graph's, which every copy of the validator shares.
  const void* graph = &validator.keyword_locations();
  TracerContext context(map, schema, instance, timestamp, index, graph, progress);
  std::optional<InvariantViolation> failure;
  auto callback = [&context, &failure](const TraceEvent& event) {
    // After a broken invariant the rest of the trace is not counted.
    if (failure) return;
    if (auto broken = count_trace_event(context, event)) failure = std::move(broken);
  };
  // One trace of the whole schema gives the events of every root keyword, as tracing each
  // of them in turn would, with one set-up instead of one per keyword.
  const bool valid = validator.trace(instance, std::string_view(), callback);
  if (failure) return failure;
  // The root's own location "" is number 0 of the validator's numbering.
  const std::vector<SharedText>& numbered = validator.keyword_locations();
  const uint32_t root_number =
      !numbered.empty() && numbered[0]->empty() ? 0 : kNoKeywordIndex;
  TraceEvent last{std::string_view(), root_location(),
                  valid ? TraceOutcome::Valid : TraceOutcome::Invalid, root_number};
  return count_trace_event(context, last);
}

std::optional<InvariantViolation> trace_instance(CompiledSchema& compiled,
                                                 const JsonValue& instance, double timestamp) {
  if (!compiled.trace_index) compiled.trace_index = std::make_shared<TraceIndex>();
  return trace_instance(compiled.coverage_map, *compiled.schema_json, instance, compiled.validator,
                        timestamp, compiled.trace_index.get(), &compiled.trace_progress);
}

}  // namespace vo

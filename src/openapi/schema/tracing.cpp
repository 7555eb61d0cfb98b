#include "openapi/schema/tracing.h"

#include <charconv>     // std::to_chars
#include <memory>       // std::make_shared
#include <type_traits>  // std::is_same_v
#include <utility>      // std::move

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
      // An integer literal of any length is an integer, as coercion reads one; 1.0 and 1e3
      // are written as numbers.
      if (value->as_number().is_integer_text()) {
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

// The root's location "", made once for every trace's final event.
const SharedText kRootLocation = std::make_shared<const std::string>();

bool through_dynamic_reference(std::string_view location) {
  return location.find("/$dynamicRef/") != std::string_view::npos ||
         location.find("/$recursiveRef/") != std::string_view::npos;
}

// Finds the implied keywords of a slot: only a Positive keyword entry can ever be marked;
// kinds and verdicts never change once the map is built, so the others are left out once
// and for all.
void find_implied(TraceIndex& index, TraceIndex::Slot& slot, const KeywordEntryMap& entries,
                  const std::string& location) {
  const uint32_t first = static_cast<uint32_t>(index.implied.size());
  std::string probe;
  for (std::string_view implied : kImpliedKeywords) {
    probe.assign(location).push_back('/');
    probe.append(implied);
    uint32_t found = entries.index_of(probe);
    if (found != KeywordEntryMap::npos && is_positive_keyword(entries.entry_at(found))) {
      index.implied.push_back(found);
    }
  }
  slot.implied_first = first;
  slot.implied_count = static_cast<uint32_t>(index.implied.size()) - first;
}

// Looks the validator's location up once: its entry, or that it has none, or that it is not
// counted (below "$dynamicRef" or "$recursiveRef"); the entries a holding event of it
// marks; whether it may be an "enum" or "type" list.
void make_slot(TraceIndex& index, TraceIndex::Slot& slot, const KeywordEntryMap& entries,
               const std::string& location) {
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
  find_implied(index, slot, entries, location);
  if (location.find('/') == std::string::npos) return;  // the root is no list
  const std::string_view last = last_segment(location);
  slot.list = last == "enum" ? 1 : last == "type" ? 2 : 0;
  slot.list_value = TraceIndex::kUnknown;  // read when the keyword first holds
}

// Reads the list of a slot named "enum" or "type" from the schema, on its first holding
// event: a copy of the array and its elements' entries, or no list when the schema holds
// no array there (a single type name).
void read_list(TraceIndex& index, TraceIndex::Slot& slot, const KeywordEntryMap& entries,
               const TracerContext& context, const std::string& location) {
  const JsonValue* value = pointer_get(context.schema(), location);
  if (value == nullptr || !value->is_array()) {
    slot.list = 0;
    return;
  }
  slot.list_value = static_cast<uint32_t>(index.lists.size());
  index.lists.push_back(*value);
  slot.elements_first = static_cast<uint32_t>(index.elements.size());
  std::string element;
  for (size_t k = 0; k < value->size(); ++k) {
    element.assign(location).push_back('/');
    append_index(element, k);
    const uint32_t at = entries.index_of(element);
    index.elements.push_back(at == KeywordEntryMap::npos ? TraceIndex::kUnknown : at);
  }
}

// The code of the event's location, looked up on first sight (where it is kept, until the
// next look-up). The validator numbers every
// keyword location densely, so the number finds the code with one array read; an event
// made without a number is found by the address of its text. A location with nothing but
// its entry to count keeps the entry index as its code and no slot.
uint32_t* find_code(TraceIndex& index, const KeywordEntryMap& entries, const TraceEvent& event) {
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
    make_slot(index, slot, entries, *event.keyword_location);
    if (slot.state == TraceIndex::kCounted && slot.list == 0 && slot.implied_count == 0 &&
        slot.entry < TraceIndex::kSlotCode) {
      *at = slot.entry;
    } else {
      *at = TraceIndex::kSlotCode | static_cast<uint32_t>(index.slots.size());
      index.slots.push_back(slot);
    }
  }
  return at;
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

// The counting steps that read the context's own fields.
class TraceCounter {
 public:
  // Counts one outcome into `entry`. Only an outcome that is the entry's first of its kind
  // can make it covered, so only then is coverage asked, and the coverage time set when it
  // is new.
  static void count_outcome(TracerContext& context, KeywordEntry& entry, TraceOutcome outcome) {
    // Bitwise and without branches: the outcome of one keyword's events varies from value
    // to value, so a branch on it would often be mispredicted.
    const bool valid = outcome == TraceOutcome::Valid;
    const bool invalid = outcome == TraceOutcome::Invalid;
    const bool first = ((entry.valid == 0) & valid) | ((entry.invalid == 0) & invalid);
    entry.valid += valid;
    entry.invalid += invalid;
    entry.skipped += outcome == TraceOutcome::Skipped;
    // Covered now, and not by the counters before this outcome.
    if (first && is_entry_covered(entry) &&
        !covers(entry.kind, entry.satisfiability, entry.valid > valid, entry.invalid > invalid)) {
      entry.covered_at = context.timestamp;
    }
  }

  // The fully-covered figure can only move when an entry becomes covered, or between
  // traces (counters set from outside); only its final value is ever read, so it is looked
  // at once a trace has counted its events, resuming where it stopped last time.
  static void look_at_progress(TracerContext& context) {
    // A map without entries has had nothing counted into it, so nothing it could cover.
    if (context.fully_covered || context.size_ == 0) return;
    const KeywordEntry* const counted = context.counted_;
    uint32_t& i = context.progress_->first_uncovered;
    const uint32_t n = context.size_;
    while (i < n) {
      const KeywordEntry& e = counted[i];
      if (e.kind == KeywordKind::Keyword && !is_entry_covered(e)) break;
      ++i;
    }
    if (i == n) context.fully_covered = true;
  }

  // Marks the implied keywords of a slot whose run is known, when its keyword `held`.
  // Without a branch on `held`: whether a schema holds varies from value to value. A
  // block is marked written either way, which costs a reader no more than a look.
  static void mark_implied(TracerContext& context, const TraceIndex::Slot& slot, bool held) {
    const uint32_t* run = context.index_->implied.data() + slot.implied_first;
    for (uint32_t i = 0; i < slot.implied_count; ++i) {
      KeywordEntry& implied = context.counted_[run[i]];
      KeywordEntryMap::mark_written_in(context.written_, run[i]);
      const bool first = held & (implied.valid == 0);
      implied.valid += first;
      implied.covered_at = first ? context.timestamp : implied.covered_at;
    }
  }

  // Starts the index over unless it was made for this graph, layout and schema, and the
  // progress unless it was found in these counters.
  [[gnu::always_inline]] static void begin(TracerContext& context, const void* graph) {
    TraceIndex& index = *context.index_;
    const void* layout = context.entries.layout().get();
    if (index.graph != graph || index.layout != layout || index.layout_size != context.size_) {
      start_over(index, graph, layout, context.size_);
    }
    TraceProgress& progress = *context.progress_;
    if (progress.counted != context.counted_) progress = TraceProgress{0, context.counted_};
    take_arrays(context);
  }

  // Out of line, so that the common start of a trace stays small enough to inline.
  [[gnu::noinline]] static void start_over(TraceIndex& index, const void* graph,
                                           const void* layout, uint32_t size) {
    index = TraceIndex{};
    index.graph = graph;
    index.layout = layout;
    index.layout_size = size;
  }

  // Sends every later event of the trace the whole way.
  static void shut_fast_way(TracerContext& context) { context.numbered_size_ = 0; }

  static void take_arrays(TracerContext& context) {
    const TraceIndex& index = *context.index_;
    context.numbered_ = index.numbered.data();
    context.numbered_size_ = static_cast<uint32_t>(index.numbered.size());
    context.slots_ = index.slots.data();
  }

  // The number of the root's own location "", looked up once per index.
  static uint32_t root_number(TracerContext& context, const SchemaValidator& validator) {
    uint32_t& root = context.index_->root_number;
    if (root == TraceIndex::kUnknown) {
      const std::vector<SharedText>& numbered = validator.keyword_locations();
      root = !numbered.empty() && numbered[0]->empty() ? 0 : TraceIndex::kNoRoot;
    }
    return root == TraceIndex::kNoRoot ? kNoKeywordIndex : root;
  }

  // Counts the event the quick way when it can, else the whole way; the fully-covered
  // figure is left for the caller to look at.
  static std::optional<InvariantViolation> count_event(TracerContext& context,
                                                       const TraceEvent& event) {
    if (count_known_event(context, event)) return std::nullopt;
    std::optional<InvariantViolation> failure = count_looked_up(context, event);
    take_arrays(context);
    return failure;
  }

  // Looks the event's slot up (making it on first sight) and counts it.
  static std::optional<InvariantViolation> count_looked_up(TracerContext& context,
                                                           const TraceEvent& event);

  // The event of a numbered keyword already looked up, counted, with no list to count: the
  // bulk of every trace, counted without leaving this function. False: the event needs
  // count_looked_up.
  static bool count_known_event(TracerContext& context, const TraceEvent& event) {
    const uint32_t number = event.keyword_index;
    if (number >= context.numbered_size_) return false;  // kNoKeywordIndex too
    const uint32_t code = context.numbered_[number];
    const bool valid = event.outcome == TraceOutcome::Valid;
    uint32_t at;
    if (code < TraceIndex::kSlotCode) {
      at = code;
    } else {
      if (code == TraceIndex::kUnknown) return false;
      const TraceIndex::Slot& slot = context.slots_[code & ~TraceIndex::kSlotCode];
      // A list counts its elements only when the keyword holds.
      if (slot.state != TraceIndex::kCounted || (slot.list != 0 && valid)) return false;
      at = slot.entry;
      mark_implied(context, slot, valid);
    }
    KeywordEntryMap::mark_written_in(context.written_, at);
    count_outcome(context, context.counted_[at], event.outcome);
    return true;
  }
};

std::optional<InvariantViolation> count_trace_event(TracerContext& context,
                                                    const TraceEvent& event) {
  std::optional<InvariantViolation> failure = TraceCounter::count_event(context, event);
  TraceCounter::look_at_progress(context);
  return failure;
}

std::optional<InvariantViolation> TraceCounter::count_looked_up(TracerContext& context,
                                                               const TraceEvent& event) {
  const std::string& location = *event.keyword_location;
  const KeywordEntryMap& entries = context.entries;
  KeywordEntry* const counted = context.counted_;
  TraceIndex& index = *context.index_;
  uint32_t* const kept_code = find_code(index, entries, event);
  const uint32_t code = *kept_code;
  TraceIndex::Slot plain;
  TraceIndex::Slot* slot = &plain;
  if (code < TraceIndex::kSlotCode) {
    plain.state = TraceIndex::kCounted;
    plain.entry = code;
  } else {
    slot = &index.slots[code & ~TraceIndex::kSlotCode];  // stays put: no slot is added below
  }
  if (slot->state != TraceIndex::kCounted) {
    if (slot->state == TraceIndex::kMissing) return missing_entry(location);
    return std::nullopt;  // ignored entirely
  }
  KeywordEntryMap::mark_written_in(context.written_, slot->entry);
  TraceCounter::count_outcome(context, counted[slot->entry], event.outcome);
  if (event.outcome == TraceOutcome::Valid) {
    if (slot->list != 0 && slot->list_value == TraceIndex::kUnknown) {
      read_list(index, *slot, entries, context, location);
      // No list after all (a single type name, say): with nothing else to count, the
      // location's code becomes its entry.
      if (slot->list == 0 && slot->implied_count == 0 && slot->entry < TraceIndex::kSlotCode) {
        *kept_code = slot->entry;
      }
    }
    if (slot->list != 0) {
      const JsonArray& elements = index.lists[slot->list_value].as_array();
      const uint32_t first = slot->elements_first;
      const bool also_invalid = slot->list == 2;
      auto count = [&](size_t i) -> std::optional<InvariantViolation> {
        const uint32_t at = index.elements[first + i];
        if (at == TraceIndex::kUnknown) return missing_entry(indexed_location(location, i));
        KeywordEntry& element = counted[at];
        KeywordEntryMap::mark_written_in(context.written_, at);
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
    TraceCounter::mark_implied(context, *slot, true);
  }
  return std::nullopt;
}

TracerContext::TracerContext(SchemaCoverageMap& map, const JsonValue& schema,
                             const JsonValue& instance, double timestamp, TraceIndex* index,
                             const void* graph, TraceProgress* progress)
    : TracerContext(map, &schema, nullptr, instance, timestamp, index, graph, progress) {}

TracerContext::TracerContext(SchemaCoverageMap& map, const PreparedJson& schema,
                             const JsonValue& instance, double timestamp, TraceIndex* index,
                             const void* graph, TraceProgress* progress)
    : TracerContext(map, nullptr, &schema, instance, timestamp, index, graph, progress) {}

// Inline where a trace starts: this set-up is part of every trace's fixed cost.
[[gnu::always_inline]] inline TracerContext::TracerContext(
    SchemaCoverageMap& map, const JsonValue* schema, const PreparedJson* prepared,
    const JsonValue& instance, double timestamp, TraceIndex* index, const void* graph,
    TraceProgress* progress)
    : entries(map.entries),
      fully_covered(map.fully_covered),
      instance(instance),
      timestamp(timestamp),
      schema_(schema),
      prepared_(prepared),
      counted_(map.entries.counted()),
      written_(map.entries.written_marks()),
      size_(static_cast<uint32_t>(map.entries.size())),
      index_(index),
      progress_(progress != nullptr ? progress : &own_progress_) {
  if (index_ == nullptr) {
    own_index_ = std::make_unique<TraceIndex>();
    index_ = own_index_.get();
  }
  TraceCounter::begin(*this, graph);
}

namespace {

// The context of one trace_instance, called back by the validator for each event.
struct CountingContext : TracerContext {
  CountingContext(SchemaCoverageMap& map, const JsonValue* schema, const PreparedJson* prepared,
                  const JsonValue& instance, double timestamp, TraceIndex* index,
                  const void* graph, TraceProgress* progress)
      : TracerContext(map, schema, prepared, instance, timestamp, index, graph, progress) {}
  void operator()(const TraceEvent& event) {
    if (TraceCounter::count_known_event(*this, event)) return;
    // After a broken invariant the rest of the trace is not counted: the fast way is shut
    // then, so only this way needs to ask.
    if (failure) return;
    failure = TraceCounter::count_event(*this, event);
    if (failure) TraceCounter::shut_fast_way(*this);
  }
  std::optional<InvariantViolation> failure;
};

}  // namespace

namespace {

// Both ways in: one body, made for each, and inlined into each, since a short trace
// spends as much on its start as on its events.
template <class Schema>
[[gnu::always_inline]] inline std::optional<InvariantViolation> trace_counted(
    SchemaCoverageMap& map, const Schema& schema, const JsonValue& instance,
    const SchemaValidator& validator, double timestamp, TraceIndex* index,
    TraceProgress* progress) {
  const PreparedJson* prepared = nullptr;
  const JsonValue* value = nullptr;
  if constexpr (std::is_same_v<Schema, PreparedJson>) {
    prepared = &schema;
  } else {
    value = &schema;
  }
  // Every copy of the validator shares the graph and its keyword numbering.
  CountingContext context(map, value, prepared, instance, timestamp, index,
                          validator.graph_identity(), progress);
  // One trace of the whole schema gives the events of every root keyword, as tracing each
  // of them in turn would, with one set-up instead of one per keyword.
  const bool valid = validator.trace(instance, std::string_view(), context);
  if (context.failure) {
    TraceCounter::look_at_progress(context);
    return std::move(context.failure);
  }
  // The root's own location "" is number 0 of the validator's numbering.
  const uint32_t root_number = TraceCounter::root_number(context, validator);
  TraceEvent last{std::string_view(), kRootLocation,
                  valid ? TraceOutcome::Valid : TraceOutcome::Invalid, root_number};
  std::optional<InvariantViolation> failure = TraceCounter::count_event(context, last);
  TraceCounter::look_at_progress(context);
  return failure;
}

}  // namespace

std::optional<InvariantViolation> trace_instance(SchemaCoverageMap& map, const JsonValue& schema,
                                                 const JsonValue& instance,
                                                 const SchemaValidator& validator,
                                                 double timestamp, TraceIndex* index,
                                                 TraceProgress* progress) {
  return trace_counted(map, schema, instance, validator, timestamp, index, progress);
}

std::optional<InvariantViolation> trace_instance(CompiledSchema& compiled,
                                                 const JsonValue& instance, double timestamp) {
  if (!compiled.trace_index) compiled.trace_index = std::make_shared<TraceIndex>();
  return trace_counted(compiled.coverage_map, compiled.schema_json, instance, compiled.validator,
                       timestamp, compiled.trace_index.get(), &compiled.trace_progress);
}

}  // namespace vo

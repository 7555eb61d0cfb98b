/*
 * Counts a validator's trace events into the keyword entries of a coverage map. trace_instance
 * traces every root keyword with a callback that feeds each event to count_trace_event, stops
 * counting after the first broken invariant, then counts one last event at the empty root location
 * carrying the whole instance's verdict. count_trace_event finds the event's entry through a small
 * address-keyed slot cache in the TracerContext, bumps its skipped, invalid or valid count, and,
 * for a holding event, also counts the matched enum or type elements and marks implied keyword
 * entries as seen. It stamps covered_at when an entry first becomes covered, then advances a
 * resumable scan that sets fully_covered once no Keyword entry remains uncovered.
 */
#include "openapi/tracing.h"

#include <charconv>  // std::to_chars
#include <memory>    // std::make_shared

#include "json/pointer.h"  // pointer_get

namespace vo {

namespace {

// The keywords whose entry a holding event of their schema marks as seen: the validator
// reports nothing for them when they cannot fail (an "additionalProperties" of true, say).
constexpr std::string_view kImpliedKeywords[10] = {
    "additionalProperties", "additionalItems", "unevaluatedItems", "unevaluatedProperties",
    "uniqueItems",          "exclusiveMaximum", "exclusiveMinimum", "allOf",
    "properties",           "patternProperties"};

// The message is the fixed kCoverageEntryMissing text with the location appended directly, with no
// separator added.
InvariantViolation missing_entry(std::string_view location) {
  return InvariantViolation{std::string(kCoverageEntryMissing).append(location)};
}

// Twenty-four chars hold any 64-bit value in decimal (at most 20 digits), so to_chars cannot run
// out of room and its error code is ignored.
void append_index(std::string& out, size_t index) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
  (void)ec;
  out.append(digits, end);
}

// "/properties/enum" gives "enum"; a location with no "/" gives the empty text, so it can never
// match "enum" or "type".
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
  // Element entries live at the keyword location plus "/" and the index.
  std::string element = indexed_location(location, index);
  KeywordEntry* entry = entries.find(element);
  if (entry == nullptr) return missing_entry(element);
  ++entry->valid;
  if (also_invalid) ++entry->invalid;
  return std::nullopt;
}

// One shared empty text serves the final whole-instance event of every trace; it is built once, so
// its address stays stable for the slot cache.
const SharedText& root_location() {
  static const SharedText root = std::make_shared<const std::string>();
  return root;
}

}  // namespace

// "/enum" with 2 gives "/enum/2"; the reserve covers the "/" and up to seven digits, and longer
// indexes just grow the string.
std::string indexed_location(std::string_view location, size_t index) {
  std::string out;
  out.reserve(location.size() + 8);
  out.append(location).push_back('/');
  append_index(out, index);
  return out;
}

// Finds the list in the schema at the keyword location and the value in the instance at its
// location, then counts only the first element equal to it. A missing or non-array list counts
// nothing, while a missing instance value or one matching no element is a violation, since this
// runs only for a holding enum.
std::optional<InvariantViolation> count_enum_value(std::string_view instance_location,
                                                   KeywordEntryMap& entries,
                                                   const JsonValue& schema,
                                                   std::string_view keyword_location,
                                                   const JsonValue& instance) {
  const JsonValue* list = pointer_get(schema, keyword_location);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  const JsonValue* value = pointer_get(instance, instance_location);
  if (value == nullptr) return InvariantViolation{kEnumInstanceMissing};
  const JsonArray& elements = list->as_array();
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == *value) return count_element(entries, keyword_location, i, false);
  }
  return InvariantViolation{kEnumValueMissing};
}

// An integral number matches both "integer" and "number", so each name counts its own first
// matching element, raising both valid and invalid by one. For example, 5 against
// ["number","integer"] counts element 1, then element 0. A missing list or value, or no match at
// all, counts nothing and is not a violation.
std::optional<InvariantViolation> count_type_alternatives(std::string_view instance_location,
                                                          KeywordEntryMap& entries,
                                                          const JsonValue& schema,
                                                          std::string_view keyword_location,
                                                          const JsonValue& instance) {
  const JsonValue* list = pointer_get(schema, keyword_location);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  const JsonValue* value = pointer_get(instance, instance_location);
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
  const JsonArray& elements = list->as_array();
  for (size_t k = 0; k < name_count; ++k) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].is_string() && elements[i].as_string() == names[k]) {
        if (auto failure = count_element(entries, keyword_location, i, true)) return failure;
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<InvariantViolation> count_trace_event(TracerContext& context,
                                                    const TraceEvent& event) {
  const std::string& location = *event.keyword_location;
  // Events under a dynamic or recursive reference are dropped before any lookup, so they never
  // report a missing entry.
  if (location.find("/$dynamicRef/") != std::string::npos ||
      location.find("/$recursiveRef/") != std::string::npos) {
    return std::nullopt;
  }
  KeywordEntryMap& entries = context.entries;

  // The validator hands the same shared text for every event of one keyword, so its
  // address finds the entry again without hashing the location; comparing the texts keeps
  // a reused address from finding another keyword's entry.
  const std::string* key = &location;
  // The slot comes from the address with its low four bits dropped, taken modulo kSlots. A miss or
  // a collision falls back to index_of and overwrites the slot.
  TracerContext::Slot& slot =
      context.slots_[(reinterpret_cast<uintptr_t>(key) >> 4) % TracerContext::kSlots];
  if (slot.location != key || entries.location_at(slot.index) != location) {
    uint32_t index = entries.index_of(location);
    if (index == KeywordEntryMap::npos) return missing_entry(location);
    // Resetting the slot also drops the sibling list cached for whichever keyword held it before.
    slot = TracerContext::Slot{};
    slot.location = key;
    slot.index = index;
  }
  KeywordEntry& entry = entries.entry_at(slot.index);
  // Read before the counts change, so covered_at is stamped only by the event that first covers
  // the entry.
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
      std::string_view last = last_segment(location);
      if (location.find('/') != std::string::npos) {
        std::optional<InvariantViolation> failure;
        if (last == "enum") {
          failure = count_enum_value(event.instance_location, entries, context.schema, location,
                                     context.instance);
        } else if (last == "type") {
          failure = count_type_alternatives(event.instance_location, entries, context.schema,
                                            location, context.instance);
        }
        if (failure) return failure;
      }
      if (!slot.siblings_known) {
        // Only a Positive keyword entry can ever be marked; kind and verdict never change
        // while tracing, so the others are left out once and for all.
        std::string& probe = context.scratch_;
        // For an event at "/x", each probe looks up "/x/additionalProperties", "/x/allOf" and so
        // on.
        for (std::string_view implied : kImpliedKeywords) {
          probe.assign(location).push_back('/');
          probe.append(implied);
          uint32_t index = entries.index_of(probe);
          if (index != KeywordEntryMap::npos && is_positive_keyword(entries.entry_at(index))) {
            slot.siblings[slot.sibling_count++] = index;
          }
        }
        slot.siblings_known = true;
      }
      for (uint8_t i = 0; i < slot.sibling_count; ++i) {
        KeywordEntry& implied = entries.entry_at(slot.siblings[i]);
        // A sibling gets valid = 1 and a covered_at only on the first holding event; later events
        // leave both as they are.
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

  // The scan resumes at first_uncovered_, because entries before it were found covered and counts
  // only grow. Over a whole trace each entry is passed at most once, and reaching the end sets
  // fully_covered, which stops all further scans.
  if (!context.fully_covered) {
    uint32_t i = context.first_uncovered_;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    while (i < n) {
      const KeywordEntry& e = entries.entry_at(i);
      if (e.kind == KeywordKind::Keyword && !is_entry_covered(e)) break;
      ++i;
    }
    context.first_uncovered_ = i;
    if (i == n) context.fully_covered = true;
  }
  return std::nullopt;
}

std::optional<InvariantViolation> trace_instance(SchemaCoverageMap& map, const JsonValue& schema,
                                                 const JsonValue& instance,
                                                 const SchemaValidator& validator,
                                                 double timestamp) {
  TracerContext context(map, schema, instance, timestamp);
  std::optional<InvariantViolation> failure;
  auto callback = [&context, &failure](const TraceEvent& event) {
    // After a broken invariant the rest of the trace is not counted.
    if (!failure) failure = count_trace_event(context, event);
  };
  bool valid = true;
  // Every root keyword is traced even after one fails, so the others' events still get counted;
  // the overall verdict is valid only if all of them hold.
  for (const KeywordValidator& keyword : validator.root_keywords()) {
    if (!keyword.trace(instance, std::string_view(), callback)) valid = false;
  }
  // A violation from the walk is returned without counting the root event.
  if (failure) return failure;
  TraceEvent last{std::string_view(), root_location(),
                  valid ? TraceOutcome::Valid : TraceOutcome::Invalid};
  return count_trace_event(context, last);
}

}  // namespace vo

// Tool batches: every exchange evaluated against the operation the tool names, with the
// keyword counters of its schemas compared before and after to name what moved.
#include "recording/batches.h"

#include <optional>     // std::optional
#include <type_traits>  // std::is_same_v
#include <variant>      // std::visit

#include "openapi/fallback.h"        // match_fallback_template, encode_template_literals
#include "openapi/path_template.h"   // parse_path_template
#include "recording/evaluate_v2.h"   // evaluate_parameter_v2
#include "recording/evaluate_v3.h"   // evaluate_parameter_v3
#include "recording/process.h"       // routed_request_path, read_request_query,
                                     // exchange_for_parameters
#include "recording/query.h"         // RequestQuery
#include "recording/responses.h"     // record_response, status_pattern_text
#include "recording/route_params.h"  // RouteParams

namespace vo {

namespace {

// Overwrites the range with the map's counters, in the map's own order.
void take_snapshot(const SchemaCoverageMap& map, std::span<CounterSnapshot> range) {
  // Callers size the range to map.entries.size(), so i stays inside it; counters are copied in
  // iteration order, the same order collect_scenario_results walks them in.
  size_t i = 0;
  for (const auto& item : map.entries) {
    range[i++] = CounterSnapshot{item.entry.valid, item.entry.invalid, item.entry.skipped};
  }
}

// One response's content entries with where their snapshot ranges start.
struct ContentRange {
  ContentEntry* entry;
  // The response's status pattern text, or "default", used as field_a in the ids of this entry's
  // results.
  std::string_view status_text;
  // Where this entry's counters start in the batch's shared content snapshot; ranges are laid end
  // to end, listed responses first, then the default response.
  size_t offset;
};

}  // namespace

// Walks the map in take_snapshot's order and, for each entry whose counters rose, emits one result
// per counter that rose (outcome 0 valid, 1 invalid, 2 skipped), all sharing the id
// velmarra|kind|method|path|field_a|field_b|location.
void collect_scenario_results(const SchemaCoverageMap& map, std::span<const CounterSnapshot> snapshot,
                              std::string_view kind, HttpMethod method, std::string_view path_label,
                              std::string_view field_a, std::string_view field_b,
                              std::vector<ScenarioResult>& results) {
  size_t i = 0;
  for (const auto& item : map.entries) {
    if (i >= snapshot.size()) return;  // a map never grows after it is built
    const CounterSnapshot& before = snapshot[i++];
    const KeywordEntry& now = item.entry;
    // Only a strict increase counts, so an entry this exchange left untouched yields nothing.
    const bool valid = now.valid > before.valid;
    const bool invalid = now.invalid > before.invalid;
    const bool skipped = now.skipped > before.skipped;
    if (!valid && !invalid && !skipped) continue;
    std::string id;
    // An estimate of the id's length; appending past it only costs a reallocation.
    id.reserve(16 + kind.size() + path_label.size() + field_a.size() + field_b.size() +
               item.location.size());
    id.append("velmarra|");
    id.append(kind);
    id.push_back('|');
    http_method_name(method, id);
    id.push_back('|');
    id.append(path_label);
    id.push_back('|');
    id.append(field_a);
    id.push_back('|');
    id.append(field_b);
    id.push_back('|');
    id.append(item.location);
    // For example, if valid and skipped both rose, count is 2: add(0) copies the id and add(2),
    // the last, moves it.
    const int count = int(valid) + int(invalid) + int(skipped);
    int made = 0;
    auto add = [&](uint8_t outcome) {
      // The last result takes the id; the others copy it.
      if (++made == count) {
        results.push_back(ScenarioResult{std::move(id), outcome});
      } else {
        results.push_back(ScenarioResult{id, outcome});
      }
    };
    if (valid) add(0);
    if (invalid) add(1);
    if (skipped) add(2);
  }
}

// Evaluates each exchange of the batch against the one operation at path_label and method,
// returning results in exchange order. An unknown path or method gives an empty list, not an
// error. The first invariant violation ends the batch with an error, and the results gathered so
// far are dropped.
Result<std::vector<ScenarioResult>, InvariantViolation> evaluate_operation_batch(
    ApiSpec& spec, HttpMethod method, std::string_view path_label,
    std::span<const Interaction> interactions) {
  std::vector<ScenarioResult> results;

  // With an alias, an exchange the router sends to the alias's canonical template also counts for
  // this label, with the alias's parameter renames applied.
  const RouteAlias* alias = nullptr;
  if (auto it = spec.aliases.find(path_label); it != spec.aliases.end()) alias = &it->second;
  const PathTemplate* segments = nullptr;
  std::optional<PathTemplate> parsed_label;
  // Segments for matching paths the router does not send here. A registered fallback template with
  // the same text comes first; otherwise the label itself is parsed once its fragment is stripped.
  // parsed_label owns that copy, so segments may point into it.
  for (const FallbackTemplate& fallback : spec.fallback_templates) {
    if (fallback.template_text == path_label) {
      segments = &fallback.segments;
      break;
    }
  }
  if (segments == nullptr) {
    if (auto normalised = strip_path_fragment(path_label)) {
      parsed_label = parse_path_template(*normalised);
      if (parsed_label) {
        encode_template_literals(*parsed_label);
        segments = &*parsed_label;
      }
    }
  }

  const std::optional<size_t> index = find_path_index(spec.paths, path_label);
  if (!index) return results;
  Operation* operation = find_operation(spec.paths.entries[*index].item, method);
  if (operation == nullptr) return results;

  // Built once for the batch and overwritten by every exchange.
  std::vector<size_t> parameter_offsets;
  // Prefix sums of the parameters' entry counts give each parameter its own slice of one buffer.
  // For example, entry counts 3, 0 and 2 give offsets 0, 3 and 3 and a total of 5.
  parameter_offsets.reserve(operation->parameters.size());
  size_t parameter_total = 0;
  for (const Parameter& parameter : operation->parameters) {
    parameter_offsets.push_back(parameter_total);
    parameter_total += parameter_schema(parameter).coverage_map.entries.size();
  }
  std::vector<CounterSnapshot> parameter_snapshot(parameter_total);

  std::vector<ContentRange> content_ranges;
  size_t content_total = 0;
  auto add_content = [&](ResponseEntry& response, std::string_view status_text) {
    for (ContentEntry& entry : response.content) {
      content_ranges.push_back(ContentRange{&entry, status_text, content_total});
      content_total += entry.schema.coverage_map.entries.size();
    }
  };
  // Each content entry of each listed response gets its slice the same way, and the default
  // response's entries follow under "default".
  for (ResponseEntry& response : operation->responses) {
    add_content(response, status_pattern_text(response.status));
  }
  if (operation->has_default_response) add_content(operation->default_response, "default");
  std::vector<CounterSnapshot> content_snapshot(content_total);

  RequestQuery query = new_request_query();
  RouteMatch match;
  PathParamPairs pairs;
  std::string storage;

  for (const Interaction& interaction : interactions) {
    // first_hit_at is set only while the operation has no hits at all, counting earlier batches
    // too.
    if (operation->hits == 0) operation->first_hit_at = interaction.timestamp;
    operation->hits += 1;

    // The query holder is reused across exchanges, so both parts are cleared before this
    // exchange's query is read.
    query.values.clear();
    query.bracketed.clear();
    read_request_query(query, interaction.request.url, *operation);

    const std::string_view path = routed_request_path(spec, interaction.request.url, storage);
    RouteParams route_params = no_route_params();
    const ParameterRenames* renames = nullptr;
    // The bounds check stops a router value that names no path entry from indexing past
    // spec.paths.
    const bool routed = spec.router.lookup(path, match) && match.value < spec.paths.entries.size();
    const std::string* routed_template = routed ? &spec.paths.entries[match.value].template_text : nullptr;
    // Route params come from the router when it reached this label's template, or the alias's
    // canonical template (then with renames). Otherwise they come from the fallback segments, and
    // with neither there are none.
    if (routed_template != nullptr && *routed_template == path_label) {
      route_params = router_route_params(match);
    } else if (routed_template != nullptr && alias != nullptr && *routed_template == alias->canonical) {
      route_params = router_route_params(match);
      renames = &alias->renames;
    } else if (segments != nullptr) {
      // Used whether or not the template matched: a failed match leaves no pairs.
      pairs.clear();
      match_fallback_template(*segments, path, pairs);
      route_params = fallback_route_params(pairs);
    }

    std::optional<Interaction> labelled;
    const Interaction& exchange = exchange_for_parameters(*operation, interaction, labelled);
    for (size_t p = 0; p < operation->parameters.size(); ++p) {
      Parameter& parameter = operation->parameters[p];
      const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
      const std::span<CounterSnapshot> range(parameter_snapshot.data() + parameter_offsets[p],
                                             map.entries.size());
      // The snapshot is taken right before evaluation, so the comparison afterwards credits this
      // parameter's counters with this exchange's effect alone.
      take_snapshot(map, range);
      std::optional<InvariantViolation> broken = std::visit(
          [&](auto& versioned) -> std::optional<InvariantViolation> {
            using T = std::decay_t<decltype(versioned)>;
            if constexpr (std::is_same_v<T, ParameterV3>) {
              return evaluate_parameter_v3(route_params, exchange, query, versioned, renames,
                                           interaction.timestamp);
            } else {
              return evaluate_parameter_v2(route_params, exchange, query, versioned, renames,
                                           interaction.timestamp);
            }
          },
          parameter);
      // Returns at once; hits and counters already updated in this batch keep their new values.
      if (broken) return make_err(std::move(*broken));
      collect_scenario_results(map, range, "schema", method, path_label,
                               parameter_location_text(parameter_location(parameter)),
                               parameter_identity_text(parameter), results);
    }

    // Response schemas are checked only when the exchange carries a response. Every content map is
    // snapshotted first, because which entry record_response updates is decided inside it.
    if (interaction.response) {
      for (const ContentRange& content : content_ranges) {
        const SchemaCoverageMap& map = content.entry->schema.coverage_map;
        take_snapshot(map, {content_snapshot.data() + content.offset, map.entries.size()});
      }
      const InteractionResponse& response = *interaction.response;
      ResponseInfo info;
      if (response.body) info.body = std::string_view(*response.body);
      if (const std::string* content_type = get_header(response.headers, "content-type")) {
        info.content_type = std::string_view(*content_type);
      }
      info.timestamp = interaction.timestamp;
      info.elapsed = response.elapsed;
      info.status = response.status;
      info.method = interaction.request.method;
      if (auto broken = record_response(*operation, info)) return make_err(std::move(*broken));
      for (const ContentRange& content : content_ranges) {
        const SchemaCoverageMap& map = content.entry->schema.coverage_map;
        collect_scenario_results(map, {content_snapshot.data() + content.offset, map.entries.size()},
                                 "response", method, path_label, content.status_text,
                                 content.entry->media_type.essence, results);
      }
    }
  }
  return results;
}

}  // namespace vo

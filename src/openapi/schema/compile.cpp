#include "openapi/schema/compile.h"

#include <memory>   // std::make_shared
#include <string_view>  // std::string_view
#include <utility>  // std::move

#include "openapi/schema/custom_formats.h"  // add_system_formats_and_keywords
#include "json/pointer.h"           // pointer_get_mut

namespace vo {

namespace {

constexpr std::string_view kPatternSuffix = "/pattern";

JsonSchemaDraft validator_draft(SchemaDraft draft) {
  // Only Draft 4 and Draft 2020-12 reach the compiler; the drafts between them read as the
  // newer dialect.
  return draft == SchemaDraft::Draft4 ? JsonSchemaDraft::Draft4 : JsonSchemaDraft::Draft2020_12;
}

// The member "pattern" of the object at `parent`, taken out; nothing when there is none.
std::optional<JsonValue> take_pattern(JsonValue& schema, std::string_view parent) {
  JsonValue* holder = pointer_get_mut(schema, parent);
  if (holder == nullptr || !holder->is_object()) return std::nullopt;
  JsonValue removed;
  if (!holder->erase("pattern", &removed)) return std::nullopt;
  return removed;
}

}  // namespace

CompileOptions make_compile_options(SchemaDraft draft) {
  CompileOptions options;
  options.draft = validator_draft(draft);
  options.assert_format = true;
  options = add_system_formats_and_keywords(std::move(options));
  // Names nobody defines assert nothing, and a value that reaches one is seen.
  options = add_unknown_format_check(std::move(options));
  options.check_meta_schema = true;
  // A keyword the schema's own "type" keeps every value it concerns away from can never
  // fail: the values that reach it are seen as holding it, as its Positive verdict expects.
  options.type_excluded_keywords_hold = true;
  // An "allOf" of one subschema adds no check of its own, and its entry is valid-only: its
  // subschema's entries count the values that fail it.
  options.lone_all_of_holds = true;
  // The regex engine keeps its finite match and depth limits: a pattern that would need
  // more backtracking counts as no match instead of stalling the caller. The compiled
  // program may take up to 128 MiB.
  options.regex_limits = RegexLimits{};
  options.regex_limits.program_size_limit = 134217728;
  return options;
}

Result<CompileOutput, ParseError> compile_schema(JsonValue& schema, SchemaDraft draft,
                                                 unsigned* failed_attempts,
                                                 SchemaCleaning cleaning) {
  clean_for_compiling(schema, cleaning);

  std::vector<RemovedPattern> removed;
  unsigned attempts = 0;
  // Every pass either removes a "pattern" member (at most as many as the schema holds) or
  // counts towards the limit, so the loop ends.
  while (true) {
    CompileOptions options = make_compile_options(draft);
    auto compiled = compile_schema_validator(schema, options);
    if (failed_attempts != nullptr) *failed_attempts = attempts + (compiled.ok() ? 0 : 1);
    if (compiled.ok()) {
      for (const RemovedPattern& p : removed) {
        std::string_view location = p.pattern_location;
        JsonValue* holder =
            pointer_get_mut(schema, location.substr(0, location.size() - kPatternSuffix.size()));
        if (holder != nullptr && holder->is_object()) holder->set("pattern", p.pattern_value);
      }
      return CompileOutput{std::move(removed), std::move(compiled).value()};
    }
    SchemaCompileError error = std::move(compiled).error();
    ++attempts;
    std::string_view where = error.instance_location;
    if (where.size() >= kPatternSuffix.size() &&
        where.substr(where.size() - kPatternSuffix.size()) == kPatternSuffix) {
      std::string_view parent = where.substr(0, where.size() - kPatternSuffix.size());
      if (std::optional<JsonValue> value = take_pattern(schema, parent)) {
        removed.push_back(RemovedPattern{std::move(error.instance_location), std::move(*value)});
        continue;
      }
    }
    if (attempts > kMaxCompileAttemptsWithoutRemoval) {
      return make_err(ParseError(
          CompileFailed{std::make_shared<const SchemaCompileError>(std::move(error))}));
    }
  }
}

std::optional<CompileOutput> compile_schema_shared(JsonValue& schema,
                                                   SchemaCompileContext& context,
                                                   SchemaCleaning cleaning) {
  clean_for_compiling(schema, cleaning);
  auto compiled = context.compile(schema);
  if (!compiled.ok()) return std::nullopt;
  return CompileOutput{{}, std::move(compiled).value()};
}

const JsonValue* components_schemas(const JsonValue& document) {
  const JsonValue* components = document.is_object() ? document.find("components") : nullptr;
  const JsonValue* schemas =
      components != nullptr && components->is_object() ? components->find("schemas") : nullptr;
  return schemas != nullptr && schemas->is_object() ? schemas : nullptr;
}

std::shared_ptr<const JsonValue> make_components_definitions(const JsonValue& document,
                                                             SchemaCleaning cleaning) {
  const JsonValue* schemas = components_schemas(document);
  if (schemas == nullptr) return nullptr;
  // Laid out as a hydrated schema holds the definitions, so that pointers and location
  // texts are the same.
  JsonValue holder = JsonValue::object();
  holder.set("schemas", *schemas);
  auto container = std::make_shared<JsonValue>(JsonValue::object());
  container->set("components", std::move(holder));
  clean_for_compiling(*container, cleaning);
  return container;
}

std::unique_ptr<SchemaCompileContext> make_components_context(
    std::shared_ptr<const JsonValue> definitions, SchemaDraft draft) {
  if (!definitions) return nullptr;
  return std::make_unique<SchemaCompileContext>(std::move(definitions), "#/components/schemas/",
                                                make_compile_options(draft));
}

std::unique_ptr<SchemaCompileContext> make_components_context(const JsonValue& document,
                                                              SchemaDraft draft,
                                                              SchemaCleaning cleaning) {
  return make_components_context(make_components_definitions(document, cleaning), draft);
}

void strip_xml_keywords(JsonValue& schema) {
  // An explicit stack: the walk's depth is the document's, whatever it is.
  std::vector<JsonValue*> pending{&schema};
  auto push_schemas = [&pending](JsonValue& v) {
    if (v.is_array()) {
      for (JsonValue& element : v.as_array()) pending.push_back(&element);
    } else if (v.is_object()) {
      pending.push_back(&v);
    }
  };
  while (!pending.empty()) {
    JsonValue& v = *pending.back();
    pending.pop_back();
    if (v.is_array()) {
      for (JsonValue& element : v.as_array()) pending.push_back(&element);
      continue;
    }
    if (!v.is_object()) continue;
    v.erase("xml");
    for (auto& [key_text, member] : v.as_object()) {
      // Compared as a view: a length that differs then settles each test without reading
      // the text, which a string against a literal would read.
      const std::string_view key = key_text;
      if (key == "if" || key == "not" || key == "then" || key == "else" || key == "contains" ||
          key == "items" || key == "additionalProperties") {
        push_schemas(member);
      } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
        if (member.is_array()) push_schemas(member);
      } else if (key == "properties" || key == "definitions" || key == "patternProperties") {
        if (member.is_object()) {
          for (auto& [name, sub] : member.as_object()) pending.push_back(&sub);
        }
      } else if (key == "components") {
        JsonValue* schemas = member.find("schemas");
        if (schemas != nullptr && schemas->is_object()) {
          for (auto& [name, sub] : schemas->as_object()) pending.push_back(&sub);
        }
      }
    }
  }
}

void clean_for_compiling(JsonValue& schema, SchemaCleaning cleaning) {
  strip_xml_keywords(schema);
  if (cleaning == SchemaCleaning::Request) {
    prune_read_only_required(schema);
  } else {
    prune_write_only_required(schema);
  }
}

namespace {

// What happens to the members of "properties" flagged true and to a "required" the walk
// empties.
struct FlaggedPruning {
  std::string_view flag;
  bool drop_properties;       // the flagged members leave "properties" too
  bool drop_emptied_required;  // a "required" left without elements goes
};

// A member schema under "properties" that holds `flag` as the boolean true.
bool is_flagged(const JsonValue& member, std::string_view flag) {
  const JsonValue* mark = member.find(flag);
  return mark != nullptr && mark->is_bool() && mark->as_bool();
}

// Every object of the tree read as a schema: the names of its "properties" members whose
// own schema holds the flag as the boolean true leave its "required" (every occurrence;
// other elements keep their order).
void prune_flagged_required(JsonValue& schema, const FlaggedPruning& how) {
  std::vector<JsonValue*> pending{&schema};
  std::vector<std::string> flagged;
  while (!pending.empty()) {
    JsonValue& v = *pending.back();
    pending.pop_back();
    if (v.is_array()) {
      for (JsonValue& element : v.as_array()) pending.push_back(&element);
      continue;
    }
    if (!v.is_object()) continue;
    flagged.clear();
    JsonValue* properties = v.find("properties");
    if (properties != nullptr && properties->is_object() && properties->size() > 0) {
      for (const auto& [name, sub] : properties->as_object()) {
        if (is_flagged(sub, how.flag)) flagged.push_back(name);
      }
      if (how.drop_properties) {
        for (const std::string& name : flagged) properties->erase(name);
      }
    }
    if (!flagged.empty()) {
      JsonValue* required = v.find("required");
      if (required != nullptr && required->is_array()) {
        JsonArray& names = required->as_array();
        std::erase_if(names, [&flagged](const JsonValue& e) {
          if (!e.is_string()) return false;
          for (const std::string& name : flagged) {
            if (e.as_string() == name) return true;
          }
          return false;
        });
        if (how.drop_emptied_required && names.empty()) v.erase("required");
      }
    }
    for (auto& [key, member] : v.as_object()) pending.push_back(&member);
  }
}

}  // namespace

void prune_read_only_required(JsonValue& schema) {
  prune_flagged_required(schema, FlaggedPruning{"readOnly", true, false});
}

void prune_write_only_required(JsonValue& schema) {
  // Draft 4 refuses an empty "required": left in place it would fail the compile and take
  // the whole response out of the coverage, for a keyword no response could fail.
  prune_flagged_required(schema, FlaggedPruning{"writeOnly", false, true});
}

bool cleanings_can_differ(const JsonValue& schema) {
  std::vector<const JsonValue*> pending{&schema};
  while (!pending.empty()) {
    const JsonValue& v = *pending.back();
    pending.pop_back();
    if (v.is_array()) {
      for (const JsonValue& element : v.as_array()) pending.push_back(&element);
      continue;
    }
    if (!v.is_object()) continue;
    const JsonValue* properties = v.find("properties");
    if (properties != nullptr && properties->is_object()) {
      for (const auto& [name, sub] : properties->as_object()) {
        if (is_flagged(sub, "readOnly") || is_flagged(sub, "writeOnly")) return true;
      }
    }
    for (const auto& [key, member] : v.as_object()) pending.push_back(&member);
  }
  return false;
}

void drop_compile_output(CompileOutput&& output) {
  { SchemaValidator released = std::move(output.validator); }
  output.removed_patterns.clear();
  output.removed_patterns.shrink_to_fit();
}

}  // namespace vo

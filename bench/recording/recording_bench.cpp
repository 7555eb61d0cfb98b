// Times one recorded exchange (routing, coercion, tracing of every parameter and of both
// bodies) against the plain validation (is_valid, no trace) of the same bodies with the
// same compiled schemas. Prints one tab-separated line per case: name, body bytes, best
// seconds per recorded exchange, best seconds of decoding the bodies alone, best seconds
// of the plain validation, whether the plain validation accepted the bodies. JSON bodies
// are parsed by both sides; a form or multipart body is decoded only by the recording,
// and the plain side validates the very value that decoding gives.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../bench_common.h"
#include "json/reader.h"
#include "json/writer.h"
#include "json/pointer.h"
#include "openapi/loader.h"
#include "recording/body_decoding.h"
#include "recording/coverage_state.h"
#include "recording/process.h"
#include "yaml/reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double best_of(double min_seconds, const std::function<void()>& pass) {
  double best = 1e30, spent = 0.0;
  for (int runs = 0; spent < min_seconds || runs < 5; ++runs) {
    const Clock::time_point t = Clock::now();
    pass();
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    best = std::min(best, s);
    spent += s;
  }
  return best;
}

vo::JsonValue read_document(const std::string& path) {
  std::string text;
  if (!bench::read_file(path.c_str(), text)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  if (bench::ends_with(path, ".json")) {
    auto r = vo::parse_json(text, 1024);
    if (!r.ok()) std::exit(1);
    return std::move(r).value();
  }
  auto r = vo::parse_yaml(text, 1024);
  if (!r.ok()) std::exit(1);
  return std::move(r).value();
}

vo::JsonValue literal(std::string_view text) { return std::move(vo::parse_json(text, 64)).value(); }

vo::HeaderMap headers(std::initializer_list<std::pair<const char*, const char*>> list) {
  vo::HeaderMap map;
  for (const auto& [n, v] : list) map.insert(n, v);
  return map;
}

vo::Interaction make(vo::HttpMethod method, const std::string& url, std::optional<std::string> body,
                     vo::HeaderMap request_headers, std::optional<vo::InteractionResponse> response) {
  auto request = vo::new_interaction_request(method, url, std::move(body), std::move(request_headers));
  if (!request.ok()) std::exit(1);
  return vo::Interaction{std::move(request).value(), std::move(response), 1.0};
}

// A value of the schema, for the bodies: every property of objects, one element of
// arrays, the first of "enum", "anyOf" and "oneOf", the members of every "allOf" branch
// merged; local "$ref"s are followed within `root`.
vo::JsonValue sample(const vo::JsonValue& root, const vo::JsonValue& schema, int depth) {
  if (!schema.is_object() || depth > 8) return vo::JsonValue(std::string("text"));
  if (const vo::JsonValue* ref = schema.find("$ref"); ref && ref->is_string() && ref->as_string().starts_with("#")) {
    const vo::JsonValue* target = vo::pointer_get(root, std::string_view(ref->as_string()).substr(1));
    if (target) return sample(root, *target, depth + 1);
  }
  if (const vo::JsonValue* e = schema.find("enum"); e && e->is_array() && e->size() > 0) return e->as_array()[0];
  if (const vo::JsonValue* all = schema.find("allOf"); all && all->is_array() && all->size() > 0) {
    vo::JsonValue merged = vo::JsonValue::object();
    for (const vo::JsonValue& branch : all->as_array()) {
      vo::JsonValue part = sample(root, branch, depth + 1);
      if (!part.is_object()) return part;
      for (auto& [k, v] : part.as_object()) merged.set(k, std::move(v));
    }
    return merged;
  }
  for (const char* key : {"anyOf", "oneOf"}) {
    const vo::JsonValue* list = schema.find(key);
    if (list && list->is_array() && list->size() > 0) return sample(root, list->as_array()[0], depth + 1);
  }
  const vo::JsonValue* type = schema.find("type");
  std::string t = type && type->is_string() ? type->as_string() : "";
  if (type && type->is_array() && type->size() > 0 && type->as_array()[0].is_string()) t = type->as_array()[0].as_string();
  const vo::JsonValue* properties = schema.find("properties");
  if (t == "object" || (t.empty() && properties)) {
    vo::JsonValue out = vo::JsonValue::object();
    if (properties && properties->is_object()) {
      for (const auto& [name, sub] : properties->as_object()) out.set(name, sample(root, sub, depth + 1));
    }
    return out;
  }
  if (t == "array") {
    vo::JsonValue out = vo::JsonValue::array();
    const vo::JsonValue* items = schema.find("items");
    out.as_array().push_back(items ? sample(root, *items, depth + 1) : vo::JsonValue(std::string("x")));
    return out;
  }
  if (t == "integer") return vo::JsonValue::from_int(1);
  if (t == "number") return vo::JsonValue::from_double(1.5);
  if (t == "boolean") return vo::JsonValue(true);
  if (t == "null") return vo::JsonValue();
  return vo::JsonValue(std::string("text"));
}

// The members of the object kept one by one while the whole stays valid (a member that
// makes it invalid is left out), so the plain validation walks the whole value instead
// of stopping early. Members the schema requires come first; `scalars_only` leaves out
// arrays, objects and nulls.
vo::JsonValue valid_subset(const vo::SchemaValidator& validator, const vo::JsonValue& value, bool scalars_only) {
  vo::JsonValue kept = vo::JsonValue::object();
  if (!value.is_object()) return kept;
  for (const auto& [k, v] : value.as_object()) {
    if (scalars_only && (v.is_array() || v.is_object() || v.is_null())) continue;
    vo::JsonValue tried = kept;
    tried.set(k, v);
    if (validator.is_valid(tried) || !validator.is_valid(kept)) kept = std::move(tried);
  }
  return kept;
}

// Lengthens strings of the value, depth first, as long as the whole stays valid and its
// written size is below `target`. `whole` is the value the validator checks; `encoded`
// gives its written size.
void lengthen(const vo::SchemaValidator& validator, vo::JsonValue& whole, vo::JsonValue& value, size_t target,
              const std::function<size_t()>& encoded) {
  if (value.is_string()) {
    const size_t size = encoded();
    if (size >= target) return;
    const std::string before = value.as_string();
    value.as_string().append(std::min<size_t>(target - size, 4000), 'a');
    if (!validator.is_valid(whole)) value.as_string() = before;
    return;
  }
  if (value.is_array()) {
    for (vo::JsonValue& v : value.as_array()) lengthen(validator, whole, v, target, encoded);
  }
  if (value.is_object()) {
    for (auto& [k, v] : value.as_object()) lengthen(validator, whole, v, target, encoded);
  }
}

struct Case {
  std::string name;
  vo::CoverageState state;
  vo::Interaction interaction;
  std::vector<std::pair<const vo::CompiledSchema*, std::string>> json_bodies;  // parsed and checked
  std::vector<std::pair<const vo::CompiledSchema*, vo::JsonValue>> values;    // checked only
  size_t body_bytes = 0;
  // Decoding the bodies alone, as recording decodes them; by default parsing the JSON ones.
  std::function<void()> decode;
};

void run(Case& c, double min_seconds) {
  const double recorded = best_of(min_seconds, [&] {
    if (vo::process_interaction(c.state, c.interaction)) std::exit(2);
  });
  if (!c.decode) {
    c.decode = [&c] {
      for (const auto& [schema, text] : c.json_bodies) {
        if (!vo::parse_json(text, 128).ok()) std::exit(2);
      }
    };
  }
  const double decoded = best_of(min_seconds, c.decode);
  bool valid = true;
  const double plain = best_of(min_seconds, [&] {
    valid = true;
    for (const auto& [schema, text] : c.json_bodies) {
      auto parsed = vo::parse_json(text, 128);
      valid = valid && parsed.ok() && schema->validator.is_valid(parsed.value());
    }
    for (const auto& [schema, value] : c.values) valid = valid && schema->validator.is_valid(value);
  });
  std::printf("%s\t%zu\t%.9f\t%.9f\t%.9f\t%d\n", c.name.c_str(), c.body_bytes, recorded, decoded, plain,
              valid ? 1 : 0);
  std::fflush(stdout);
}

const vo::Operation& operation(vo::CoverageState& s, const char* tpl, vo::HttpMethod m) {
  auto i = vo::find_path_index(s.spec.paths, tpl);
  if (!i) std::exit(3);
  const vo::Operation* op = vo::find_operation(s.spec.paths.entries[*i].item, m);
  if (!op) std::exit(3);
  return *op;
}

const vo::BodyParameterV3* body_parameter(const vo::Operation& op, std::string_view essence) {
  for (const vo::Parameter& p : op.parameters) {
    const auto* v3 = std::get_if<vo::ParameterV3>(&p);
    const auto* body = v3 ? std::get_if<vo::BodyParameterV3>(v3) : nullptr;
    if (body && body->media_type.starts_with(essence)) return body;
  }
  return nullptr;
}

// The operation whose request body of the media type has the most keyword entries.
struct Largest {
  std::string tpl;
  vo::HttpMethod method = vo::HttpMethod::Get;
  const vo::BodyParameterV3* body = nullptr;
};

Largest largest_body(vo::CoverageState& s, std::string_view essence) {
  Largest best;
  size_t most = 0;
  for (vo::PathEntry& entry : s.spec.paths.entries) {
    // A template a URL can name as it stands.
    if (entry.template_text.find_first_of("{?#") != std::string::npos) continue;
    vo::MethodMapCursor cursor = vo::method_map_cursor(entry.item.method_map);
    while (true) {
      auto next = vo::method_map_next(cursor);
      if (!next.ok() || !next.value()) break;
      auto [method, op] = *next.value();
      const vo::BodyParameterV3* body = body_parameter(*op, essence);
      if (body && body->schema.coverage_map.entries.size() > most) {
        most = body->schema.coverage_map.entries.size();
        best = Largest{entry.template_text, method, body};
      }
    }
  }
  return best;
}

std::string form_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double min_seconds = argc > 1 ? std::stod(argv[1]) : 0.2;
  const std::string data = argc > 2 ? argv[2] : ".";
  // An optional third argument runs only the case of that name, for profiling one.
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&only](std::string_view name) { return only.empty() || only == name; };
  using vo::HttpMethod;

  // (a) a small JSON exchange.
  if (wanted("small_json")) {
    const vo::JsonValue doc = literal(R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
      "paths": {"/items/{id}": {"get": {"parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "integer", "minimum": 1}},
        {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 100}},
        {"name": "sort", "in": "query", "schema": {"type": "string", "enum": ["asc", "desc"]}},
        {"name": "q", "in": "query", "schema": {"type": "string", "maxLength": 50}}],
      "responses": {"200": {"description": "ok", "content": {"application/json": {"schema":
        {"type": "object", "required": ["items"], "properties": {
          "total": {"type": "integer"},
          "items": {"type": "array", "items": {"type": "object", "required": ["id", "name"],
            "properties": {"id": {"type": "integer"}, "name": {"type": "string", "minLength": 1},
              "price": {"type": "number", "minimum": 0}, "tags": {"type": "array",
              "items": {"type": "string"}}}}}}}}}}}}}}})");
    std::string body = R"({"total": 12, "items": [)";
    for (int i = 0; body.size() < 1000; ++i) {
      if (i) body += ", ";
      body += R"({"id": )" + std::to_string(i + 1) + R"(, "name": "item number )" + std::to_string(i) +
              R"(", "price": 9.5, "tags": ["a", "b"]})";
    }
    body += "]}";
    vo::CoverageState state = vo::new_coverage_state(vo::build_api_spec(doc, std::nullopt, std::nullopt), false, {});
    vo::InteractionResponse response{body, headers({{"Content-Type", "application/json"}}), 0.01f, 200};
    Case c{"small_json", std::move(state),
           make(HttpMethod::Get, "http://h/items/7?limit=10&sort=asc&q=lamp", std::nullopt, {}, response),
           {}, {}, body.size(), {}};
    c.json_bodies.emplace_back(&operation(c.state, "/items/{id}", HttpMethod::Get).responses.at(0).content.at(0).schema, body);
    run(c, min_seconds);
  }

  // (b) a 10 KB form body against one of Stripe's largest request schemas.
  if (wanted("stripe_form")) {
    const vo::JsonValue doc = read_document(data + "/oas30-stripe.json");
    vo::CoverageState state = vo::new_coverage_state(vo::build_api_spec(doc, std::nullopt, std::nullopt), false, {});
    Largest largest = largest_body(state, "application/x-www-form-urlencoded");
    if (!largest.body) return 4;
    // Top-level scalar fields the schema accepts as sampled, then strings lengthened while
    // the whole stays valid, to reach 10 KB.
    const vo::CompiledSchema& schema = largest.body->schema;
    const vo::JsonValue& root = *schema.schema_json;
    vo::JsonValue flat = valid_subset(schema.validator, sample(root, root, 0), true);
    auto encode = [](const vo::JsonValue& object) {
      std::string out;
      for (const auto& [k, v] : object.as_object()) {
        if (!out.empty()) out += '&';
        out += form_encode(k) + "=" + form_encode(v.is_string() ? v.as_string() : vo::write_json(v));
      }
      return out;
    };
    lengthen(schema.validator, flat, flat, 10240, [&] { return encode(flat).size(); });
    const std::string body = encode(flat);
    Case c{"stripe_form " + largest.tpl, std::move(state),
           make(largest.method, "http://h" + largest.tpl, body,
                headers({{"Content-Type", "application/x-www-form-urlencoded"}}),
                // No response: a stand-in body would be traced against Stripe's response
                // schema while the plain side checks only the form.
                std::nullopt),
           {}, {}, body.size(), {}};
    // The plain side checks what the form decodes to.
    const vo::BodyParameterV3* form = largest.body;
    c.values.emplace_back(&form->schema, vo::urlencoded_body_to_object(body, root, form->field_hints));
    c.decode = [form, body] {
      if (vo::urlencoded_body_to_object(body, *form->schema.schema_json, form->field_hints).size() == 0) std::exit(2);
    };
    run(c, min_seconds);
  }

  // (b') a 10 KB JSON body against the largest JSON request schema of OpenAI: the members
  // of a sampled value that keep it valid, strings lengthened while it stays valid.
  if (wanted("openai_json")) {
    const vo::JsonValue doc = read_document(data + "/oas31-openai.yaml");
    vo::CoverageState state = vo::new_coverage_state(vo::build_api_spec(doc, std::nullopt, std::nullopt), false, {});
    Largest largest = largest_body(state, "application/json");
    if (!largest.body) return 4;
    const vo::CompiledSchema& schema = largest.body->schema;
    const vo::JsonValue& root = *schema.schema_json;
    vo::JsonValue value = valid_subset(schema.validator, sample(root, root, 0), false);
    lengthen(schema.validator, value, value, 10240, [&] { return vo::write_json(value).size(); });
    const std::string body = vo::write_json(value);
    Case c{"openai_json " + largest.tpl, std::move(state),
           make(largest.method, "http://h" + largest.tpl, body, headers({{"Content-Type", "application/json"}}),
                std::nullopt),
           {}, {}, body.size(), {}};
    c.json_bodies.emplace_back(&largest.body->schema, body);
    run(c, min_seconds);
  }

  // (c) a multipart upload: three fields and a 100 KB file.
  if (wanted("multipart_upload")) {
    const vo::JsonValue doc = literal(R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
      "paths": {"/upload": {"post": {"requestBody": {"content": {"multipart/form-data": {"schema":
        {"type": "object", "required": ["file"], "properties": {
          "title": {"type": "string", "maxLength": 100}, "count": {"type": "integer", "minimum": 0},
          "public": {"type": "boolean"}, "file": {"type": "string", "format": "binary"}}}}}},
      "responses": {"201": {"description": "made"}}}}}})");
    vo::CoverageState state = vo::new_coverage_state(vo::build_api_spec(doc, std::nullopt, std::nullopt), false, {});
    const std::string file(100 * 1024, 'z');
    std::string body;
    auto field = [&](const char* name, const std::string& value, bool is_file) {
      body += "--XyZbOuNdArY\r\nContent-Disposition: form-data; name=\"";
      body += name;
      body += is_file ? "\"; filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" : "\"\r\n\r\n";
      body += value;
      body += "\r\n";
    };
    field("title", "holiday", false);
    field("count", "3", false);
    field("public", "true", false);
    field("file", file, true);
    body += "--XyZbOuNdArY--\r\n";
    const size_t bytes = body.size();
    Case c{"multipart_upload", std::move(state),
           make(HttpMethod::Post, "http://h/upload", body,
                headers({{"Content-Type", "multipart/form-data; boundary=XyZbOuNdArY"}}),
                vo::InteractionResponse{std::nullopt, {}, 0.01f, 201}),
           {}, {}, bytes, {}};
    const vo::BodyParameterV3* upload = body_parameter(operation(c.state, "/upload", HttpMethod::Post), "multipart/");
    if (!upload) return 4;
    // The plain side checks what the body decodes to.
    c.values.emplace_back(&upload->schema,
                          vo::multipart_body_to_object(body, "XyZbOuNdArY", *upload->schema.schema_json,
                                                       upload->field_hints));
    c.decode = [upload, body] {
      if (vo::multipart_body_to_object(body, "XyZbOuNdArY", *upload->schema.schema_json, upload->field_hints)
              .size() != 4) {
        std::exit(2);
      }
    };
    run(c, min_seconds);
  }
  return 0;
}

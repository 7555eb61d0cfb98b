// OpenAPI 3.x coercion by location: one candidate shape shared by all locations, with
// each location's own single coercion and array and object steps.
#include "recording/style_coercion.h"

#include <bit>      // std::popcount
#include <string>   // std::string
#include <utility>  // std::move

namespace vo {

namespace {

JsonValue text_value(std::string_view text) { return JsonValue(std::string(text)); }

// Removes every leading copy of `c`, not just one: ";;id=5" with ';' leaves "id=5".
std::string_view strip_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

// The candidate steps every location shares: one reading for a single-type schema, else
// each scalar reading, the string, the array and the object readings that the schema admits.
template <class Single, class ArrayStep, class ObjectStep>
void build_candidates(std::string_view text, ValueHints hints, ValueCandidates& out,
                      Single&& single, ArrayStep&& array_step, ObjectStep&& object_step) {
  // The list is cleared first so that candidates left from an earlier value never mix into this
  // one.
  out.clear();
  // A schema with one type bit, or none, gets only the location's single coercion. For example,
  // types holding just kTypeArray produce one candidate from `single()` and never run `array_step`
  // on its own.
  if (std::popcount(static_cast<unsigned>(hints.types)) <= 1) {
    out.push_back(single());
    return;
  }
  // Several types give candidates in a fixed order: the scalar readings first, then the array
  // reading, then the object reading.
  append_scalar_candidates(text, hints, out);
  if ((hints.types & kTypeArray) != 0) out.push_back(array_step());
  if ((hints.types & kTypeObject) != 0) out.push_back(object_step());
  // If no scalar reading applied and neither containers is admitted, the raw text becomes the only
  // candidate, so `out` is never left empty.
  if (out.empty()) out.push_back(text_value(text));
}

// The single coercion of header, cookie and path values: a scalar reading, else the array
// step, else the object step, else the text.
template <class ArrayStep, class ObjectStep>
JsonValue single_value(std::string_view text, ValueHints hints, ArrayStep&& array_step,
                       ObjectStep&& object_step) {
  // A scalar reading takes priority. The array step runs only when no scalar reading is found, and
  // the object step only when arrays are not admitted.
  if (auto v = coerce_scalar(text, hints)) return std::move(*v);
  if ((hints.types & kTypeArray) != 0) return array_step();
  if ((hints.types & kTypeObject) != 0) return object_step();
  return text_value(text);
}

// ---- header: style simple ----

JsonValue header_array(std::string_view text, bool explode, const JsonValue& schema) {
  // Element hints never admit arrays or objects, so this recursion is one level deep.
  ItemsHints items = items_value_hints(schema);
  // Each comma-separated piece is coerced as a header value under the item hints and item schema,
  // with the same `explode` flag passed on.
  return split_text_pieces(text, ',', [&](std::string_view piece) {
    return coerce_header_value(piece, items.hints, explode, *items.schema);
  });
}

JsonValue header_object(std::string_view text, bool explode) {
  // Exploded objects arrive as "a=1,b=2" and split into members at each '='. Unexploded ones go to
  // `split_key_value_pairs` over the whole text.
  return explode ? split_assignment_pairs(text, ',') : split_key_value_pairs(text);
}

// ---- cookie: style form ----

JsonValue cookie_array(std::string_view text, bool explode, const JsonValue& schema) {
  // An exploded cookie array stays the text as written; only the unexploded form is split at ','.
  if (explode) return text_value(text);
  ItemsHints items = items_value_hints(schema);
  return split_text_pieces(text, ',', [&](std::string_view piece) {
    return coerce_cookie_value(piece, items.hints, explode, *items.schema);
  });
}

// An exploded cookie object is likewise kept as its text.
JsonValue cookie_object(std::string_view text, bool explode) {
  return explode ? text_value(text) : split_key_value_pairs(text);
}

// ---- path: matrix, whose arrays hold the texts as written ----

JsonValue matrix_value(std::string_view text, bool explode, bool wants_object) {
  // All leading ';' are dropped before the pieces are read.
  text = strip_leading(text, ';');
  if (explode) {
    if (wants_object) return split_assignment_pairs(text, ';');
    JsonArray out;
    size_t start = 0;
    for (;;) {
      size_t at = text.find(';', start);
      std::string_view piece =
          text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
      size_t eq = piece.find('=');
      // Each exploded piece adds the text after its first '=', and a piece without '=' adds
      // nothing. ";id=3;id=4" becomes ["3","4"], with the elements left uncoerced.
      if (eq != std::string_view::npos) out.push_back(text_value(piece.substr(eq + 1)));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    return JsonValue(std::move(out));
  }
  // The unexploded form carries one name: ";id=3,4,5" splits "3,4,5" into ["3","4","5"].
  size_t eq = text.find('=');
  // A text with no '=' yields an empty array or an empty object, whichever is wanted, never the
  // text itself.
  if (eq == std::string_view::npos) return wants_object ? JsonValue::object() : JsonValue::array();
  std::string_view rest = text.substr(eq + 1);
  if (wants_object) return split_key_value_pairs(rest);
  return split_text_pieces(rest, ',', text_value);
}

}  // namespace

// ---- query ----

void coerce_query_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                QueryStyle style, const JsonValue& schema, ValueCandidates& out) {
  // Query values use `coerce_value` for the single reading. The array and object readings come
  // from `split_query_style`, which differs only in its `wants_object` flag.
  build_candidates(
      text, hints, out, [&] { return coerce_value(text, hints, explode, style, schema); },
      [&] { return split_query_style(text, explode, style, false, schema); },
      [&] { return split_query_style(text, explode, style, true, schema); });
}

// ---- header ----

JsonValue coerce_header_value(std::string_view text, ValueHints hints, bool explode,
                              const JsonValue& schema) {
  return single_value(
      text, hints, [&] { return header_array(text, explode, schema); },
      [&] { return header_object(text, explode); });
}

void coerce_header_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                 const JsonValue& schema, ValueCandidates& out) {
  build_candidates(
      text, hints, out, [&] { return coerce_header_value(text, hints, explode, schema); },
      [&] { return header_array(text, explode, schema); },
      [&] { return header_object(text, explode); });
}

// ---- cookie ----

JsonValue coerce_cookie_value(std::string_view text, ValueHints hints, bool explode,
                              const JsonValue& schema) {
  return single_value(
      text, hints, [&] { return cookie_array(text, explode, schema); },
      [&] { return cookie_object(text, explode); });
}

void coerce_cookie_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                 const JsonValue& schema, ValueCandidates& out) {
  build_candidates(
      text, hints, out, [&] { return coerce_cookie_value(text, hints, explode, schema); },
      [&] { return cookie_array(text, explode, schema); },
      [&] { return cookie_object(text, explode); });
}

// ---- path ----

JsonValue split_path_style(std::string_view text, bool explode, PathStyle style,
                           bool wants_object, const JsonValue& schema) {
  char separator = ',';
  // Matrix style is handled entirely by `matrix_value`, so the separator below matters only for
  // label and simple styles.
  if (style == PathStyle::Matrix) return matrix_value(text, explode, wants_object);
  if (style == PathStyle::Label) {
    // Label style drops its leading dots. When exploded it separates by '.', so ".a.b" becomes
    // "a.b" and then ["a","b"]; simple style keeps ','.
    text = strip_leading(text, '.');
    if (explode) separator = '.';
  }
  if (wants_object) {
    return explode ? split_assignment_pairs(text, separator) : split_key_value_pairs(text);
  }
  // Path array elements are coerced one by one as path values under the items schema, unlike
  // matrix arrays.
  ItemsHints items = items_value_hints(schema);
  return split_text_pieces(text, separator, [&](std::string_view piece) {
    return coerce_path_value(piece, items.hints, explode, style, *items.schema);
  });
}

JsonValue coerce_path_value(std::string_view text, ValueHints hints, bool explode,
                            PathStyle style, const JsonValue& schema) {
  return single_value(
      text, hints, [&] { return split_path_style(text, explode, style, false, schema); },
      [&] { return split_path_style(text, explode, style, true, schema); });
}

void coerce_path_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                               PathStyle style, const JsonValue& schema, ValueCandidates& out) {
  build_candidates(
      text, hints, out, [&] { return coerce_path_value(text, hints, explode, style, schema); },
      [&] { return split_path_style(text, explode, style, false, schema); },
      [&] { return split_path_style(text, explode, style, true, schema); });
}

// ---- pairs ----

JsonValue split_assignment_pairs(std::string_view text, char separator) {
  JsonObject members;
  size_t start = 0;
  for (;;) {
    // The pieces are taken between separators up to the end of the text. A piece without '='
    // contributes no member.
    size_t at = text.find(separator, start);
    std::string_view piece =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      // The key stops at the first '=', so "a=b=c" gives member a with value "b=c". An empty key
      // (from "=x") is kept as written.
      members.emplace_back(std::string(piece.substr(0, eq)), text_value(piece.substr(eq + 1)));
    }
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return JsonValue(std::move(members));  // sorted; the last of a repeated key wins
}

}  // namespace vo

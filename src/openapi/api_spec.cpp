// The ApiSpec and its route table.
#include "openapi/api_spec.h"

#include <utility>  // std::move

#include "openapi/fallback.h"  // append_request_path_literal, encode_template_literals

namespace vo {

// Builds the route table of an ApiSpec one "paths" key at a time. insert_route puts the base path
// in front of the key and files templates holding "#" under their "#"-free text. It then offers
// the route to the router with the key's index in paths.entries as its value; the route has one
// trailing "/" removed and its literal bytes percent-encoded as request paths carry them. A
// refused route becomes either an alias of the earlier route it conflicts with, with the parameter
// renames between them, or an unroutable template, and it also gets a parsed fallback template. A
// key already entered reuses its PathItem.
const char* unroutable_reason_text(UnroutableReason reason) {
  switch (reason) {
    case UnroutableReason::MultipleParamsInSegment:
      return "multiple_params_in_segment";
    case UnroutableReason::InvalidParam:
      return "invalid_param";
    case UnroutableReason::InvalidCatchAll:
      return "invalid_catch_all";
  }
  return nullptr;
}

ApiSpec new_api_spec(size_t path_capacity, std::optional<std::string_view> base_path,
                     std::optional<std::string_view> location) {
  ApiSpec spec;
  spec.paths.entries.reserve(path_capacity);
  spec.paths.index.reserve(path_capacity);
  if (base_path) {
    std::string_view b = *base_path;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    spec.base_path = std::string(b);
  }
  if (location) spec.location = std::string(*location);
  return spec;
}

std::optional<size_t> find_path_index(const PathsMap& paths, std::string_view template_text) {
  // Exact lookup on the full template text, base path included, done with a string_view key and no
  // temporary string.
  auto it = paths.index.find(template_text);
  if (it == paths.index.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> strip_path_fragment(std::string_view text) {
  size_t hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  // For "/p#old/items" the "#" is at 2 and the next "/" at 6, so "/p" is joined to "/items"; with
  // no "/" after "#" ("/p#x") only "/p" is kept.
  size_t slash = text.find('/', hash + 1);
  if (slash == std::string_view::npos) return std::string(text.substr(0, hash));
  std::string_view before = text.substr(0, hash);
  // Drops a "/" just before "#", so "/p/#x/y" gives "/p/y" rather than "/p//y".
  if (before.ends_with('/')) before.remove_suffix(1);
  std::string out(before);
  out.append(text.substr(slash));
  return out;
}

void mark_unroutable(ApiSpec& spec, std::string template_text, UnroutableReason reason) {
  // A later mark for the same template replaces the earlier reason.
  spec.unroutable.insert_or_assign(std::move(template_text), reason);
}

namespace {

// The key less one trailing "/", except that "/" stays whole.
std::string_view without_trailing_slash(std::string_view key) {
  // The size check keeps the root route "/" from becoming empty.
  if (key.size() > 1 && key.back() == '/') key.remove_suffix(1);
  return key;
}

std::vector<std::string_view> split_slashes(std::string_view text) {
  // Empty pieces are kept ("/a//b" gives "", "a", "", "b"), so two templates line up position by
  // position.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

bool is_whole_param(std::string_view piece) {
  return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}';
}

TextMap<std::string> rename_map(std::string_view key, std::string_view canonical) {
  TextMap<std::string> renames;
  auto mine = split_slashes(key);
  auto theirs = split_slashes(canonical);
  // Pieces past the end of the shorter template are ignored; only positions where both pieces are
  // whole parameters count, so "{id}" against "{userId}" records id -> userId.
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    if (!is_whole_param(mine[i]) || !is_whole_param(theirs[i])) continue;
    std::string_view a = mine[i].substr(1, mine[i].size() - 2);
    std::string_view b = theirs[i].substr(1, theirs[i].size() - 2);
    if (a != b) renames.insert_or_assign(std::string(a), std::string(b));
  }
  return renames;
}

// A second "{" in one segment, escaped braces included.
bool has_two_braces_in_a_segment(std::string_view key) {
  // Only "/" resets `open`, and "}" does not, so "/{a}x{b}" counts as two braces in one segment
  // while "/{a}/{b}" does not.
  bool open = false;
  for (char c : key) {
    if (c == '/') {
      open = false;
    } else if (c == '{') {
      if (open) return true;
      open = true;
    }
  }
  return false;
}

// The route text with its literal text as a request path carries it: "{{" and "}}" (the
// router's literal braces) become "%7B" and "%7D", other literal bytes are encoded where
// the URL parser encodes them, and every parameter, with its braces and name, stays as it
// is. A lone "}" also stays, so the router refuses the route as before. Nothing when no
// byte changes, which is the common case.
std::optional<std::string> encoded_route_text(std::string_view route) {
  bool needed = false;
  // The first scan lets a template with no byte to encode skip the copy.
  for (char ch : route) needed = needed || is_encoded_in_request_path(static_cast<unsigned char>(ch));
  if (!needed) return std::nullopt;
  bool changed = false;
  std::string out;
  out.reserve(route.size() + 16);
  size_t i = 0;
  while (i < route.size()) {
    const char c = route[i];
    // Doubled braces are literal braces and are encoded; the test is made before the single-brace
    // case.
    if (c == '{' && i + 1 < route.size() && route[i + 1] == '{') {
      out.append("%7B");
      changed = true;
      i += 2;
    } else if (c == '{') {
      // A parameter is copied through its closing "}" without encoding; with no "}", the rest of
      // the route is copied as it stands.
      size_t close = route.find('}', i + 1);
      size_t end = close == std::string_view::npos ? route.size() : close + 1;
      out.append(route.substr(i, end - i));
      i = end;
    } else if (c == '}' && i + 1 < route.size() && route[i + 1] == '}') {
      out.append("%7D");
      changed = true;
      i += 2;
    } else if (c == '}' || c == '#' || !is_encoded_in_request_path(static_cast<unsigned char>(c))) {
      out.push_back(c);
      ++i;
    } else {
      // A run of literal bytes up to the next brace or "#" is encoded in one call: in "/a b/{id}"
      // the run " b/" becomes "%20b/", giving "/a%20b/{id}".
      size_t run = i;
      while (run < route.size() && route[run] != '{' && route[run] != '}' && route[run] != '#') ++run;
      append_request_path_literal(out, route.substr(i, run - i));
      changed = true;
      i = run;
    }
  }
  // "{" alone makes `needed` true, so "/{id}" gets here unchanged and gives nothing.
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

void add_fallback_template(ApiSpec& spec, std::string_view template_text) {
  // The fallback is parsed from the same trailing-slash-less text the router sees. Its literals
  // are then encoded to compare with request paths, and the key is kept as written.
  auto parsed = parse_path_template(without_trailing_slash(template_text));
  if (!parsed) return;
  encode_template_literals(*parsed);
  spec.fallback_templates.push_back(FallbackTemplate{std::move(*parsed), std::string(template_text)});
}

PathItem& insert_route(ApiSpec& spec, std::string_view path_key) {
  std::string key;
  if (spec.base_path) {
    key.reserve(spec.base_path->size() + path_key.size());
    key.append(*spec.base_path);
  }
  // With base path "/v1" and key "/pets/{id}" the key becomes "/v1/pets/{id}".
  key.append(path_key);

  if (auto normalised = strip_path_fragment(key)) {
    // Templates that differ only in their "#" part end up listed together; a repeated key is
    // listed again.
    spec.fragment_templates[std::move(*normalised)].push_back(key);
  }

  auto existing = find_path_index(spec.paths, key);
  // A new key takes the next index, which the router stores as its value; the entry itself is
  // appended only at the end.
  const size_t index = existing ? *existing : spec.paths.entries.size();

  // Such a template never reaches the router and is matched only as a fallback.
  if (has_two_braces_in_a_segment(key)) {
    mark_unroutable(spec, key, UnroutableReason::MultipleParamsInSegment);
    add_fallback_template(spec, key);
  } else {
    const std::string_view route = without_trailing_slash(key);
    const std::optional<std::string> encoded = encoded_route_text(route);
    // The router holds the encoded text, since request paths arrive encoded.
    auto inserted = spec.router.insert(encoded ? std::string_view(*encoded) : route,
                                       static_cast<uint32_t>(index));
    // Only accepted encoded routes are recorded, so that a later conflict naming the encoded text
    // can be mapped back to the written form.
    if (inserted && encoded) spec.written_routes.insert_or_assign(*encoded, std::string(route));
    if (!inserted) {
      const RouteInsertError& error = inserted.error();
      switch (error.kind) {
        case RouteInsertErrorKind::Conflict: {
          std::string canonical = error.conflict;
          // The router names the conflict by the text it holds; an encoded route is translated
          // back to its written text before renames are worked out.
          if (auto written = spec.written_routes.find(canonical); written != spec.written_routes.end()) {
            canonical = written->second;
          }
          TextMap<std::string> renames = rename_map(key, canonical);
          spec.aliases.insert_or_assign(key, RouteAlias{std::move(canonical), std::move(renames)});
          break;
        }
        case RouteInsertErrorKind::MultipleParamsInSegment:
          mark_unroutable(spec, key, UnroutableReason::MultipleParamsInSegment);
          break;
        case RouteInsertErrorKind::InvalidParam:
          mark_unroutable(spec, key, UnroutableReason::InvalidParam);
          break;
        case RouteInsertErrorKind::InvalidCatchAll:
          mark_unroutable(spec, key, UnroutableReason::InvalidCatchAll);
          break;
      }
      // Every refused route, alias or unroutable, also gets a fallback template.
      add_fallback_template(spec, key);
    }
  }

  // A repeated key returns its existing PathItem, so operations from both occurrences go into one
  // item.
  if (existing) return spec.paths.entries[*existing].item;
  spec.paths.index.emplace(key, index);
  spec.paths.entries.push_back(PathEntry{std::move(key), PathItem{}});
  return spec.paths.entries.back().item;
}

}  // namespace vo

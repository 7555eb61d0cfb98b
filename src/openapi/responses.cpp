// Status patterns, content entries and the orders of both.
#include "openapi/responses.h"

#include <algorithm>  // std::stable_sort

#include "jcover/premarks.h"  // mark_binary_string, mark_property_names
#include "openapi/schema/prepare.h"   // prepare_schema

namespace vo {

int StatusPattern::specificity() const {
  int n = 0;
  for (const StatusDigit& d : positions) n += d.known ? 1 : 0;
  return n;
}

namespace {

// The code point that starts at `pos`; U+FFFD where no valid sequence starts there.
char32_t code_point_at(std::string_view s, size_t pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return b;
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || pos + len > s.size()) return 0xFFFD;
  char32_t cp = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

Result<StatusPattern, ParseError> parse_status_pattern(std::string_view key) {
  if (key.size() != 3) return make_err(ParseError(StatusKeyLength{}));
  StatusPattern pattern;
  for (size_t i = 0; i < 3; ++i) {
    char c = key[i];
    if (c == 'X') continue;
    if (c >= '0' && c <= '9') {
      pattern.positions[i] = StatusDigit{true, static_cast<uint8_t>(c - '0')};
      continue;
    }
    return make_err(ParseError(StatusKeyChar{code_point_at(key, i)}));
  }
  return pattern;
}

std::pair<std::string_view, std::string_view> media_type_parts(const MediaType& media_type) {
  return {media_type.type(), media_type.subtype()};
}

bool is_json_media_type(std::string_view type, std::string_view subtype) {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  if (subtype == "json" || subtype == "jwt" || subtype == "x-json" || subtype == "jose+jwe") {
    return true;
  }
  return subtype.size() > 4 && subtype.ends_with("+json");
}

bool is_xml_media_type(const MediaType& media_type) {
  auto [type, subtype] = media_type_parts(media_type);
  return subtype == "xml" && (type == "application" || type == "text");
}

bool is_traceable_media_type(const MediaType& media_type) {
  auto [type, subtype] = media_type_parts(media_type);
  return is_json_media_type(type, subtype) || is_xml_media_type(media_type);
}

int media_type_specificity(const MediaType& media_type) {
  int n = media_type.type() != "*" ? 1 : 0;
  if (media_type.subtype_without_suffix() != "*") ++n;
  return n;
}

int media_type_specificity(const ContentEntry& entry) {
  return media_type_specificity(entry.media_type);
}

void sort_content_entries(std::vector<ContentEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ContentEntry& a, const ContentEntry& b) {
    return media_type_specificity(a) > media_type_specificity(b);
  });
}

void sort_response_entries(std::vector<ResponseEntry>& entries) {
  for (size_t i = 1; i < entries.size(); ++i) {
    size_t j = i;
    int key = entries[i].status.specificity();
    while (j > 0 && entries[j - 1].status.specificity() < key) --j;
    if (j == i) continue;
    ResponseEntry moving = std::move(entries[i]);
    for (size_t k = i; k > j; --k) entries[k] = std::move(entries[k - 1]);
    entries[j] = std::move(moving);
  }
}

std::vector<ContentEntry> build_content_entries(const JsonValue& response, const JsonValue& root,
                                                SchemaDraft draft, SchemaCache* cache,
                                                LeftOutParts* left_out) {
  std::vector<ContentEntry> entries;
  const JsonValue* content = response.find("content");
  if (content == nullptr || !content->is_object()) return entries;
  for (const auto& [key, media] : content->as_object()) {
    if (!media.is_object()) continue;
    const JsonValue* schema = media.find("schema");
    if (schema == nullptr) continue;
    auto parsed = parse_media_type(key);
    if (!parsed) {
      if (left_out != nullptr) left_out->push_back({key, "it is not a media type"});
      continue;
    }
    const ContentEntry* earlier = nullptr;
    for (const ContentEntry& entry : entries) {
      if (same_media_type_essence(entry.media_type, *parsed)) earlier = &entry;
    }
    if (earlier != nullptr) {  // the earlier one stays
      if (left_out != nullptr) {
        left_out->push_back({key, "it repeats the media type " + earlier->media_type.essence});
      }
      continue;
    }
    SchemaPreparation how;
    how.hydrate_against = &root;
    // A body is converted from XML only when its media type has this entry's essence and
    // is XML; for any other entry the hints would never be read, and on descriptions whose
    // schemas reference each other densely they are the largest part of the load.
    how.xml_hints = is_xml_media_type(*parsed);
    how.untraceable_media_type = !is_traceable_media_type(*parsed);
    // A response carries the read-only properties and never the write-only ones.
    how.cleaning = SchemaCleaning::Response;
    how.premarks = [](const JsonValue& prepared, KeywordEntryMap& map) {
      mark_binary_string(prepared, map);
      mark_property_names(prepared, map);
      return true;
    };
    how.shared_premarks = [](const JsonValue& prepared, PropertyNamesReach& names,
                             KeywordEntryMap& map) {
      mark_binary_string(prepared, map);
      mark_property_names(prepared, names, map);
      return true;
    };
    how.cache = cache;
    how.cache_identity = "response";  // the pre-marks above, nothing else
    auto prepared = prepare_schema(*schema, draft, how);
    if (!prepared) {  // HydrationFailed or CompileFailed
      if (left_out != nullptr) left_out->push_back({key, parse_error_reason(prepared.error())});
      continue;
    }
    entries.push_back(ContentEntry{std::move(parsed).value(), std::move(prepared->compiled),
                                   std::move(prepared->xml_hints)});
  }
  if (entries.size() >= 2) sort_content_entries(entries);
  return entries;
}

}  // namespace vo

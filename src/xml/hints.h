// What a schema says about the XML form of its values: renamings, attributes, wrapped
// arrays and the JSON types each place may take, collected once per body schema.
#pragma once

#include <cstdint>
#include <functional>  // std::equal_to
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/random.h"  // SeededTextHash
#include "json/type_mask.h"
#include "json/value.h"

namespace vo {

struct XmlHint {
  std::optional<std::string> name;
  std::optional<std::string> prefix;
  std::optional<std::string> namespace_;
  bool attribute = false;
  bool wrapped = false;
  JsonTypeMask types = 0;
  // Set on the path of an element named by an unwrapped array's items' XML name: the
  // property (a sibling name) whose items such elements are.
  std::optional<std::string> item_of;

  bool empty() const {
    return !name && !prefix && !namespace_ && !attribute && !wrapped && types == 0 && !item_of;
  }
};

// Hint path -> hint. Paths: "" for the root, then property names, "[]" for items, "*" for
// additional properties and "allOf/0"-style pairs for combinator elements, joined by "/".
// Each map draws its own hash seed when made (a copy keeps its source's: rebuild with
// `copy_xml_hints` for a map of its own), so paths written to collide cannot make look-ups
// slow.
using XmlHints = std::unordered_map<std::string, XmlHint, SeededTextHash, std::equal_to<>>;

// The same hints in a map with a seed of its own.
XmlHints copy_xml_hints(const XmlHints& hints);

// Collects the hints of a schema whose "$ref"s point into the schema itself.
XmlHints build_xml_hints(const JsonValue& schema);

}  // namespace vo

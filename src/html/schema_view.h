// The HTML report's schema viewer: an annotated listing with valid and invalid cells per
// line, and the referenced definitions cut out of a parameter schema into listings of their
// own, linked from the "$ref" values that name them.
#pragma once

#include <cstdint>      // uint8_t, uint64_t
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <variant>      // std::variant
#include <vector>       // std::vector

#include "jcover/annotated_lines.h"  // AnnotatedLine
#include "jcover/coverage_map.h"     // KeywordEntry
#include "json/value.h"              // JsonValue

namespace vo {

struct ReferencedComponent {
  std::string name;
  std::vector<AnnotatedLine> lines;  // framed by a synthetic "{" and "}"
  uint64_t covered = 0;
  uint64_t total = 0;
};

struct SchemaView {
  // No definitions to cut out: the lines as printed.
  struct Plain {
    std::vector<AnnotatedLine> lines;
  };
  // The schema is a "$ref" to its only definition: that definition's listing.
  struct SingleRef {
    std::string name;
    std::vector<AnnotatedLine> lines;
  };
  // The schema is a "$ref" to one of several definitions: that one in the header, the
  // others as components.
  struct MultiRef {
    std::string name;
    std::vector<AnnotatedLine> lines;
    std::vector<ReferencedComponent> components;
  };
  // A schema of its own that references definitions: its lines without the definitions,
  // which follow as components.
  struct WithComponents {
    std::vector<AnnotatedLine> lines;
    std::vector<ReferencedComponent> components;
  };
  std::variant<Plain, SingleRef, MultiRef, WithComponents> shape;
};

enum class CellState : uint8_t { hit = 0, miss = 1, na = 2, empty = 3 };

struct SchemaCell {
  CellState state = CellState::empty;
  uint64_t count = 0;  // meaningful for hit
};

// "hit", "miss", "na", "empty".
std::string_view cell_state_class(CellState state);

// The valid and invalid cells of a line carrying `entry` (kNoKeywordEntry: both empty).
SchemaCell valid_cell(const KeywordEntry& entry);
SchemaCell invalid_cell(const KeywordEntry& entry);

// "l-f", "l-p", "l-n", "l-na", or "" for a row of two empty cells.
std::string_view schema_row_class(const SchemaCell& valid, const SchemaCell& invalid);
// The class of a line carrying `entry`: for a keyword, value or subschema the grade
// classify_keyword gives it (full, partial, miss); otherwise by its two cells.
std::string_view schema_row_class(const KeywordEntry& entry);

// Splits the printed lines of a schema (taken over) into its view; `schema` is the prepared
// schema value they were printed from. Never fails.
SchemaView collect_referenced_components(std::vector<AnnotatedLine> lines, const JsonValue& schema);

// Writes the view; `n` is the page's schema-view number, which keeps element ids unique.
void write_referenced_components(std::string& out, const SchemaView& view, bool with_head,
                                 uint64_t n);

// Writes one listing: the optional column head row, then one row per line.
void write_schema_viewer(std::string& out, std::span<const AnnotatedLine> lines, bool with_head,
                         uint64_t n);

}  // namespace vo

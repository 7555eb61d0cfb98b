// A schema printed as two-space-indented JSON, one line per row of the HTML report's schema
// viewer, each line with a copy of the coverage entry at the place it shows.
#pragma once

#include <cstddef>      // size_t
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "jcover/coverage_map.h"  // KeywordEntry, KeywordEntryMap
#include "json/value.h"           // JsonValue

namespace vo {

class AnnotatedLine {
 public:
  // A line that owns its text.
  AnnotatedLine(std::string text, const KeywordEntry& entry);
  // A line whose text lives in a constant that outlives every line.
  static AnnotatedLine shared(std::string_view constant_text, const KeywordEntry& entry);

  // The line with its indentation, without a line break.
  std::string_view text() const { return shared_ != nullptr ? std::string_view(shared_, shared_size_) : owned_; }
  bool owns_text() const { return shared_ == nullptr; }

  // kind is kNoKeywordEntry when the map has no entry at the line's pointer.
  KeywordEntry entry;

 private:
  AnnotatedLine() = default;
  std::string owned_;
  const char* shared_ = nullptr;
  size_t shared_size_ = 0;
};

// Prints the schema and returns the lines that are kept: lines showing annotations, vendor
// extensions, discriminators or example values (by their kind-2 entries) are dropped.
std::vector<AnnotatedLine> annotate_schema_lines(const JsonValue& schema,
                                                 const KeywordEntryMap& entries);

// Releases the lines (owned texts; shared texts are constants).
void drop_annotated_lines(std::vector<AnnotatedLine>& lines);
// Makes room by doubling, to at least four lines.
void grow_annotated_lines(std::vector<AnnotatedLine>& lines);

}  // namespace vo

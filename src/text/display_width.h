// How many columns text takes on a terminal: East Asian wide and fullwidth characters two,
// combining marks, format and control characters none, everything else one.
#pragma once

#include <cstddef>      // size_t
#include <string_view>  // std::string_view

namespace vo {

// 0, 1 or 2 columns. Control characters count 0: callers that show outside text escape
// them first, since a terminal acts on them instead of drawing them.
int code_point_width(char32_t cp);

// The sum of the code points' widths; a byte that starts no valid UTF-8 sequence counts
// one column (a terminal draws a replacement for it).
size_t display_width(std::string_view text);

// One user-visible character starting at text[pos] (pos < size): a code point together
// with the zero-width code points after it (combining marks, joiners), so that cutting text
// at cluster ends never parts a mark from its base. Returns the cluster's length in bytes
// and sets `width` to its columns.
size_t next_cluster(std::string_view text, size_t pos, size_t& width);

}  // namespace vo

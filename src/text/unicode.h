// Unicode full case folding and the White_Space property, from tables generated out of
// ICU when the library is built.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view

namespace vo {

// Appends the full case folding of UTF-8 text ("Straße" gives "strasse"); bytes that are
// not UTF-8 are copied unchanged. ASCII text folds to its lower case.
void append_case_folded(std::string_view text, std::string& out);
std::string case_fold(std::string_view text);
// Case folding of one code point into up to three; returns how many it wrote.
int case_fold_code_point(char32_t cp, char32_t out[3]);

// True when the code point has the Unicode White_Space property.
bool is_white_space(char32_t cp);
// The text without white space (Unicode White_Space) at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace vo

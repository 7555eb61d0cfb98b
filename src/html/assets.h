// The fixed style sheet, icon symbols and script written into every HTML report, so the
// page needs no file beside it. Their sources live in src/html/assets/, embedded at build.
#pragma once

#include <string_view>  // std::string_view

namespace vo {

// The rules of the page's one style element.
extern const std::string_view kHtmlStyleSheet;

// The <symbol> elements of the hidden sprite's defs element.
extern const std::string_view kHtmlIconSymbols;

// The body of the page's one script element.
extern const std::string_view kHtmlScript;

}  // namespace vo

// The HTML page handed to Python or written to a file, and the two members that pick the
// HTML, JSON or Markdown writer by a format name.
#include "python/html_report.h"

#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move

#include "html/page.h"
#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/report_files.h"
#include "python/use_flag.h"
#include "recording/coverage_state.h"
#include "reports/json_report.h"
#include "reports/markdown.h"

namespace vo::py {

// The part before "--" is the text signature that Python's inspect module reads as
// __text_signature__, with "$self" marking the bound instance; the rest becomes the docstring.
const char kGenerateReportDoc[] =
    "generate_report($self, *, format=\"html\", title=None)\n--\n\n"
    "Generate a coverage report.\n"
    "\n"
    "Args:\n"
    "    format: Output format - \"html\" (default) or \"json\"\n"
    "    title: Custom title for HTML reports\n"
    "\n"
    "Returns: Report content as a string";
const char kSaveReportDoc[] =
    "save_report($self, *, output_file=None, format=\"html\", title=None)\n--\n\n"
    "Save a coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path. Defaults based on format.\n"
    "    `format`: Output format - \"html\" (default) or \"json\"\n"
    "    `title`: Custom title for HTML reports";
// Only a text signature: the docstring that follows the "--" marker is empty.
const char kGenerateHtmlReportDoc[] = "generate_html_report($self, *, title=None)\n--\n\n";
const char kSaveHtmlReportDoc[] =
    "save_html_report($self, *, output_file=None, title=None)\n--\n\n";

namespace {

// Which writer render calls; it is chosen from the format name through kFormats, or fixed to html
// by the two HTML members.
enum class ReportFormat { html, json, markdown };

// One accepted format name, with its writer and the file save_report writes to when output_file is
// not given.
struct FormatEntry {
  std::string_view name;
  ReportFormat format;
  std::string_view default_file;
};

// Compared byte for byte: "HTML" is not a format.
constexpr FormatEntry kFormats[] = {
    {"html", ReportFormat::html, "coverage.html"},
    {"json", ReportFormat::json, "coverage.json"},
    {"markdown", ReportFormat::markdown, "coverage.md"},
};

// The count in each Signature must equal the number of its entries and the size of the `given`
// array its member hands to match_arguments; given[i] then holds the value for entry i.
constexpr Param kGenerateReportParams[] = {{"format", true, false}, {"title", true, false}};
constexpr Signature kGenerateReportSignature{"CoverageMap.generate_report()",
                                             kGenerateReportParams, 2};

constexpr Param kSaveReportParams[] = {
    {"output_file", true, false}, {"format", true, false}, {"title", true, false}};
constexpr Signature kSaveReportSignature{"CoverageMap.save_report()", kSaveReportParams, 3};

constexpr Param kGenerateHtmlParams[] = {{"title", true, false}};
constexpr Signature kGenerateHtmlSignature{"CoverageMap.generate_html_report()",
                                           kGenerateHtmlParams, 1};

constexpr Param kSaveHtmlParams[] = {{"output_file", true, false}, {"title", true, false}};
constexpr Signature kSaveHtmlSignature{"CoverageMap.save_html_report()", kSaveHtmlParams, 2};

// Not given means "html"; None and other non-str values are refused like any str argument.
bool format_argument(PyObject* value, std::string& out) {
  if (value == nullptr) {
    out = "html";
    return true;
  }
  return str_argument(value, "format", out);
}

PyObject* text_result(const std::string& text) {
  // Texts come from the description and from str arguments; surrogateescape keeps a stray
  // byte rather than failing the whole report.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                              "surrogateescape");
}

// Folds the buffered interactions into the state before it is read; a broken buffer becomes the
// panic exception, so a false result means the caller returns nullptr with an error already set.
bool flush(CoverageState& state) {
  if (auto broken = flush_interaction_buffer(state)) {
    raise_panic(*broken);
    return false;
  }
  return true;
}

// Renders one format; nullopt with the panic exception set when the description's method
// map is broken inside.
std::optional<std::string> render(const CoverageState& state, ReportFormat format,
                                  std::optional<std::string> title) {
  // Every enumerator returns inside its case; the final nullopt is reached only for a value
  // outside the three, and it comes without an exception set.
  switch (format) {
    case ReportFormat::html: {
      HtmlReportOptions options;
      options.title = std::move(title);
      auto page = render_html_report(state.spec, options);
      if (!page) {
        raise_panic(page.error());
        return std::nullopt;
      }
      // Moving out of the result hands over the page string instead of copying a whole report.
      return std::move(page).value();
    }
    case ReportFormat::json: {
      auto text = render_json_report(state.spec);
      if (!text) {
        raise_panic(text.error());
        return std::nullopt;
      }
      return std::move(text).value();
    }
    case ReportFormat::markdown: {
      // The defaults of generate_markdown_report without arguments.
      auto text = render_markdown_report(state.spec.paths, MarkdownReportOptions{});
      if (!text) {
        raise_panic(text.error());
        return std::nullopt;
      }
      return std::move(text).value();
    }
  }
  return std::nullopt;
}

// Looks the format up after the buffer was evaluated, as every report member does before
// anything can fail on the format.
const FormatEntry* find_format(const std::string& name) {
  // Linear search over three entries; "Markdown" or "md" match none and fall through to the
  // ValueError.
  for (const FormatEntry& entry : kFormats) {
    if (entry.name == name) return &entry;
  }
  set_error(PyExc_ValueError,
            "Invalid format: '" + name + "'. Supported formats: html, json, markdown");
  return nullptr;
}

}  // namespace

PyObject* generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) {
  // The steps run in a fixed order: match the arguments, check self, take exclusive use, convert
  // the values, flush, look up the format and render. A failure at any step returns nullptr before
  // the later steps run.
  return guarded([&]() -> PyObject* {
    PyObject* given[2];
    if (!match_arguments(kGenerateReportSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    // The guard lives until the lambda returns, so it covers the flush and the render.
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::string format;
    std::optional<std::string> title;
    // Short-circuit: the title is not converted when the format argument is refused, so only the
    // first bad argument reports an error.
    if (!format_argument(given[0], format) || !optional_str_argument(given[1], "title", title)) {
      return nullptr;
    }
    // The flush runs before the format lookup, so an invalid format still leaves the buffer
    // evaluated.
    if (!flush(map->contents.state)) return nullptr;
    const FormatEntry* entry = find_format(format);
    if (entry == nullptr) return nullptr;
    // The title is moved, because render takes it by value and passes it on to the HTML options.
    std::optional<std::string> text = render(map->contents.state, entry->format, std::move(title));
    if (!text) return nullptr;
    // The result is a new str reference owned by the caller.
    return text_result(*text);
  });
}

PyObject* save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kSaveReportSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> output_file;
    std::string format;
    std::optional<std::string> title;
    // The arguments are converted in signature order: output_file, then format, then title.
    if (!optional_str_argument(given[0], "output_file", output_file) ||
        !format_argument(given[1], format) || !optional_str_argument(given[2], "title", title)) {
      return nullptr;
    }
    if (!flush(map->contents.state)) return nullptr;
    const FormatEntry* entry = find_format(format);
    if (entry == nullptr) return nullptr;
    std::optional<std::string> text = render(map->contents.state, entry->format, std::move(title));
    if (!text) return nullptr;
    // An explicit output_file wins; otherwise the entry's default is used, so format="json" with
    // no output_file writes coverage.json in the current directory.
    const std::string path = output_file ? *output_file : std::string(entry->default_file);
    // A failed write returns nullptr, so no None is returned when nothing was saved.
    if (!save_report_text(path, *text)) return nullptr;
    // Returns a new reference to None.
    Py_RETURN_NONE;
  });
}

PyObject* generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    // Takes only title, so neither the format argument nor the format lookup is involved.
    if (!match_arguments(kGenerateHtmlSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> title;
    if (!optional_str_argument(given[0], "title", title)) return nullptr;
    if (!flush(map->contents.state)) return nullptr;
    // Always HTML, whatever format names kFormats holds.
    std::optional<std::string> text =
        render(map->contents.state, ReportFormat::html, std::move(title));
    if (!text) return nullptr;
    return text_result(*text);
  });
}

PyObject* save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[2];
    if (!match_arguments(kSaveHtmlSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> output_file;
    std::optional<std::string> title;
    if (!optional_str_argument(given[0], "output_file", output_file) ||
        !optional_str_argument(given[1], "title", title)) {
      return nullptr;
    }
    if (!flush(map->contents.state)) return nullptr;
    std::optional<std::string> text =
        render(map->contents.state, ReportFormat::html, std::move(title));
    if (!text) return nullptr;
    // kFormats[0] is the html entry, so the default is coverage.html; this depends on html staying
    // first in kFormats.
    const std::string path = output_file ? *output_file : std::string(kFormats[0].default_file);
    if (!save_report_text(path, *text)) return nullptr;
    Py_RETURN_NONE;
  });
}

}  // namespace vo::py

// Report texts handed to Python or written to files: the JSON and Markdown members of
// CoverageMap, their option conversion, and the checked file writer every saved report uses.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

namespace vo::py {

// ---- the file writer (no Python inside) ----

enum class ReportFileStage : uint8_t { Create = 0, Write = 1, Flush = 2 };

struct ReportFileError {
  ReportFileStage stage = ReportFileStage::Create;
  std::string detail;  // the system's description, " (os error ", the number and ")"
};

// Creates or truncates the file (0o666 before the umask; no directory is created) and writes
// the text's bytes in full. Every write and the close are checked: a text of 8192 bytes or
// more fails as Write, a shorter one as Flush, and a failed close as Flush, so a report
// never ends up silently truncated.
std::optional<ReportFileError> write_report_file(const std::string& path, std::string_view text);

// "Failed to create file {}: {}", "Failed to write to file {}: {}" or "Failed to flush data
// to file {}: {}" with the path as used and the error's detail.
std::string report_file_error_message(const std::string& path, const ReportFileError& error);

// Writes the file; false with OSError set (the message above) when it fails.
bool save_report_text(const std::string& path, std::string_view text);

// ---- argument conversion shared by the report members ----

// None (or not given) gives nothing; a list or tuple of str gives their texts. A single str
// or any other object is refused with TypeError naming the argument.
bool optional_str_list_argument(PyObject* value, const char* name,
                                std::optional<std::vector<std::string>>& out);

// ---- members of CoverageMap and their docstrings ----

PyObject* generate_json_report(PyObject* self, PyObject* unused);
PyObject* save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames);
PyObject* generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames);
PyObject* save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames);
extern const char kGenerateJsonReportDoc[];
extern const char kSaveJsonReportDoc[];
extern const char kGenerateMarkdownReportDoc[];
extern const char kSaveMarkdownReportDoc[];

}  // namespace vo::py

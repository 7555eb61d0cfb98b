// generate/save members of the JSON report and the Markdown comment, their option
// conversion, and the report-file writer that checks every write and the close.
#include "python/report_files.h"

#include <fcntl.h>   // open, O_WRONLY, O_CREAT, O_TRUNC, O_CLOEXEC
#include <unistd.h>  // write, close

#include <algorithm>  // std::min
#include <cerrno>     // errno, EINTR
#include <cstring>    // strerror_r
#include <string>     // std::to_string
#include <utility>    // std::move

#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/use_flag.h"
#include "recording/coverage_state.h"
#include "reports/json_report.h"
#include "reports/markdown.h"

namespace vo::py {

const char kGenerateJsonReportDoc[] = "generate_json_report($self)\n--\n\n";
const char kSaveJsonReportDoc[] = "save_json_report($self, *, output_file=None)\n--\n\n";
const char kGenerateMarkdownReportDoc[] =
    "generate_markdown_report($self, *, report_url=None, weak_threshold=None, "
    "is_pull_request=False, sub_text=None, columns=None)\n--\n\n"
    "Generate a Markdown coverage report.\n"
    "\n"
    "Args:\n"
    "    `report_url`: Optional URL to link to the full HTML report\n"
    "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged "
    "(0.0\xe2\x80\x93" "1.0, default 1.0)\n"
    "    `columns`: List of columns to include (default: all). Valid values: parameters, "
    "keywords, responses, examples\n"
    "\n"
    "Returns: Markdown report content as a string";
const char kSaveMarkdownReportDoc[] =
    "save_markdown_report($self, *, output_file=None, report_url=None, weak_threshold=None, "
    "is_pull_request=False, sub_text=None, columns=None)\n--\n\n";

namespace {

// Texts of 8192 bytes or more bypass the write buffer; they fail as a write, shorter ones
// as the flush that sends the buffer.
constexpr size_t kWriteBufferSize = 8192;
// One write call moves at most this much; the kernel caps a call near 2 GiB anyway.
constexpr size_t kWriteChunk = size_t{1} << 30;

constexpr std::string_view kDefaultJsonFile = "coverage.json";
constexpr std::string_view kDefaultMarkdownFile = "coverage.md";

std::string os_error_detail(int number) {
  char buffer[256];
  // The GNU form returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(number) + ")";
}

ReportFileError file_error(ReportFileStage stage, int number) {
  return ReportFileError{stage, os_error_detail(number)};
}

// Writes every byte or reports the error; a call that writes nothing is a failure rather
// than a loop that never ends.
std::optional<ReportFileError> write_all(int fd, std::string_view bytes, ReportFileStage stage) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteChunk));
    if (written < 0) {
      if (errno == EINTR) continue;
      return file_error(stage, errno);
    }
    if (written == 0) return ReportFileError{stage, "failed to write whole buffer"};
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return std::nullopt;
}

// ---- argument conversion ----

// None or not given keeps `out`; otherwise the interpreter's float conversion.
bool float_argument(PyObject* value, const char* name, double& out) {
  if (value == nullptr || value == Py_None) return true;
  const double converted = PyFloat_AsDouble(value);
  if (converted == -1.0 && PyErr_Occurred() != nullptr) {
    rename_argument_error(name);
    return false;
  }
  out = converted;
  return true;
}

// The quoted form of a refused column: double quotes around it, the usual escapes for
// quotes, backslashes, tab, CR, LF and NUL, and \u{..} for every other control character.
std::string quoted_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t length = 1;
    // C1 controls arrive as the two bytes C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        length = 2;
      }
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (code < 0x20 || code == 0x7F || length == 2) {
          out += "\\u{";
          if (code >= 0x10) out += kHex[code >> 4];
          out += kHex[code & 0xF];
          out += "}";
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length - 1;
  }
  out += "\"";
  return out;
}

// The column set of the Markdown members; false with ValueError set for an empty list or
// an unknown name (the first one).
bool parse_report_columns(const std::optional<std::vector<std::string>>& names, ReportColumns& out) {
  const std::string all = report_column_names(ReportColumns{});
  if (!names) {
    out = ReportColumns{};
    return true;
  }
  if (names->empty()) {
    set_error(PyExc_ValueError, "columns must not be empty. Valid columns: " + all);
    return false;
  }
  out = ReportColumns{0};
  for (const std::string& name : *names) {
    std::optional<ReportColumn> column = report_column_from_name(name);
    if (!column) {
      set_error(PyExc_ValueError, "unknown column: " + quoted_text(name) + ". Valid columns: " + all);
      return false;
    }
    out.add(*column);
  }
  return true;
}

PyObject* text_result(const std::string& text) {
  // Every text comes from a description or a str; surrogateescape keeps a stray byte
  // rather than failing the whole report.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

// ---- the Markdown members ----

struct MarkdownArguments {
  std::optional<std::string> output_file;  // save only
  MarkdownReportOptions options;
};

constexpr Param kGenerateMarkdownParams[] = {
    {"report_url", true, false}, {"weak_threshold", true, false}, {"is_pull_request", true, false},
    {"sub_text", true, false},   {"columns", true, false},
};
constexpr Signature kGenerateMarkdownSignature{"CoverageMap.generate_markdown_report()",
                                               kGenerateMarkdownParams, 5};

constexpr Param kSaveMarkdownParams[] = {
    {"output_file", true, false}, {"report_url", true, false}, {"weak_threshold", true, false},
    {"is_pull_request", true, false}, {"sub_text", true, false}, {"columns", true, false},
};
constexpr Signature kSaveMarkdownSignature{"CoverageMap.save_markdown_report()", kSaveMarkdownParams, 6};

constexpr Param kSaveJsonParams[] = {{"output_file", true, false}};
constexpr Signature kSaveJsonSignature{"CoverageMap.save_json_report()", kSaveJsonParams, 1};

// Converts the five option arguments (report_url, weak_threshold, is_pull_request,
// sub_text, columns) in signature order, then checks the column names.
bool markdown_options(PyObject* const* given, MarkdownReportOptions& options) {
  std::optional<std::vector<std::string>> columns;
  if (!optional_str_argument(given[0], "report_url", options.report_url) ||
      !float_argument(given[1], "weak_threshold", options.weak_threshold) ||
      !flag_argument(given[2], "is_pull_request", options.is_pull_request) ||
      !optional_str_argument(given[3], "sub_text", options.sub_text) ||
      !optional_str_list_argument(given[4], "columns", columns)) {
    return false;
  }
  return parse_report_columns(columns, options.columns);
}

// Evaluates what is buffered and renders the comment; nullopt with an error set.
std::optional<std::string> markdown_text(CoverageState& state, const MarkdownReportOptions& options) {
  if (auto broken = flush_interaction_buffer(state)) {
    raise_panic(*broken);
    return std::nullopt;
  }
  auto text = render_markdown_report(state.spec.paths, options);
  if (!text) {
    raise_panic(text.error());
    return std::nullopt;
  }
  return std::move(text).value();
}

std::optional<std::string> json_text(CoverageState& state) {
  if (auto broken = flush_interaction_buffer(state)) {
    raise_panic(*broken);
    return std::nullopt;
  }
  auto text = render_json_report(state.spec);
  if (!text) {
    raise_panic(text.error());
    return std::nullopt;
  }
  return std::move(text).value();
}

}  // namespace

std::optional<ReportFileError> write_report_file(const std::string& path, std::string_view text) {
  // The system call would silently end the name at the first NUL.
  if (path.find('\0') != std::string::npos) {
    return ReportFileError{ReportFileStage::Create, "file name contained an unexpected NUL byte"};
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return file_error(ReportFileStage::Create, errno);

  std::optional<ReportFileError> failure = write_all(
      fd, text, text.size() >= kWriteBufferSize ? ReportFileStage::Write : ReportFileStage::Flush);
  // A failed close can be the first sign of lost data (NFS, quotas); it counts like a failed
  // flush. The descriptor is released whatever close reports, so it is never retried.
  if (::close(fd) != 0 && !failure) failure = file_error(ReportFileStage::Flush, errno);
  return failure;
}

std::string report_file_error_message(const std::string& path, const ReportFileError& error) {
  std::string message;
  switch (error.stage) {
    case ReportFileStage::Create: message = "Failed to create file "; break;
    case ReportFileStage::Write: message = "Failed to write to file "; break;
    case ReportFileStage::Flush: message = "Failed to flush data to file "; break;
  }
  message += path;
  message += ": ";
  message += error.detail;
  return message;
}

bool save_report_text(const std::string& path, std::string_view text) {
  std::optional<ReportFileError> failure = write_report_file(path, text);
  if (!failure) return true;
  set_error(PyExc_OSError, report_file_error_message(path, *failure));
  return false;
}

bool optional_str_list_argument(PyObject* value, const char* name,
                                std::optional<std::vector<std::string>>& out) {
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  if (!PyList_Check(value) && !PyTuple_Check(value)) {
    raise_wrong_type(value, "Sequence");
    rename_argument_error(name);
    return false;
  }
  // A snapshot, so that a list changed while its items are read cannot move under us.
  PyRef items(PySequence_Fast(value, "expected a sequence"));
  if (!items) {
    rename_argument_error(name);
    return false;
  }
  std::vector<std::string> texts;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
  texts.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    std::string text;
    if (!str_argument(PySequence_Fast_GET_ITEM(items.get(), i), name, text)) return false;
    texts.push_back(std::move(text));
  }
  out = std::move(texts);
  return true;
}

PyObject* generate_json_report(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> text = json_text(map->contents.state);
    if (!text) return nullptr;
    return text_result(*text);
  });
}

PyObject* save_json_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    if (!match_arguments(kSaveJsonSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> output_file;
    if (!optional_str_argument(given[0], "output_file", output_file)) return nullptr;
    std::optional<std::string> text = json_text(map->contents.state);
    if (!text) return nullptr;
    const std::string path = output_file ? *output_file : std::string(kDefaultJsonFile);
    if (!save_report_text(path, *text)) return nullptr;
    Py_RETURN_NONE;
  });
}

PyObject* generate_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[5];
    if (!match_arguments(kGenerateMarkdownSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    MarkdownReportOptions options;
    if (!markdown_options(given, options)) return nullptr;
    std::optional<std::string> text = markdown_text(map->contents.state, options);
    if (!text) return nullptr;
    return text_result(*text);
  });
}

PyObject* save_markdown_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[6];
    if (!match_arguments(kSaveMarkdownSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<std::string> output_file;
    if (!optional_str_argument(given[0], "output_file", output_file)) return nullptr;
    MarkdownReportOptions options;
    if (!markdown_options(given + 1, options)) return nullptr;
    std::optional<std::string> text = markdown_text(map->contents.state, options);
    if (!text) return nullptr;
    const std::string path = output_file ? *output_file : std::string(kDefaultMarkdownFile);
    if (!save_report_text(path, *text)) return nullptr;
    Py_RETURN_NONE;
  });
}

}  // namespace vo::py

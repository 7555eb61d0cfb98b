// Small helpers the fuzz targets share: a reader that splits one fuzz input into the pieces
// a target needs, and the check that turns a broken invariant into a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Stops the run when an invariant fails. Under libFuzzer the abort is a crash whose input is
// saved; under the replay main it fails the ctest case. Active in every build type.
#define VO_FUZZ_CHECK(cond)                                                              \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace vo::fuzz {

// Consumes a fuzz input from the front. Every read is bounded by what is left, and reading
// past the end gives zeros and empty texts, so any byte string splits into something.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size)
      : rest_(size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size)) {}

  bool empty() const { return rest_.empty(); }
  size_t size() const { return rest_.size(); }

  // One byte, or 0 at the end.
  uint8_t byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The text up to the next `separator` (which is consumed), or the whole rest.
  std::string_view until(char separator) {
    size_t at = rest_.find(separator);
    std::string_view piece = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return piece;
  }

  // Everything left.
  std::string_view rest() {
    std::string_view all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::string_view rest_;
};

// True when the text holds a character that YAML 1.1, and so libyaml, reads as a line break
// where JSON and YAML 1.2 see an ordinary character: NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
// Inside a quoted scalar libyaml folds them, so such a text reads differently as YAML.
inline bool has_yaml11_line_break(std::string_view text) {
  return text.find("\xC2\x85") != std::string_view::npos ||
         text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// The input as a text view (no copy).
inline std::string_view as_text(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace vo::fuzz

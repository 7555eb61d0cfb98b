// The public test data that lies beside the repository: its paths, the shared API
// descriptions, and reading a JSON or YAML document from it.
#include "support/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "json/reader.h"
#include "support/files.h"
#include "yaml/reader.h"

namespace vo::test_support {

namespace fs = std::filesystem;

// The largest shared documents nest well below this; the readers do not recurse.
constexpr size_t kDocumentDepth = 1024;

fs::path shared_data(std::string_view relative) {
  return fs::path(VO_SHARED_DATA_DIR) / relative;
}

std::vector<fs::path> shared_descriptions() {
  std::vector<fs::path> out;
  const fs::path dir = shared_data("openapi");
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml") out.push_back(it->path());
  }
  // An empty list would let every test over the descriptions pass on nothing.
  EXPECT_FALSE(error || out.empty()) << "no API descriptions in " << dir;
  std::sort(out.begin(), out.end());
  return out;
}

JsonValue read_document(const fs::path& path) {
  const std::string text = read_file(path);
  if (path.extension() == ".json") {
    auto parsed = parse_json(text, kDocumentDepth);
    if (parsed.ok()) return std::move(parsed).value();
    ADD_FAILURE() << path << ": " << parsed.error().text();
  } else {
    auto parsed = parse_yaml(text, kDocumentDepth);
    if (parsed.ok()) return std::move(parsed).value();
    ADD_FAILURE() << path << ": " << parsed.error().text();
  }
  return JsonValue();
}

}  // namespace vo::test_support

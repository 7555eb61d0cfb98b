// The public test data that lies beside the repository: its paths, the shared API
// descriptions, and reading a JSON or YAML document from it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vo::test_support {

// A path inside the shared data folder; the folder itself for "".
std::filesystem::path shared_data(std::string_view relative = {});

// The API descriptions of the shared data (".json", ".yaml" and ".yml" files of its
// "openapi" folder), sorted by path.
std::vector<std::filesystem::path> shared_descriptions();

// A document read with the JSON reader for a ".json" file and the YAML reader otherwise.
// One that does not read fails the running test, naming the file, and gives null.
JsonValue read_document(const std::filesystem::path& path);

}  // namespace vo::test_support

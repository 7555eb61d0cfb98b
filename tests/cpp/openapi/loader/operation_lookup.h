// The operation a loaded description holds under a path template and method, for tests that
// read what the load built; a missing one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "openapi/loader.h"
#include "openapi/operations.h"

namespace vo {

inline const Operation& op_of(const ApiSpec& spec, std::string_view key, HttpMethod method) {
  auto index = find_path_index(spec.paths, key);
  EXPECT_TRUE(index.has_value()) << key;
  const Operation* op = find_operation(spec.paths.entries[*index].item, method);
  EXPECT_NE(op, nullptr) << key;
  return *op;
}

}  // namespace vo

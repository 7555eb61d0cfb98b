// Helpers shared by the XML tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace vo {

inline JsonValue json(std::string_view text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : JsonValue();
}

inline std::string compact(const JsonValue& v) { return write_json(v); }

}  // namespace vo

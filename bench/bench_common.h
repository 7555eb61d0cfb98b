// What the C++ benchmark programs share: reading a whole file and a suffix test.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace bench {

// The file's bytes in out; false when it cannot be opened (out is then left as it was).
inline bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

inline bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace bench

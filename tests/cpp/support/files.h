// Files of a test: reading one whole, and a temporary directory that cleans up after itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vo::test_support {

// The bytes of a file; a file that cannot be opened fails the running test and gives "".
std::string read_file(const std::filesystem::path& path);

// A fresh directory under the system's temporary folder, removed with all it holds when the
// object goes. The directory's name is unique, so tests running at once never share one.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing "/"; "" if it could not be made (the test has failed).
  const std::string& path() const { return path_; }

  // Writes the bytes to a file at a path relative to the directory, making the folders on
  // the way; returns the file's full path.
  std::string write(std::string_view relative, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace vo::test_support

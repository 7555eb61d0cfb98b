// Reading description files (regular files only, capped), lossy UTF-8 decoding and the
// yaml-first file-name rule.
#include "fetch/source_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>  // mkfifo

#include <filesystem>
#include <string>

#include "support/files.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

TEST(HasYamlExtension, Table) {
  struct Case {
    const char* path;
    bool yaml;
  };
  const Case cases[] = {
      {"spec.yaml", true},        {"spec.yml", true},         {"/a/b/spec.yaml", true},
      {"dir/spec.yaml/", true},   {"dir/spec.yaml/.", true},  {"./spec.yml", true},
      {"x.tar.yaml", true},       {"spec.YAML", false},       {"spec.Yml", false},
      {"spec.yaml.bak", false},   {"spec.json", false},       {".yaml", false},
      {"dir/.yml", false},        {"spec.", false},           {"yaml", false},
      {"spec.yaml/..", false},    {"..", false},              {".", false},
      {"/", false},               {"", false},                {"/a/spec.y%61ml", false},
      {"dir.yaml/spec", false},   {"..yaml", true},
  };
  for (const Case& c : cases) EXPECT_EQ(has_yaml_extension(c.path), c.yaml) << c.path;
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                      // truncated three-byte sequence: one replacement
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate: each byte on its own
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

class ReadTextFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    return temp.write(name, bytes);
  }
  test_support::TempDir temp;
  const fs::path dir{temp.path()};
};

TEST_F(ReadTextFile, ReadsTheWholeFile) {
  const std::string big(300000, 'z');
  auto r = read_text_file(write("big.json", big));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, big);
  auto empty = read_text_file(write("empty.json", ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST_F(ReadTextFile, Errors) {
  auto missing = read_text_file((dir / "missing.json").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

  auto missing_dir = read_text_file((dir / "nowhere" / "spec.json").string());
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_TRUE(missing_dir.error().not_found);

  auto directory = read_text_file(dir.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_FALSE(directory.error().not_found);
  EXPECT_EQ(directory.error().text, "Is a directory (os error 21)");

  auto nul = read_text_file(std::string("spec\0.json", 10));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text, "file name contained an unexpected NUL byte");

  auto latin1 = read_text_file(write("latin1.json", "{\"caf\xE9\": 1}"));
  ASSERT_FALSE(latin1.ok());
  EXPECT_FALSE(latin1.error().not_found);
  EXPECT_EQ(latin1.error().text, "stream did not contain valid UTF-8");

  // Through a regular file used as a directory.
  auto not_dir = read_text_file(write("plain", "x") + "/spec.json");
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().text, "Not a directory (os error 20)");
}

// Only regular files are read, and none past the cap; nothing here may block or run on.
TEST_F(ReadTextFile, OnlyRegularFilesWithinTheCap) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    size_t cap;
    const char* error;  // nullptr: read whole
  };
  const Case cases[] = {
      {write("ten.json", "0123456789"), 10, nullptr},
      {write("eleven.json", "0123456789a"), 10, "the file is larger than 10 bytes"},
      {write("big.json", std::string(size_t{1} << 20, ' ')), size_t{1} << 20, nullptr},
      {write("bigger.json", std::string((size_t{1} << 20) + 1, ' ')), size_t{1} << 20,
       "the file is larger than 1 MiB"},
      {fifo, 1 << 20, "not a regular file"},
      {"/dev/zero", 1 << 20, "not a regular file"},
      {"/dev/null", 1 << 20, "not a regular file"},
      {dir.string(), 1 << 20, "Is a directory (os error 21)"},
      // A regular file whose size says 0 but which holds text: the size is a hint only.
      {"/proc/self/status", 16, "the file is larger than 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = read_regular_file(c.path, c.cap);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r->size(), fs::file_size(c.path));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, c.error);
      EXPECT_FALSE(r.error().not_found);
      EXPECT_FALSE(r.error().interrupted);
    }
  }
  auto status = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->rfind("Name:", 0), 0u);
}

TEST_F(ReadTextFile, DescriptionCapIs256MiB) {
  const std::string sparse = write("sparse.json", "");
  fs::resize_file(sparse, kMaxDescriptionFileBytes + 1);
  auto r = read_text_file(sparse);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "the file is larger than 256 MiB");
}

}  // namespace
}  // namespace vo

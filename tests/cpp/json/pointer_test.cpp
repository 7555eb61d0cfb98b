// JSON Pointer: escaping, splitting, joining and look-up.
#include "json/pointer.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace vo {
namespace {

// Escaping turns "~" into "~0" and "/" into "~1". join_pointer escapes the token and adds a
// leading "/", so an empty base gives "/properties".
TEST(JsonPointer, EscapeAndJoin) {
  EXPECT_EQ(escape_pointer_token("a/b~c"), "a~1b~0c");
  EXPECT_EQ(join_pointer("", "properties"), "/properties");
  EXPECT_EQ(join_pointer("/properties", "a/b~c"), "/properties/a~1b~0c");
  // One pass: a "~1" already in the name is not read as an escape.
  EXPECT_EQ(join_pointer("/p", "~1"), "/p/~01");
  // An empty token still adds its slash: "/p/" points at the member with the empty name under p.
  EXPECT_EQ(join_pointer("/p", ""), "/p/");
}

// Unescaping is likewise a single pass: "~01" becomes "~1", not "/". A "~" followed by anything
// other than 0 or 1, or at the end, gives a false result.
TEST(JsonPointer, UnescapeAndSplit) {
  EXPECT_EQ(unescape_pointer_token("a~1b~0c~01"), "a/b~c~1");
  EXPECT_FALSE(unescape_pointer_token("a~2"));
  EXPECT_FALSE(unescape_pointer_token("a~"));
  // "" has no tokens and is the whole document. "/" is one empty token. Any non-empty pointer not
  // starting with "/" is refused, as is a token with a bad escape.
  EXPECT_EQ(split_pointer(""), std::vector<std::string>{});
  EXPECT_EQ(split_pointer("/"), std::vector<std::string>{""});
  EXPECT_EQ(split_pointer("/a~1b//0"), (std::vector<std::string>{"a/b", "", "0"}));
  EXPECT_FALSE(split_pointer("a/b"));
  EXPECT_FALSE(split_pointer("/a~x"));
}

// Array tokens must be plain decimal indices within range. "-", a leading zero, a sign, an index
// past the end and one too large to represent all find nothing, as does stepping into a string.
TEST(JsonPointer, LookUp) {
  // The examples of RFC 6901, section 5.
  auto doc = parse_json(R"({"foo": ["bar", "baz"], "": 0, "a/b": 1, "c%d": 2, "e^f": 3,
                            "g|h": 4, "i\\j": 5, "k\"l": 6, " ": 7, "m~n": 8})");
  ASSERT_TRUE(doc.ok());
  struct Case {
    const char* pointer;
    const char* value;  // compact JSON, or nullptr when absent
  } cases[] = {
      {"", nullptr},  // checked separately
      {"/foo", R"(["bar","baz"])"}, {"/foo/0", R"("bar")"}, {"/", "0"}, {"/a~1b", "1"},
      {"/c%d", "2"}, {"/e^f", "3"}, {"/g|h", "4"}, {"/i\\j", "5"}, {"/k\"l", "6"},
      {"/ ", "7"}, {"/m~0n", "8"},
      {"/foo/2", nullptr}, {"/foo/-", nullptr}, {"/foo/01", nullptr}, {"/foo/+1", nullptr},
      {"/foo/0/x", nullptr}, {"/nope", nullptr}, {"foo", nullptr}, {"/m~2n", nullptr},
      {"/foo/99999999999999999999999", nullptr},
  };
  // The empty pointer returns the document itself; the addresses are compared, not the contents.
  EXPECT_EQ(pointer_get(*doc, ""), &*doc);
  for (const Case& c : cases) {
    // The "" row is skipped because its answer is the document, not absent.
    if (c.pointer[0] == '\0') continue;
    const JsonValue* v = pointer_get(*doc, c.pointer);
    if (c.value == nullptr) {
      EXPECT_EQ(v, nullptr) << c.pointer;
    } else {
      ASSERT_NE(v, nullptr) << c.pointer;
      EXPECT_EQ(write_json(*v), c.value) << c.pointer;
    }
  }
  // pointer_get_mut gives write access in place; the assignment is visible through the document
  // afterwards.
  JsonValue* m = pointer_get_mut(*doc, "/foo/1");
  ASSERT_NE(m, nullptr);
  *m = JsonValue("qux");
  EXPECT_EQ(write_json(*pointer_get(*doc, "/foo")), R"(["bar","qux"])");
}

}  // namespace
}  // namespace vo

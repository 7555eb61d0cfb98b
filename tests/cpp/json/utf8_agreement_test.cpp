// The JSON reader keeps its own inlined UTF-8 check for speed; it must accept exactly the
// byte sequences that the text library calls UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "text/utf8.h"

namespace vo {
namespace {

TEST(JsonReaderUtf8, AgreesWithTheTextLibrary) {
  // Every non-ASCII lead byte, followed by bytes at the edges of the continuation ranges
  // (and ASCII that JSON strings allow, so that only UTF-8 can decide).
  const unsigned char edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  int checked = 0;
  auto check = [&checked](const std::string& bytes) {
    EXPECT_EQ(parse_json("\"" + bytes + "\"").ok(), is_utf8(bytes)) << std::hex
        << static_cast<int>(static_cast<unsigned char>(bytes[0])) << " length " << bytes.size();
    ++checked;
  };
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string l(1, static_cast<char>(lead));
    check(l);
    for (unsigned char b1 : edges) {
      const std::string l1 = l + static_cast<char>(b1);
      check(l1);
      for (unsigned char b2 : edges) {
        const std::string l2 = l1 + static_cast<char>(b2);
        check(l2);
        for (unsigned char b3 : edges) check(l2 + static_cast<char>(b3));
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

}  // namespace
}  // namespace vo

// The multipart splitter: whole walks over small bodies, dumped one step per item, and the
// part header parser on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "recording/multipart.h"

namespace vo {
namespace {

std::string opt(const std::optional<std::string_view>& text) {
  return text ? "'" + std::string(*text) + "'" : "~";
}

// One walk to its end or first error, each step in a compact form:
// "part(name,filename,content type,body)" ... then "END" or "E<code>". The body is copied
// into a buffer of exactly its length so that the sanitizer sees any read past it.
std::string walk(std::string_view body, std::string_view boundary) {
  // The view built here spans exactly body.size() bytes, so the reader cannot legally reach the
  // one extra byte allocated for an empty body.
  std::unique_ptr<char[]> exact(new char[body.size() + 1]);
  std::memcpy(exact.get(), body.data(), body.size());
  // The last field is the reader's position; starting at 0 makes the walk begin at the first byte,
  // so any preamble before the first delimiter is the splitter's to skip.
  MultipartReader reader{std::string_view(exact.get(), body.size()), boundary, 0};
  std::string out;
  // Capping the walk at 100 steps turns a reader that stops advancing into a visible "TOO MANY
  // STEPS" result instead of a hung test.
  for (int steps = 0; steps < 100; ++steps) {
    MultipartStep step = next_multipart_part(reader);
    if (std::holds_alternative<MultipartEnd>(step)) {
      // Once ended, it stays ended.
      EXPECT_TRUE(std::holds_alternative<MultipartEnd>(next_multipart_part(reader)));
      return out + "END";
    }
    // The error is printed as its enum's integer value, so expectations such as "E3" in the case
    // table depend on the enumerators' declared order.
    if (auto* error = std::get_if<MultipartError>(&step)) {
      return out + "E" + std::to_string(static_cast<int>(*error));
    }
    // Any step that is neither an end nor an error is taken to be a part; std::get would throw if
    // the variant held some other alternative.
    const MultipartPart& part = std::get<MultipartPart>(step);
    out += "part(" + opt(part.name) + "," + opt(part.filename) + "," + opt(part.content_type()) +
           ",'" + std::string(part.body) + "') ";
  }
  return out + "TOO MANY STEPS";
}

// Builds one complete header line ending in CRLF; callers add the blank line that ends the header
// block.
std::string disposition(std::string_view params) {
  return "Content-Disposition: form-data; " + std::string(params) + "\r\n";
}

struct WalkCase {
  const char* what;
  std::string body;
  std::string boundary;
  std::string expected;
};

// A delimiter line, one header, the blank line, and content "1" followed by the CRLF that the next
// delimiter claims; it carries no closing delimiter, so each case appends its own.
const std::string kPartA = "--XyZ\r\n" + disposition("name=\"a\"") + "\r\n1\r\n";

TEST(MultipartSplitter, Walks) {
  // One Content-Disposition line plus X-0 through X-30 makes 32 header lines, so thirty_two ends
  // the block at 32 lines and thirty_three adds a 33rd; the table expects the first to parse and
  // the second to give E3.
  std::string many_headers = "--XyZ\r\n" + disposition("name=a");
  for (int i = 0; i < 31; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  const std::string thirty_two = many_headers + "\r\nc\r\n--XyZ--";
  const std::string thirty_three = many_headers + "X-last: v\r\n\r\nc\r\n--XyZ--";
  // At 200 bytes this boundary is far longer than the 4-byte body "--ab" it is paired with, and
  // long enough to test delimiter matching beyond short boundaries.
  const std::string long_boundary(200, 'b');

  // The CRLF before a delimiter belongs to the delimiter rather than the content. For example,
  // content "ab\r\n\r\n" comes out as 'ab\r\n', and "1\r\n-" appears when a third dash precedes
  // "--XyZ".
  const WalkCase cases[] = {
      {"one part, then the closing delimiter", kPartA + "--XyZ--\r\n", "XyZ",
       "part('a',~,~,'1') END"},
      {"preamble skipped, epilogue never read", "pre\r\n" + kPartA + "--XyZ--\r\n\x01 junk",
       "XyZ", "part('a',~,~,'1') END"},
      {"blanks before the delimiter line's CRLF",
       "--XyZ  \t\r\n" + disposition("name=a") + "\r\n1\r\n--XyZ--", "XyZ",
       "part('a',~,~,'1') END"},
      {"delimiter followed by other text", "--XyZ x\r\n" + disposition("name=a") + "\r\n1\r\n",
       "XyZ", "E1"},
      {"body ends right after a delimiter", "--XyZ", "XyZ", "E1"},
      {"body ends in the delimiter and one dash", "--XyZ-", "XyZ", "E1"},
      {"no closing delimiter loses the last part",
       kPartA + "--XyZ\r\n" + disposition("name=b") + "\r\n2\r\n", "XyZ",
       "part('a',~,~,'1') E0"},
      {"delimiter in mid-line ends the content",
       "--XyZ\r\n" + disposition("name=a") + "\r\nab--XyZ--", "XyZ", "part('a',~,~,'ab') END"},
      {"content ending in two CRLFs loses only the last",
       "--XyZ\r\n" + disposition("name=a") + "\r\nab\r\n\r\n--XyZ--", "XyZ",
       "part('a',~,~,'ab\r\n') END"},
      {"empty content", "--XyZ\r\n" + disposition("name=a") + "\r\n--XyZ--", "XyZ",
       "part('a',~,~,'') END"},
      {"only a Content-Type header",
       "--XyZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XyZ--", "XyZ", "E5"},
      {"Content-Disposition twice: the first counts",
       "--XyZ\r\n" + disposition("name=first") + disposition("name=second") +
           "\r\n1\r\n--XyZ--",
       "XyZ", "part('first',~,~,'1') END"},
      {"no header line, a blank line follows later", "--XyZ\r\n\r\nabc\r\n\r\n--XyZ--", "XyZ",
       "E5"},
      {"no header line and no blank line anywhere", "--XyZ\r\n\r\nabc--XyZ--", "XyZ", "E2"},
      {"fewer than four bytes after the delimiter line", "--XyZ\r\nab", "XyZ", "E2"},
      {"quoted value cut at its semicolon",
       "--XyZ\r\n" + disposition("name=\"a;b\"") + "\r\n1\r\n--XyZ--", "XyZ",
       "part('a',~,~,'1') END"},
      {"doubled quotes stripped",
       "--XyZ\r\n" + disposition("name=\"\"a\"\"") + "\r\n1\r\n--XyZ--", "XyZ",
       "part('a',~,~,'1') END"},
      {"keys are case-sensitive",
       "--XyZ\r\n" + disposition("NAME=a; Name=b") + "\r\n1\r\n--XyZ--", "XyZ",
       "part(~,~,~,'1') END"},
      {"name= alone gives an empty name",
       "--XyZ\r\n" + disposition("name=") + "\r\n1\r\n--XyZ--", "XyZ", "part('',~,~,'1') END"},
      {"filename, and filename* ignored",
       "--XyZ\r\n" + disposition("name=f; filename=\"x.txt\"; filename*=UTF-8''y.txt") +
           "\r\n1\r\n--XyZ--",
       "XyZ", "part('f','x.txt',~,'1') END"},
      {"only filename*", "--XyZ\r\n" + disposition("name=f; filename*=UTF-8''y.txt") +
                             "\r\n1\r\n--XyZ--",
       "XyZ", "part('f',~,~,'1') END"},
      {"header names in any case",
       "--XyZ\r\nCONTENT-DISPOSITION: form-data; name=a\r\ncontent-type:  text/plain \r\n\r\n"
       "1\r\n--XyZ--",
       "XyZ", "part('a',~,'text/plain','1') END"},
      {"32 header lines", thirty_two, "XyZ", "part('a',~,~,'c') END"},
      {"33 header lines", thirty_three, "XyZ", "E3"},
      {"Content-Disposition not UTF-8",
       "--XyZ\r\nContent-Disposition: form-data; name=\xff\r\n\r\n1\r\n--XyZ--", "XyZ", "E4"},
      {"Content-Type not UTF-8 is decoded",
       "--XyZ\r\n" + disposition("name=a") + "Content-Type: a/\xff\r\n\r\n1\r\n--XyZ--", "XyZ",
       "part('a',~,'a/\xef\xbf\xbd','1') END"},
      {"control bytes in a header value neither stop the walk nor spoil the name",
       "--XyZ\r\nContent-Disposition: form-data; name=a; " + std::string("\0\x1b\x7f", 3) +
           "\r\n\r\n1\r\n--XyZ\r\n" + disposition("name=b") + "\r\n2\r\n--XyZ--",
       "XyZ", "part('a',~,~,'1') part('b',~,~,'2') END"},
      {"a bare CR in a header value",
       "--XyZ\r\n" + disposition("name=a\rb") + "\r\n1\r\n--XyZ--", "XyZ", "E3"},
      {"header line without a colon", "--XyZ\r\nnonsense\r\n\r\n1\r\n--XyZ--", "XyZ", "E3"},
      {"obsolete line folding",
       "--XyZ\r\n" + disposition("name=a") + " folded\r\n\r\n1\r\n--XyZ--", "XyZ", "E3"},
      {"header lines may end in a bare LF",
       "--XyZ\r\nContent-Type: a/b\n" + disposition("name=a") + "\r\n1\r\n--XyZ--", "XyZ",
       "part('a',~,'a/b','1') END"},
      {"three dashes: the delimiter starts at the second",
       "---XyZ\r\n" + disposition("name=a") + "\r\n1\r\n---XyZ--", "XyZ",
       "part('a',~,~,'1\r\n-') END"},
      {"empty boundary: every pair of dashes delimits",
       "--\r\n" + disposition("name=a") + "\r\nx----", "", "part('a',~,~,'x') END"},
      {"boundary longer than the body", "--ab", long_boundary, "E0"},
      {"long boundary", "--" + long_boundary + "\r\n" + disposition("name=a") + "\r\n1\r\n--" +
                            long_boundary + "--",
       long_boundary, "part('a',~,~,'1') END"},
      {"no delimiter at all", "just text", "XyZ", "E0"},
      {"empty body", "", "XyZ", "END"},
  };
  // Each case's description is streamed into the failure message, so a mismatch names the case
  // rather than only the two strings.
  for (const WalkCase& c : cases) {
    EXPECT_EQ(walk(c.body, c.boundary), c.expected) << c.what;
  }
}

// Parts are views into the caller's body, so the body must outlive every part taken from it.
TEST(MultipartSplitter, PartsReferIntoTheBody) {
  const std::string body = kPartA + "--XyZ--";
  MultipartReader reader{body, "XyZ", 0};
  MultipartStep step = next_multipart_part(reader);
  ASSERT_TRUE(std::holds_alternative<MultipartPart>(step));
  const MultipartPart& part = std::get<MultipartPart>(step);
  const char* begin = body.data();
  const char* end = body.data() + body.size();
  EXPECT_TRUE(part.body.data() >= begin && part.body.data() + part.body.size() <= end);
  ASSERT_TRUE(part.name.has_value());
  EXPECT_TRUE(part.name->data() >= begin && part.name->data() < end);
  // Only the single Content-Disposition line of kPartA is counted, so index 0 is the only header
  // to check.
  ASSERT_EQ(part.header_count, 1u);
  EXPECT_TRUE(part.headers[0].value.data() >= begin && part.headers[0].value.data() < end);
  // The next search starts at the delimiter that ended the part.
  EXPECT_EQ(reader.position, kPartA.size());
}

TEST(MultipartSplitter, DelimiterSearchIsLinearOnDashRuns) {
  // Fifty megabytes of dashes against a long boundary made of dashes and one other byte:
  // a search that rescans the boundary at every dash would not finish.
  const std::string boundary = std::string(4000, '-') + "x";
  // 50u << 20 is 52,428,800 bytes, all dashes, so the boundary's final 'x' never matches.
  const std::string body(50u << 20, '-');
  MultipartReader reader{body, boundary, 0};
  // The raw search is checked first; the walk then has to report that same absence as the
  // NoDelimiter error.
  EXPECT_FALSE(find_multipart_delimiter(reader, 0).has_value());
  MultipartStep step = next_multipart_part(reader);
  ASSERT_TRUE(std::holds_alternative<MultipartError>(step));
  EXPECT_EQ(std::get<MultipartError>(step), MultipartError::NoDelimiter);
}

TEST(MultipartSplitter, DelimiterSearchAgreesWithAPlainSearch) {
  // Bodies of dashes, boundary bytes and others in runs of every density (a candidate at
  // every byte hands the search over to another method part way through), compared with
  // std::string::find from several starting points.
  uint64_t state = 0x2545f4914f6cdd1du;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Dashes fill three of the five slots. A spread of 1 to 3 draws only dashes, 4 adds 'B', and 5
  // adds 'x'.
  const char bytes[] = {'-', '-', '-', 'B', 'x'};
  for (int round = 0; round < 400; ++round) {
    std::string body;
    const size_t runs = next() % 12;
    for (size_t r = 0; r < runs; ++r) {
      // Even rounds make short runs of under 8 bytes and odd rounds runs of up to 2999, so both
      // dense and sparse candidate patterns appear.
      const size_t length = next() % (round % 2 == 0 ? 8 : 3000);
      const size_t spread = 1 + next() % 5;  // 1: dashes only, 5: every byte
      for (size_t i = 0; i < length; ++i) body += bytes[next() % spread];
    }
    // Every third body is given a guaranteed match at its very end, so the search is also checked
    // on a delimiter in the last three bytes.
    if (round % 3 == 0) body += "--B";
    MultipartReader reader{body, "B", 0};
    // Starting at body.size() checks that a search from the end finds nothing, just as
    // std::string::find returns npos there.
    for (size_t from : {size_t{0}, body.size() / 3, body.size() / 2 + 1, body.size()}) {
      const size_t expected = body.find("--B", from);
      const std::optional<size_t> found = find_multipart_delimiter(reader, from);
      // An empty optional is compared as npos, so "not found" must agree with std::string::find as
      // well as each found offset.
      ASSERT_EQ(found.value_or(std::string::npos), expected) << body.size() << " from " << from;
    }
  }
}

TEST(MultipartSplitter, RandomBodiesStayInsideTheBody) {
  // Bodies stitched from the pieces the splitter reacts to, in a fixed pseudo-random order:
  // every walk must end, every part must lie inside the body, and the position must only
  // move forward. The sanitizers watch the reads.
  const std::string_view pieces[] = {
      "--B", "--", "-", "\r\n", "\r", "\n", " ", "\t", "Content-Disposition: form-data; ",
      "name=\"a\"", "filename=f", ";", "Content-Type: application/json", ": ", "x",
      std::string_view("\0", 1), "\xff", "\r\n\r\n", "--B--", "{\"k\": 1}",
  };
  // A different fixed seed from the previous test, again so that failing bodies repeat from run to
  // run.
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // Up to 39 pieces per body; a count of 0 yields an empty body, which must end the walk at
    // once.
    const size_t count = next() % 40;
    for (size_t i = 0; i < count; ++i) body += pieces[next() % std::size(pieces)];
    // The same exact-length copy as in walk, so that a read past the end of the stitched body
    // lands outside the allocation the sanitizer tracks.
    std::unique_ptr<char[]> exact(new char[body.size() + 1]);
    std::memcpy(exact.get(), body.data(), body.size());
    const std::string_view view(exact.get(), body.size());
    // Every seventh round uses an empty boundary, under which every pair of dashes counts as a
    // delimiter.
    MultipartReader reader{view, (round % 7 == 0) ? "" : "B", 0};
    size_t last = 0;
    for (int steps = 0;; ++steps) {
      // With position forced strictly forward each step, a body under 40 pieces cannot yield
      // anywhere near 1000 parts, so hitting this limit means the walk failed to end.
      ASSERT_LT(steps, 1000) << body;
      MultipartStep step = next_multipart_part(reader);
      // Both an end and an error finish the walk; this test only checks that walks end and parts
      // stay in bounds, not which outcome is reached.
      if (!std::holds_alternative<MultipartPart>(step)) break;
      const MultipartPart& part = std::get<MultipartPart>(step);
      ASSERT_GE(part.body.data(), view.data());
      ASSERT_LE(part.body.data() + part.body.size(), view.data() + view.size());
      // Strict growth of position per part is what guarantees the loop ends, since a part that
      // left position unchanged could repeat forever. Calling content_type() afterwards lets the
      // sanitizers watch its reads too.
      ASSERT_GT(reader.position, last) << body;
      last = reader.position;
      (void)part.content_type();
    }
  }
}

TEST(MultipartSplitter, StripQuotes) {
  // These cases show the leading and trailing quote runs being stripped independently, a lone
  // leading quote being removed even when the end has none, and backslash escapes left untouched.
  const std::pair<const char*, const char*> cases[] = {
      {"\"a\"", "a"}, {"\"\"a\"\"", "a"}, {"a", "a"}, {"\"", ""},
      {"\"a\\\"b\"", "a\\\"b"}, {"\"a\"b", "a\"b"}, {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strip_quotes(text), expected) << text;
}

// Incomplete still reports how many whole header lines came before the input ran out, as with "A:
// 1\r\n" giving 1. A line with no line ending yet counts as 0.
TEST(HeaderBlockParser, Outcomes) {
  struct Case {
    std::string block;
    HeaderBlockStatus status;
    size_t count;
  };
  // A space before the colon, an empty name, and a bare CR inside a line are errors. NUL, ESC,
  // DEL, other control bytes and a bare LF line ending are accepted.
  const Case cases[] = {
      {"A: 1\r\nB:2\r\n\r\n", HeaderBlockStatus::Complete, 2},
      {"\r\n", HeaderBlockStatus::Complete, 0},
      {"A: 1\r\n", HeaderBlockStatus::Incomplete, 1},
      {"A: 1", HeaderBlockStatus::Incomplete, 0},
      {"A", HeaderBlockStatus::Incomplete, 0},
      {"A: 1\r", HeaderBlockStatus::Incomplete, 0},
      {"A : 1\r\n\r\n", HeaderBlockStatus::Error, 0},
      {": 1\r\n\r\n", HeaderBlockStatus::Error, 0},
      {"A: 1\rB\r\n\r\n", HeaderBlockStatus::Error, 0},
      {std::string("A: \0\x1b\x7f\r\nB: \x01\n\r\n", 15), HeaderBlockStatus::Complete, 2},
      {"A: caf\xc3\xa9\r\n\r\n", HeaderBlockStatus::Complete, 1},
  };
  for (const Case& c : cases) {
    MultipartHeaders headers;
    // Starting the count at 99 shows that the parser overwrites it on every outcome checked here,
    // including a count of 0.
    size_t count = 99;
    EXPECT_EQ(parse_header_block(c.block, headers, count), c.status) << c.block;
    // The count is left unchecked after an error, so these cases promise nothing about its value
    // then.
    if (c.status != HeaderBlockStatus::Error) {
      EXPECT_EQ(count, c.count) << c.block;
    }
  }
  // The value is trimmed of spaces and tabs at both ends, while the inner space in "a b" is kept.
  MultipartHeaders headers;
  size_t count = 0;
  ASSERT_EQ(parse_header_block("Name:  \t a b \t\r\n\r\n", headers, count),
            HeaderBlockStatus::Complete);
  EXPECT_EQ(headers[0].name, "Name");
  EXPECT_EQ(headers[0].value, "a b");
}

}  // namespace
}  // namespace vo

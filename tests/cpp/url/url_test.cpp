// parse_url: failure kinds and their texts, the components of parsed URLs, resolution
// against a base, and the input clean-up.
#include <gtest/gtest.h>
#include <sys/mman.h>  // mmap, munmap: a 4 GB input without 4 GB of memory

#include <iterator>     // std::size
#include <optional>     // std::optional
#include <random>       // std::mt19937: a fixed, portable sequence of generated inputs
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "url/url.h"

namespace vo {
namespace {

TEST(UrlFailure, DescriptionsAreTheFixedTexts) {
  const char* expected[kUrlFailureCount] = {
      "empty host",
      "invalid international domain name",
      "invalid port number",
      "invalid IPv4 address",
      "invalid IPv6 address",
      "invalid domain character",
      "relative URL without a base",
      "relative URL with a cannot-be-a-base base",
      "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set",
      "URLs more than 4 GB are not supported",
  };
  for (uint8_t kind = 0; kind < kUrlFailureCount; ++kind) {
    EXPECT_EQ(url_failure_description(kind), expected[kind]) << int(kind);
    EXPECT_EQ(url_failure_description(static_cast<UrlFailure>(kind)), expected[kind]);
    EXPECT_EQ(UrlError{static_cast<UrlFailure>(kind)}.code(), kind);
  }
  EXPECT_EQ(url_failure_description(uint8_t{kUrlFailureCount}), "");
  EXPECT_EQ(url_failure_description(uint8_t{255}), "");
}

struct FailureCase {
  std::string_view input;
  UrlFailure kind;
};

TEST(UrlFailure, EachKindFromTheInputThatCausesIt) {
  const FailureCase cases[] = {
      {"http://", UrlFailure::EmptyHost},
      {"http://user@/x", UrlFailure::EmptyHost},
      {"https://:443/", UrlFailure::EmptyHost},
      {"http://\xC2\xAD/", UrlFailure::InvalidDomain},             // maps to nothing
      {"http://a\xE2\x80\x8C" "b/", UrlFailure::InvalidDomain},    // ZWNJ out of context
      {"http://xn--a.\xC3\x9F/", UrlFailure::InvalidDomain},       // bad Punycode label
      {"http://h:65536/", UrlFailure::InvalidPort},
      {"http://h:8a/", UrlFailure::InvalidPort},
      {"http://h:99999999999999999999/", UrlFailure::InvalidPort},
      {"http://1.2.3.256/", UrlFailure::InvalidIpv4},
      {"http://0x100000000/", UrlFailure::InvalidIpv4},
      {"http://1.2.3.4.5/", UrlFailure::InvalidIpv4},
      {"http://[1::2::3]/", UrlFailure::InvalidIpv6},
      {"http://[::1/", UrlFailure::InvalidIpv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", UrlFailure::InvalidIpv6},
      {"http://a b/", UrlFailure::InvalidDomainCharacter},
      {"http://a%25b/", UrlFailure::InvalidDomainCharacter},  // decodes to '%'
      {"sc://a<b/", UrlFailure::InvalidDomainCharacter},      // opaque host
      {"/pets", UrlFailure::RelativeWithoutBase},
      {"", UrlFailure::RelativeWithoutBase},
      {"  \t ", UrlFailure::RelativeWithoutBase},
      {"example.com/pets", UrlFailure::RelativeWithoutBase},
      {"1http://h/", UrlFailure::RelativeWithoutBase},
  };
  for (const FailureCase& c : cases) {
    auto result = parse_url(c.input);
    ASSERT_FALSE(result.ok()) << c.input << " gave " << result->href();
    EXPECT_EQ(result.error().kind, c.kind) << c.input;
  }
}

TEST(UrlFailure, RelativeReferenceAgainstAnOpaqueBase) {
  auto base = parse_url("mailto:someone@example.com");
  ASSERT_TRUE(base.ok());
  auto result = parse_url("other", &*base);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UrlFailure::RelativeWithOpaqueBase);
  // A fragment alone is the one reference such a base accepts.
  auto fragment = parse_url("#top", &*base);
  ASSERT_TRUE(fragment.ok());
  EXPECT_EQ(fragment->href(), "mailto:someone@example.com#top");
}

TEST(UrlFailure, InputOverFourGigabytes) {
  // Address space only: the length is refused before a byte is read.
  const size_t size = size_t{UINT32_MAX} + 1;
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) GTEST_SKIP() << "no address space for 4 GB";
  auto result = parse_url(std::string_view(static_cast<const char*>(pages), size));
  munmap(pages, size);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UrlFailure::TooLong);
  EXPECT_EQ(result.error().description(), "URLs more than 4 GB are not supported");
}

struct ComponentCase {
  std::string_view input;
  std::string_view href;
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;  // none: the URL has no host
  std::optional<uint16_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

TEST(Url, Components) {
  using std::nullopt;
  const ComponentCase cases[] = {
      {"HTTPS://User:Pa%ss@EXAMPLE.com:443/a/./b/../c?q=1#f",
       "https://User:Pa%ss@example.com/a/c?q=1#f", "https", "User", "Pa%ss", "example.com",
       nullopt, "/a/c", "q=1", "f"},
      {"http://h", "http://h/", "http", "", "", "h", nullopt, "/", nullopt, nullopt},
      {"http://h/p?#", "http://h/p?#", "http", "", "", "h", nullopt, "/p", "", ""},
      {"http://:pw@h:8080\\a\\b", "http://:pw@h:8080/a/b", "http", "", "pw", "h", 8080, "/a/b",
       nullopt, nullopt},
      {"http://u:@h/", "http://u@h/", "http", "u", "", "h", nullopt, "/", nullopt, nullopt},
      {"http://a@b@h/", "http://a%40b@h/", "http", "a%40b", "", "h", nullopt, "/", nullopt,
       nullopt},
      {"ws://h:80/chat", "ws://h/chat", "ws", "", "", "h", nullopt, "/chat", nullopt, nullopt},
      {"wss://h:80/chat", "wss://h:80/chat", "wss", "", "", "h", 80, "/chat", nullopt, nullopt},
      {"ftp://h:021/", "ftp://h/", "ftp", "", "", "h", nullopt, "/", nullopt, nullopt},
      {"http://h/\xC3\xA4 \"x\"/{y}^`", "http://h/%C3%A4%20%22x%22/%7By%7D%5E%60", "http", "", "",
       "h", nullopt, "/%C3%A4%20%22x%22/%7By%7D%5E%60", nullopt, nullopt},
      {"http://h/%2e%2E/a/%2e/b/..", "http://h/a/", "http", "", "", "h", nullopt, "/a/",
       nullopt, nullopt},
      {"http://h/?a='b c'#d e", "http://h/?a=%27b%20c%27#d%20e", "http", "", "", "h", nullopt,
       "/", "a=%27b%20c%27", "d%20e"},
      {"sc://h/?a='b", "sc://h/?a='b", "sc", "", "", "h", nullopt, "/", "a='b", nullopt},
      {"sc://h/a\\b/./c/..", "sc://h/a\\b/", "sc", "", "", "h", nullopt, "/a\\b/", nullopt,
       nullopt},
      {"sc://H%41/x", "sc://H%41/x", "sc", "", "", "H%41", nullopt, "/x", nullopt, nullopt},
      {"sc://", "sc://", "sc", "", "", "", nullopt, "", nullopt, nullopt},
      {"sc:/a/b", "sc:/a/b", "sc", "", "", nullopt, nullopt, "/a/b", nullopt, nullopt},
      {"web+demo:/.//p", "web+demo:/.//p", "web+demo", "", "", nullopt, nullopt, "//p", nullopt,
       nullopt},
      {"web+demo://h/..//p", "web+demo://h//p", "web+demo", "", "", "h", nullopt, "//p",
       nullopt, nullopt},
      {"mailto:Someone@Example.com?subject=hi there", "mailto:Someone@Example.com?subject=hi%20there",
       "mailto", "", "", nullopt, nullopt, "Someone@Example.com", "subject=hi%20there", nullopt},
      {"urn:a b ?c", "urn:a b%20?c", "urn", "", "", nullopt, nullopt, "a b%20", "c", nullopt},
      {"file:///C|/x/../..", "file:///C:/", "file", "", "", "", nullopt, "/C:/", nullopt, nullopt},
      {"file://localhost/etc/hosts", "file:///etc/hosts", "file", "", "", "", nullopt,
       "/etc/hosts", nullopt, nullopt},
      {"file://C:/x", "file:///C:/x", "file", "", "", "", nullopt, "/C:/x", nullopt, nullopt},
      {"file:x", "file:///x", "file", "", "", "", nullopt, "/x", nullopt, nullopt},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto result = parse_url(c.input);
    ASSERT_TRUE(result.ok()) << result.error().description();
    const Url& u = *result;
    EXPECT_EQ(u.href(), c.href);
    EXPECT_EQ(u.scheme(), c.scheme);
    EXPECT_EQ(u.username(), c.username);
    EXPECT_EQ(u.password(), c.password);
    EXPECT_EQ(u.has_host(), c.host.has_value());
    EXPECT_EQ(u.host(), c.host.value_or(""));
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.path(), c.path);
    EXPECT_EQ(u.has_query(), c.query.has_value());
    EXPECT_EQ(u.query(), c.query.value_or(""));
    EXPECT_EQ(u.has_fragment(), c.fragment.has_value());
    EXPECT_EQ(u.fragment(), c.fragment.value_or(""));
  }
}

TEST(Url, SpecialAndOpaqueFlags) {
  for (std::string_view s : {"http://h/", "https://h/", "ws://h/", "wss://h/", "ftp://h/", "file:///"}) {
    auto u = parse_url(s);
    ASSERT_TRUE(u.ok()) << s;
    EXPECT_TRUE(u->is_special()) << s;
    EXPECT_FALSE(u->has_opaque_path()) << s;
  }
  auto opaque = parse_url("data:text/plain,hi");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->path(), "text/plain,hi");
}

TEST(Url, LeadingAndTrailingControlsAndInnerTabsAndNewlinesAreDropped) {
  auto u = parse_url(" \x01\thttp://h/a\nb\r/c?d\te \x1F ");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->href(), "http://h/ab/c?de");
}

TEST(Url, CopiesOwnTheirText) {
  std::optional<Url> copy;
  {
    auto u = parse_url("https://user@example.com:8443/a/b?x=1#y");
    ASSERT_TRUE(u.ok());
    copy = *u;
  }
  EXPECT_EQ(copy->username(), "user");
  EXPECT_EQ(copy->host(), "example.com");
  EXPECT_EQ(copy->port(), 8443);
  EXPECT_EQ(copy->path(), "/a/b");
  EXPECT_EQ(copy->query(), "x=1");
  EXPECT_EQ(copy->fragment(), "y");
}

TEST(Url, BarePathIsRefusedAndAcceptedBehindABase) {
  auto bare = parse_url("/pets?limit=1");
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().description(), "relative URL without a base");
  auto absolute = parse_url(std::string("http://testserver") + "/pets?limit=1");
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute->path(), "/pets");
  EXPECT_EQ(absolute->query(), "limit=1");
}

struct ResolveCase {
  std::string_view input;
  std::string_view href;
};

TEST(Url, ResolutionAgainstABase) {
  auto base = parse_url("http://u:p@a:81/b/c/d;p?q#f");
  ASSERT_TRUE(base.ok());
  const ResolveCase cases[] = {
      {"g", "http://u:p@a:81/b/c/g"},
      {"./g/", "http://u:p@a:81/b/c/g/"},
      {"../g", "http://u:p@a:81/b/g"},
      {"../../../../g", "http://u:p@a:81/g"},
      {"/./g", "http://u:p@a:81/g"},
      {"\\g", "http://u:p@a:81/g"},
      {"//g", "http://g/"},
      {"\\\\g/x", "http://g/x"},
      {"?y", "http://u:p@a:81/b/c/d;p?y"},
      {"#s", "http://u:p@a:81/b/c/d;p?q#s"},
      {"", "http://u:p@a:81/b/c/d;p?q"},
      {"http:g", "http://u:p@a:81/b/c/g"},
      {"https:g", "https://g/"},
      {"sc:g", "sc:g"},
  };
  for (const ResolveCase& c : cases) {
    auto u = parse_url(c.input, &*base);
    ASSERT_TRUE(u.ok()) << c.input;
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
}

TEST(Url, FileResolutionKeepsTheDriveLetter) {
  auto base = parse_url("file:///C:/dir/file");
  ASSERT_TRUE(base.ok());
  const ResolveCase cases[] = {
      {"..", "file:///C:/"},
      {"../../..", "file:///C:/"},
      {"/x", "file:///C:/x"},
      {"D|/y", "file:///D:/y"},
      {"?q", "file:///C:/dir/file?q"},
      {"//server/share", "file://server/share"},
  };
  for (const ResolveCase& c : cases) {
    auto u = parse_url(c.input, &*base);
    ASSERT_TRUE(u.ok()) << c.input;
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
}

// Inputs glued from delimiters and awkward pieces, parsed with and without bases: a
// URL that parses must read back from its own href to the same URL (and, under the
// sanitizers, no input may read outside its bytes).
TEST(Url, HrefReadsBackToTheSameUrl) {
  const std::string_view pieces[] = {
      "http:", "https:", "file:", "sc:", "ws:", "mailto:", "/", "//", "\\", "?", "#", "@",
      ":", "[", "]", "::", ".", "..", "%2e", "%", "%41", "a", "B", "1", "0x", "255", " ",
      "\t", "C|", "C:", "\xC3\xBC", "\xFF", "localhost", "xn--", "-", "1.2.3.4", "[::1]",
      "|", "^", "'", "\""};
  auto http_base = parse_url("http://u:p@base.example:81/a/b/c?q#f");
  auto file_base = parse_url("file:///C:/x/y");
  auto opaque_base = parse_url("sc:opaque");
  ASSERT_TRUE(http_base.ok() && file_base.ok() && opaque_base.ok());
  const Url* bases[] = {nullptr, &*http_base, &*file_base, &*opaque_base};
  std::mt19937 rng(20261213);
  size_t parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    const size_t length = rng() % 12;
    for (size_t j = 0; j < length; ++j) input += pieces[rng() % std::size(pieces)];
    auto u = parse_url(input, bases[rng() % std::size(bases)]);
    if (!u.ok()) continue;
    ++parsed;
    auto again = parse_url(u->href());
    ASSERT_TRUE(again.ok()) << input << " -> " << u->href();
    EXPECT_EQ(again->href(), u->href()) << input;
    EXPECT_EQ(again->host(), u->host()) << input;
    EXPECT_EQ(again->path(), u->path()) << input;
    EXPECT_EQ(again->query(), u->query()) << input;
  }
  EXPECT_GT(parsed, 5000u);  // the generator must reach the parser's success paths
}

}  // namespace
}  // namespace vo

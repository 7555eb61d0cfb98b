// Hosts as the parser serialises them: domains through UTS 46, the IPv4 forms, IPv6
// compression and embedded IPv4, opaque hosts.
#include <gtest/gtest.h>

#include <string>       // std::string
#include <string_view>  // std::string_view

#include "url/url.h"

namespace vo {
namespace {

struct HostCase {
  std::string_view url;
  std::string_view host;
};

TEST(UrlHost, Serialisations) {
  const HostCase cases[] = {
      // Domains: lower-cased; non-ASCII through UTS 46 (non-transitional: sharp s kept).
      {"http://EXAMPLE.Com/", "example.com"},
      {"http://b\xC3\xBC" "cher.example/", "xn--bcher-kva.example"},
      {"http://FA\xC3\x9F.de/", "xn--fa-hia.de"},
      {"http://%65xample.com/", "example.com"},
      {"http://\xEF\xBC\xA1.com/", "a.com"},   // fullwidth A
      {"http://a\xE3\x80\x82" "b/", "a.b"},    // ideographic full stop
      {"http://xn--BCHER-kva.example/", "xn--bcher-kva.example"},
      {"http://-x.y-/", "-x.y-"},              // hyphen checks are off
      {"http://a..b/", "a..b"},                // empty labels are allowed
      // IPv4: decimal, octal, hexadecimal and short forms; a trailing dot.
      {"http://192.168.0.1/", "192.168.0.1"},
      {"http://0xC0.0250.0.1/", "192.168.0.1"},
      {"http://3232235521/", "192.168.0.1"},
      {"http://192.11010049/", "192.168.0.1"},
      {"http://127.1./", "127.0.0.1"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.010/", "1.2.3.8"},
      {"http://4294967295/", "255.255.255.255"},
      // IPv6: longest zero run compressed (first of equals), lower-case, IPv4 tail.
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},
      {"http://[1:0:2:0:3:0:4:0]/", "[1:0:2:0:3:0:4:0]"},
      {"http://[ABCD::]/", "[abcd::]"},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"http://[0000:0001::]/", "[0:1::]"},
      // Opaque hosts of non-special schemes: kept, non-ASCII percent-encoded.
      {"sc://EXAMPLE.com/", "EXAMPLE.com"},
      {"sc://\xC3\xA4/", "%C3%A4"},
      {"sc://1.2.3.4.5/", "1.2.3.4.5"},
      {"sc://[::1]/", "[::1]"},
      // A label that only looks numeric is a domain.
      {"http://1.2.3.a/", "1.2.3.a"},
      {"http://0x.example/", "0x.example"},
  };
  for (const HostCase& c : cases) {
    auto u = parse_url(c.url);
    ASSERT_TRUE(u.ok()) << c.url << ": " << u.error().description();
    EXPECT_EQ(u->host(), c.host) << c.url;
  }
}

TEST(UrlHost, InvalidAddresses) {
  const std::string_view ipv4[] = {"http://1.2.3.4.5/", "http://256.0.0.1/", "http://1.0x1g.0x1/",
                                   "http://1.2.3.09/", "http://1.16777216/",
                                   "http://99999999999999999999999/"};
  for (std::string_view s : ipv4) {
    auto u = parse_url(s);
    ASSERT_FALSE(u.ok()) << s;
    EXPECT_EQ(u.error().kind, UrlFailure::InvalidIpv4) << s;
  }
  const std::string_view ipv6[] = {"http://[:1]/",        "http://[1:]/",
                                   "http://[::1.2.3]/",   "http://[::1.2.3.4.5]/",
                                   "http://[::01.2.3.4]/", "http://[12345::]/",
                                   "http://[1:2:3:4:5:6:7::8]/x" /* 8 pieces and "::" */,
                                   "http://[g::]/"};
  for (std::string_view s : ipv6) {
    auto u = parse_url(s);
    ASSERT_FALSE(u.ok()) << s << " gave " << u->href();
    EXPECT_EQ(u.error().kind, UrlFailure::InvalidIpv6) << s;
  }
}

}  // namespace
}  // namespace vo

// check_builtin_format: which names each draft knows, and the cases the test suite leaves
// out (grammar corners, length bounds, input that must not be handed on unbounded).
#include "jsonschema/formats/formats.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

constexpr auto D4 = JsonSchemaDraft::Draft4;
constexpr auto D2020 = JsonSchemaDraft::Draft2020_12;

// check_builtin_format answers with an empty optional for a name the draft does not know, so
// has_value alone tells whether the name is known, whatever the verdict on the empty value.
TEST(Formats, NamesEachDraftKnows) {
  for (const char* name : {"date-time", "email", "hostname", "ipv4", "ipv6", "uri", "regex"}) {
    EXPECT_TRUE(check_builtin_format(D4, name, "").has_value()) << name;
    EXPECT_TRUE(check_builtin_format(D2020, name, "").has_value()) << name;
  }
  // These names are all known under Draft 2020-12 and none under Draft 4, where the check gives no
  // answer rather than a verdict.
  for (const char* name : {"date", "time", "duration", "idn-email", "idn-hostname",
                           "uri-reference", "iri", "iri-reference", "uuid", "uri-template",
                           "json-pointer", "relative-json-pointer"}) {
    EXPECT_FALSE(check_builtin_format(D4, name, "").has_value()) << name;
    EXPECT_TRUE(check_builtin_format(D2020, name, "").has_value()) << name;
  }
  // find_builtin_format gives nullptr for an unknown name; otherwise it returns a checker that is
  // called directly with the value and yields a bool.
  EXPECT_EQ(find_builtin_format(D4, "uuid"), nullptr);
  ASSERT_NE(find_builtin_format(D2020, "uuid"), nullptr);
  EXPECT_TRUE(find_builtin_format(D2020, "uuid")("00000000-0000-0000-0000-000000000000"));
  // Lookup is by exact name: a different case ("Date"), an extra suffix ("uuid4"), an extra hyphen
  // ("host-name") or an empty name gets no answer under either draft.
  for (const char* name : {"", "phone", "int32", "binary", "Date", "uuid4", "host-name"}) {
    EXPECT_FALSE(check_builtin_format(D4, name, "x").has_value()) << name;
    EXPECT_FALSE(check_builtin_format(D2020, name, "x").has_value()) << name;
  }
}

// One check: format name, value and expected verdict. The value is a std::string so that values
// built to a length, or holding raw UTF-8 bytes, fit.
struct Case {
  const char* format;
  std::string value;
  bool valid;
};

// An ASSERT inside a void helper returns only from the helper, so an unknown name skips the rest
// of this call's cases while the test itself goes on. The value is printed in quotes so that an
// empty value still shows in the message.
void run(JsonSchemaDraft draft, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = check_builtin_format(draft, c.format, c.value);
    ASSERT_TRUE(r.has_value()) << c.format;
    EXPECT_EQ(*r, c.valid) << c.format << ": \"" << c.value << "\"";
  }
}

// 2000 is a leap year because it divides by 400; 1900 is not, because it divides by 100 and not by
// 400. A leap second is accepted only where it falls at 23:59:60 UTC: 00:59:60+01:00 minus one
// hour gives 23:59:60.
TEST(Formats, DatesAndTimes) {
  run(D2020, {
                 {"date", "2000-02-29", true},
                 {"date", "1900-02-29", false},
                 {"date", "2024-12-31", true},
                 {"time", "23:59:60Z", true},
                 {"time", "00:59:60+01:00", true},   // 23:59:60 in UTC
                 {"time", "23:59:60-00:00", true},
                 {"time", "12:00:00.Z", false},      // a fraction needs a digit
                 {"time", "12:00:00+01:00Z", false},
                 {"time", "12:00:00+0100", false},
                 {"date-time", "2024-02-29t12:00:00.5+05:30", true},
                 {"date-time", "2024-02-29 12:00:00Z", false},
                 {"date-time", "2024-02-29T", false},
             });
  // Draft 4 keeps the same date-time rules: 1998-12-31 takes a leap second, and 2023 has no
  // February 29.
  run(D4, {{"date-time", "1998-12-31T23:59:60Z", true}, {"date-time", "2023-02-29T00:00:00Z", false}});
}

// RFC 3339 Appendix A: units in order without gaps; weeks alone; no fractions.
TEST(Formats, Duration) {
  // "P" and "PT" name no unit, so they fail. "P1DT" fails because a "T" must be followed by at
  // least one time unit. A lower-case "p" fails too.
  run(D2020, {
                 {"duration", "P1Y", true},
                 {"duration", "P1Y2M3DT4H5M6S", true},
                 {"duration", "P1W", true},
                 {"duration", "PT1M", true},
                 {"duration", "PT0S", true},
                 {"duration", "P", false},
                 {"duration", "PT", false},
                 {"duration", "P1Y1D", false},   // year then day skips the month
                 {"duration", "PT1H1S", false},  // hour then second skips the minute
                 {"duration", "P1W1D", false},
                 {"duration", "P1WT1H", false},
                 {"duration", "P1DT", false},
                 {"duration", "P1M1Y", false},
                 {"duration", "P1.5D", false},
                 {"duration", "p1D", false},
                 {"duration", "P1DT1H1H", false},
             });
}

TEST(Formats, IpAddresses) {
  run(D2020, {
                 {"ipv4", "1.2.3.4", true},
                 {"ipv4", "01.2.3.4", false},
                 {"ipv4", "1.2.3.0004", false},
                 {"ipv4", "1.2.3.4.", false},
                 {"ipv6", "::", true},
                 {"ipv6", "::1.2.3.4", true},
                 {"ipv6", "1:2:3:4:5:6:7::", true},
                 {"ipv6", "1:2:3:4:5:6:7:8::", false},
                 {"ipv6", "1:2:3:4:5::1.2.3.4", true},
                 {"ipv6", "1:2:3:4:5:6::1.2.3.4", false},  // "::" stands for at least one group
                 {"ipv6", "1:2:3:4:5:6:7:1.2.3.4", false},
                 {"ipv6", "::1.2.3.4:5", false},
                 {"ipv6", ":::", false},
                 {"ipv6", std::string(60, '1'), false},
             });
}

// Each label is 63 characters, the most a label may have. The whole name is 63 × 3 + 3 dots + 61 =
// 253 characters, so appending "c" makes 254 and goes past the bound.
TEST(Formats, HostNames) {
  std::string label63(63, 'a');
  std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  run(D4, {
              {"hostname", name253, true},
              {"hostname", name253 + "c", false},
              {"hostname", "a", true},
              {"hostname", "xn--bcher-kva.example", true},  // bücher
              {"hostname", "xn--abc.example", false},        // not Punycode of anything valid
              {"hostname", "EXAMPLE.COM", true},
          });
  // idn-hostname accepts both the Unicode form and its Punycode form, and rejects a trailing dot,
  // an embedded space and bytes that are not UTF-8.
  run(D2020, {
                 {"idn-hostname", "b\xC3\xBC" "cher.example", true},
                 {"idn-hostname", "xn--bcher-kva.example", true},
                 {"idn-hostname", "B\xC3\x9C" "CHER.example", true},   // mapped to lower case
                 {"idn-hostname", "a.", false},
                 {"idn-hostname", "a b", false},
                 {"idn-hostname", "\xC2\xA1" "a", false},             // U+00A1: UTS #46 only
                 {"idn-hostname", "a\xD9\x80" "b", false},            // tatweel, IDNA2008 exception
                 {"idn-hostname", std::string(10000, 'a'), false},      // never handed to ICU whole
                 {"idn-hostname", "\xFF", false},
             });
}

// The local part may have at most 64 characters: 64 'a's pass and 65 fail. An address literal
// holds either a valid IPv4 address (each octet at most 255) or one tagged "IPv6:".
TEST(Formats, Email) {
  run(D2020, {
                 {"email", std::string(64, 'a') + "@example.com", true},
                 {"email", std::string(65, 'a') + "@example.com", false},
                 {"email", "a@[IPv6:::1]", true},
                 {"email", "a@[300.1.1.1]", false},
                 {"email", "\"a\\\"b\"@example.com", true},   // quoted pair
                 {"email", "\"a\"b\"@example.com", false},
                 {"email", "a@b@example.com", false},
                 {"email", "a@-example.com", false},
                 {"email", "\xC3\xA9@example.com", false},   // non-ASCII needs idn-email
                 {"idn-email", "\xC3\xA9@example.com", true},
                 {"idn-email", "a@b\xC3\xBC" "cher.example", true},
                 {"idn-email", "a@\xC2\xA1.example", false},
                 {"idn-email", "\xFF@example.com", false},
             });
}

// A port must be digits only. An IPvFuture literal needs hex digits between "v" and ".", so "v."
// fails. A scheme may hold '+', '-' and '.'. A percent sign must be followed by two hex digits. A
// second '#' is not allowed in a fragment.
TEST(Formats, UriAndIri) {
  run(D2020, {
                 {"uri", "http://[::1]:80/p?q#f", true},
                 {"uri", "http://h:80x/", false},
                 {"uri", "http://[v7.a:b]/", true},
                 {"uri", "http://[v.a]/", false},
                 {"uri", "a+b-c.d:x", true},
                 {"uri", "http://a/%zz", false},
                 {"uri", "http://a/#f#g", false},
                 {"uri-reference", "", true},
                 {"uri-reference", "a/b:c", true},     // a colon after the first segment
                 {"uri-reference", "//[::1", false},
                 {"iri", "http://\xC3\xA9.example/\xC3\xA9", true},
                 {"iri", "http://a/\xF3\xB0\x80\x80", false},   // private use only in a query
                 {"iri", "http://a/?\xF3\xB0\x80\x80", true},
                 {"iri", "http://a/\xEF\xBF\xBE", false},        // U+FFFE is no ucschar
                 {"iri", "http://a/\xF3\xA0\x80\x81", false},    // nor is the tag U+E0001
                 {"iri", "http://a/\xF3\xA1\x80\x80", true},     // U+E1000 is
                 {"iri-reference", "\xC3\xA9", true},
                 {"iri-reference", "\xC3", false},
                 {"uri", "http://\xC3\xA9.example/", false},
             });
  // Under Draft 4, "uri" still needs a scheme: "isbn" has none, so it is only a relative
  // reference.
  run(D4, {{"uri", "urn:isbn:0451450523", true}, {"uri", "isbn", false}});
}

// A prefix length has at most four digits, so "1234" passes and the five-digit "12345" fails. A
// '.' is allowed only as the leading operator, not at the end of a name.
TEST(Formats, UriTemplate) {
  run(D2020, {
                 {"uri-template", "{var:1234}", true},
                 {"uri-template", "{var:12345}", false},
                 {"uri-template", "{a.b.c,d*,e:3}", true},
                 {"uri-template", "{.a}", true},     // "." here is the operator
                 {"uri-template", "{a.}", false},
                 {"uri-template", "{", false},
                 {"uri-template", "%4", false},
                 {"uri-template", "a'b", false},     // RFC 6570 leaves "'" out of literals
                 {"uri-template", "{@a}{!b}{|c}{=d}", true},
                 {"uri-template", "{a b}", false},
             });
}

// In a JSON pointer, '~' must be followed by 0 or 1: "/a~01" is "~0" followed by a literal '1'. A
// relative pointer starts with a non-negative integer without a leading zero, followed by '#', by
// a pointer, or by nothing; "1#/a" fails because '#' must end the text.
TEST(Formats, PointersUuidAndRegex) {
  run(D2020, {
                 {"json-pointer", "", true},
                 {"json-pointer", "/a~01", true},
                 {"json-pointer", "/a~", false},
                 {"json-pointer", "/a~1b", true},
                 {"json-pointer", "a", false},
                 {"json-pointer", "/a~2", false},
                 {"relative-json-pointer", "0", true},
                 {"relative-json-pointer", "1#", true},
                 {"relative-json-pointer", "2/a~0b", true},
                 {"relative-json-pointer", "01", false},
                 {"relative-json-pointer", "-1", false},
                 {"relative-json-pointer", "1#/a", false},
                 {"relative-json-pointer", "10#", true},
                 {"relative-json-pointer", "1/a~", false},
                 {"relative-json-pointer", "#", false},
                 {"uuid", "01234567-89ab-cdef-ABCD-EF0123456789", true},
                 {"uuid", "{01234567-89ab-cdef-abcd-ef0123456789}", false},
                 {"uuid", "0123456789abcdefabcdef0123456789", false},
                 {"uuid", "01234567-89ab-cdef-abcd-ef012345678g", false},
                 {"regex", "^[a-z]+\\d*$", true},
                 {"regex", "(?<=a+)b", false},   // PCRE2 cannot run unbounded lookbehind
                 {"regex", "\\Z", false},
             });
  // Draft 4 knows "regex" through its meta-schema's "pattern".
  run(D4, {{"regex", "(", false}, {"regex", "a{2}", true}});
}

}  // namespace
}  // namespace vo
